#pragma once
// A loaded driver with a keyboard nub published on it, as the driver's start publishes it,
// and everything the keyboards report to the operating system's side.
#include "NotebookTest.h"
#include "keyboard/VeVovoRORovirizu.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <host/Clock.h>
#include <host/Contexts.h>
#include <host/Keyboard.h>
#include <host/Services.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

class KeyboardTest : public NotebookTest {
protected:
    Marvane *driver = nullptr;
    VeVovoRORovirizuDevice *nub = nullptr;
    VeVovoRORovirizu *keyboard = nullptr;
    std::vector<host::KeyboardEvent> events;

    void SetUp() override
    {
        host::setKeyboardObserver([this](const host::KeyboardEvent &event) { events.push_back(event); });
    }

    void TearDown() override
    {
        host::setKeyboardObserver({});
        if (nub) {
            host::terminate(nub);
            nub->release();
        }
        NotebookTest::TearDown();
    }

    // The driver loaded, and a nub made, attached and registered the way the driver's start
    // does it; matching puts the keyboard on it.
    void startKeyboard()
    {
        driver = &loadQuietly();
        nub = new VeVovoRORovirizuDevice;
        ASSERT_TRUE(nub->init());
        ASSERT_TRUE(nub->attach(driver));
        nub->registerService();
        std::vector<IOService *> clients = host::clientsOf(nub);
        ASSERT_EQ(clients.size(), 1u);
        keyboard = OSDynamicCast(VeVovoRORovirizu, clients[0]);
        ASSERT_NE(keyboard, nullptr);
        host::clearLog();
    }

    // Puts the system clock (seconds and microseconds) at the given time from now on.
    static void setSystemClock(uint64_t secs, uint64_t micros)
    {
        host::setSystemClockBase(secs * 1000000 + micros - host::nowMicros());
    }

    // The key events the keyboard dispatched, as "56+ 77- ...", and forgets all events.
    std::string takeDispatched()
    {
        std::ostringstream text;
        for (const host::KeyboardEvent &event : events)
            if (event.kind == host::KeyboardEvent::Kind::Dispatched)
                text << (text.tellp() ? " " : "") << event.code << (event.down ? "+" : "-");
        events.clear();
        return text.str();
    }

    // What the operating system saw, one line per event, and forgets all events.
    std::vector<std::string> takeSeen()
    {
        std::vector<std::string> lines;
        for (const host::KeyboardEvent &event : events) {
            std::ostringstream line;
            const char *direction = event.down ? "down" : "up";
            switch (event.kind) {
            case host::KeyboardEvent::Kind::Dispatched:
                continue;
            case host::KeyboardEvent::Kind::Modifiers:
                line << "modifiers " << host::modifierNames(event.modifiers);
                break;
            case host::KeyboardEvent::Kind::Character: {
                char pair[16];
                std::snprintf(pair, sizeof pair, "%02X:%02X", event.charSet, event.charCode);
                line << "character " << pair << " " << direction << " " << host::modifierNames(event.modifiers);
                break;
            }
            case host::KeyboardEvent::Kind::Special:
                line << "special " << host::specialKeyName(event.specialType) << " " << direction << " "
                     << host::modifierNames(event.modifiers);
                break;
            }
            lines.push_back(line.str());
        }
        events.clear();
        return lines;
    }
};
