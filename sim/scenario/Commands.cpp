#include "sim/scenario/Commands.h"

#include "sim/scenario/Runner.h"
#include "sim/scenario/ScriptLine.h"

#include "Marvane.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <host/Contexts.h>
#include <host/Services.h>

#include <algorithm>
#include <istream>
#include <limits>

namespace sim {

namespace {

using Line = ScriptLine;

// The notification that tells the driver to read the EC event registers.
constexpr uint32_t kEventNotification = 0x80;

struct KeyName {
    const char *name;
    bool event;      // an EC event bit, else a notification value of its own
    uint32_t value;
};

// What the notebook does for each key it has.
const KeyName kKeys[] = {
    {"brightness-down", false, 0x11}, {"brightness-up", false, 0x12}, {"power-ac", false, 0x57},
    {"power-battery", false, 0x58},   {"fan", true, 0x0002},          {"conservation", true, 0x0004},
    {"brightness", true, 0x0010},     {"touchpad", true, 0x0020},     {"mirror", true, 0x0800},
    {"radio", true, 0x2000},
};

const char *const kChannels[] = {"log", "key", "os", "acpi", "ec", "sim"};

Marvane *driverOrNote(Runner &runner, const char *what)
{
    Marvane *driver = runner.notebook().driver();
    if (!driver)
        runner.note(std::string("no driver is running to ") + what);
    return driver;
}

bool isMailbox(const std::string &method) { return method == "VPCR" || method == "VPCW"; }

std::string firmwareMethod(const Line &line, size_t i)
{
    const std::string &name = line[i];
    const auto &optional = NotebookFirmware::optionalMethods();
    if (!isMailbox(name) && std::find(optional.begin(), optional.end(), name) == optional.end()) {
        std::string list = "VPCR, VPCW";
        for (const std::string &method : optional)
            list += ", " + method;
        line.fail("no firmware method \"" + name + "\" (the notebook has " + list + ")");
    }
    return name;
}

// ---- The driver's lifecycle and its preferences

void load(const Line &line, Step &step)
{
    line.requireCount(1, "load");
    step.check = [](Runner &runner) { runner.requireLoaded(false); };
    step.action = [](Runner &runner) { runner.load(); };
}

void unload(const Line &line, Step &step)
{
    line.requireCount(1, "unload");
    step.check = [](Runner &runner) { runner.requireLoaded(true); };
    step.action = [](Runner &runner) { runner.unload(); };
}

void pref(const Line &line, Step &step)
{
    line.requireAtLeast(3, "pref KEY VALUE");
    std::string key = line[1];
    std::string value = line.rest(2);
    step.check = [](Runner &runner) { runner.requireNotLoadedForPreferences(); };
    step.action = [key, value](Runner &runner) { runner.setPreference(key, value); };
}

// ---- What reaches the driver

void notify(const Line &line, Step &step)
{
    line.requireCount(2, "notify VALUE");
    uint32_t value = static_cast<uint32_t>(line.number(1, 0xffffffff, "notification value"));
    step.action = [value](Runner &runner) { runner.notebook().notify(value); };
}

// Each notification key is a notification of its own; the event keys share one, sent where the
// first of them stands.
void press(const Line &line, Step &step)
{
    line.requireAtLeast(2, "press NAME ...");
    std::vector<uint32_t> notifications;
    uint16_t events = 0;
    for (size_t i = 1; i < line.size(); ++i) {
        auto key = std::find_if(std::begin(kKeys), std::end(kKeys), [&](const KeyName &k) { return line[i] == k.name; });
        if (key == std::end(kKeys)) {
            std::string list;
            for (const KeyName &k : kKeys)
                list += (list.empty() ? "" : ", ") + std::string(k.name);
            line.fail("no key \"" + line[i] + "\" (the keys are " + list + ")");
        }
        if (!key->event) {
            notifications.push_back(key->value);
            continue;
        }
        if (!events)
            notifications.push_back(kEventNotification);
        events |= static_cast<uint16_t>(key->value);
    }
    step.action = [notifications, events](Runner &runner) {
        for (uint32_t value : notifications) {
            if (value == kEventNotification) {
                runner.notebook().ec.raiseEvents(events);
                value = runner.hotkeyNotification(value);
            }
            runner.notebook().notify(value);
        }
    };
}

void event(const Line &line, Step &step)
{
    line.requireCount(2, "event MASK");
    uint16_t mask = static_cast<uint16_t>(line.number(1, 0xffff, "event word"));
    step.action = [mask](Runner &runner) {
        runner.notebook().ec.raiseEvents(mask);
        runner.notebook().notify(runner.hotkeyNotification(kEventNotification));
    };
}

void key(const Line &line, Step &step)
{
    line.requireCount(2, "key CODE");
    SInt32 code = static_cast<SInt32>(line.signedNumber(1, 0x7fffffff, "key code"));
    step.action = [code](Runner &runner) {
        Marvane *driver = driverOrNote(runner, "hand the key code to");
        if (driver && !driver->keyboardDevice)
            runner.note("the driver has no keyboard nub");
        else if (driver)
            driver->keyboardDevice->keyPressed(code);
    };
}

void power(const Line &line, Step &step, unsigned long state)
{
    line.requireCount(1, state ? "wake" : "sleep");
    step.action = [state](Runner &runner) {
        if (Marvane *driver = driverOrNote(runner, "change the power state of"))
            host::requestPowerState(driver, state);
    };
}

void sleep(const Line &line, Step &step) { power(line, step, 0); }
void wake(const Line &line, Step &step) { power(line, step, 1); }

void dump(const Line &line, Step &step)
{
    line.requireCount(1, "dump");
    step.action = [](Runner &runner) {
        if (Marvane *driver = driverOrNote(runner, "print the dump"))
            driver->checkStatusForAll();
    };
}

// ---- The notebook itself

void ecRegister(const Line &line, Step &step)
{
    line.requireCount(3, "ec REG VALUE");
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    uint8_t value = static_cast<uint8_t>(line.number(2, 255, "EC value"));
    step.action = [reg, value](Runner &runner) { runner.notebook().ec.setReg(reg, value); };
}

void pin(const Line &line, Step &step)
{
    line.requireCount(3, "pin REG VALUE");
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    uint8_t value = static_cast<uint8_t>(line.number(2, 255, "EC value"));
    step.action = [reg, value](Runner &runner) { runner.notebook().ec.pin(reg, value); };
}

void unpin(const Line &line, Step &step)
{
    line.requireCount(2, "unpin REG");
    uint8_t reg = static_cast<uint8_t>(line.number(1, 255, "EC register"));
    step.action = [reg](Runner &runner) { runner.notebook().ec.unpin(reg); };
}

void ecBusy(const Line &line, Step &step)
{
    line.requireCount(2, "ec-busy N|stuck");
    if (line[1] == "stuck") {
        step.action = [](Runner &runner) { runner.notebook().ec.setStuck(true); };
        return;
    }
    unsigned polls = static_cast<unsigned>(line.number(1, 0xffffffff, "poll count"));
    step.action = [polls](Runner &runner) {
        runner.notebook().ec.setStuck(false);
        runner.notebook().ec.setBusyPolls(polls);
    };
}

void method(const Line &line, Step &step)
{
    const char *usage = "method NAME present|absent|fail|returns VALUE";
    line.requireAtLeast(3, usage);
    std::string name = firmwareMethod(line, 1);
    const std::string &what = line[2];
    if (what == "returns") {
        line.requireCount(4, "method NAME returns VALUE");
        uint64_t value = line.number(3, std::numeric_limits<uint64_t>::max(), "result");
        step.action = [name, value](Runner &runner) { runner.notebook().faults.returnValue(name, value); };
        return;
    }
    line.requireCount(3, usage);
    if (what == "fail") {
        step.action = [name](Runner &runner) { runner.notebook().faults.failAlways(name); };
        return;
    }
    if (what != "present" && what != "absent")
        line.fail(std::string("usage: ") + usage);
    if (isMailbox(name) && what == "absent")
        line.fail(name + " is always present: the EC is reached only through it");
    bool present = what == "present";
    step.action = [name, present](Runner &runner) {
        runner.notebook().faults.restore(name);
        if (!isMailbox(name))
            runner.notebook().firmware.setPresent(name, present);
    };
}

void fault(const Line &line, Step &step)
{
    line.requireCount(4, "fault NAME after N");
    std::string name = firmwareMethod(line, 1);
    if (line[2] != "after")
        line.fail("usage: fault NAME after N");
    unsigned good = static_cast<unsigned>(line.number(3, 0xffffffff, "evaluation count"));
    step.action = [name, good](Runner &runner) { runner.notebook().faults.failOnceAfter(name, good); };
}

void display(const Line &line, Step &step)
{
    line.requireCount(2, "display VALUE|absent|no-parameters|no-brightness|no-value");
    const std::string &what = line[1];
    std::optional<unsigned> value;
    ParametersFault broken = ParametersFault::None;
    if (what == "no-parameters")
        broken = ParametersFault::Missing;
    else if (what == "no-brightness")
        broken = ParametersFault::BrightnessMissing;
    else if (what == "no-value")
        broken = ParametersFault::ValueMissing;
    else if (what != "absent")
        value = static_cast<unsigned>(line.number(1, 0xffffffff, "panel value"));
    step.action = [value, broken](Runner &runner) { runner.setPanel(value, broken); };
}

// ---- Time and checks

void wait(const Line &line, Step &step)
{
    line.requireCount(2, "wait DURATION");
    uint64_t micros = line.duration(1);
    step.action = [micros](Runner &) { host::advance(micros); };
}

void expect(const Line &line, Step &step)
{
    line.requireAtLeast(3, "expect CHANNEL TEXT");
    std::string channel = line[1];
    if (std::find(std::begin(kChannels), std::end(kChannels), channel) == std::end(kChannels))
        line.fail("no channel \"" + channel + "\" (the channels are log, key, os, acpi, ec, sim)");
    std::string text = line.rest(2);
    step.echo = false;
    step.action = [channel, text](Runner &runner) { runner.expect(channel, text); };
}

struct Command {
    const char *name;
    void (*build)(const Line &, Step &);
    bool handsTheDriverSomething;  // needs the driver, and settles
};

const Command kCommands[] = {
    {"load", load, false},        {"unload", unload, false},     {"pref", pref, false},
    {"notify", notify, true},     {"press", press, true},        {"event", event, true},
    {"key", key, true},           {"sleep", sleep, true},        {"wake", wake, true},
    {"dump", dump, true},         {"ec", ecRegister, false},     {"pin", pin, false},
    {"unpin", unpin, false},      {"ec-busy", ecBusy, false},    {"method", method, false},
    {"fault", fault, false},      {"display", display, false},   {"wait", wait, false},
    {"expect", expect, false},
};

} // namespace

std::optional<Step> parseStep(const std::string &text, const SourceLocation &where)
{
    Line line(text, where);
    if (line.empty())
        return std::nullopt;
    auto command = std::find_if(std::begin(kCommands), std::end(kCommands),
                                [&](const Command &c) { return line[0] == c.name; });
    if (command == std::end(kCommands))
        line.fail("unknown command \"" + line[0] + "\"");
    Step step;
    step.where = where;
    step.text = line.joined();
    step.needsDriver = command->handsTheDriverSomething;
    step.settles = command->handsTheDriverSomething;
    command->build(line, step);
    return step;
}

} // namespace sim
