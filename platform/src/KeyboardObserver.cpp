// The operating system's view of keyboard events: one observer, and the names it prints.
#include "KeyboardObserver.h"

#include <mutex>

namespace host {
namespace {

struct Observer {
    std::mutex mutex;
    std::function<void(const KeyboardEvent &)> callback;
};

// Created on first use and not destroyed, so events reported during exit still find a valid mutex.
Observer &observer()
{
    static auto *instance = new Observer;
    return *instance;
}

} // namespace

// Replaces the previous observer; an empty function turns reporting off.
void setKeyboardObserver(std::function<void(const KeyboardEvent &)> callback)
{
    std::lock_guard<std::mutex> lock(observer().mutex);
    observer().callback = std::move(callback);
}

void reportKeyboardEvents(const std::vector<KeyboardEvent> &events)
{
    std::function<void(const KeyboardEvent &)> callback;
    {
        // Copied so that the callback runs unlocked and may call setKeyboardObserver. The whole
        // batch goes to this copy, even if the observer is replaced halfway.
        std::lock_guard<std::mutex> lock(observer().mutex);
        callback = observer().callback;
    }
    if (callback)
        for (const KeyboardEvent &event : events)
            callback(event);
}

// A type without a name is printed as its number, so 8 gives "8".
std::string specialKeyName(unsigned type)
{
    switch (type) {
    case 0: return "SOUND_UP";
    case 1: return "SOUND_DOWN";
    case 2: return "BRIGHTNESS_UP";
    case 3: return "BRIGHTNESS_DOWN";
    case 4: return "CAPS_LOCK";
    case 5: return "HELP";
    case 6: return "POWER_KEY";
    case 7: return "MUTE";
    case 10: return "NUM_LOCK";
    case 14: return "EJECT";
    case 15: return "VIDMIRROR";
    case 16: return "PLAY";
    case 17: return "NEXT";
    case 18: return "PREVIOUS";
    case 19: return "FAST";
    case 20: return "REWIND";
    default: return std::to_string(type);
    }
}

// Names go from the lowest bit up, joined by '+', and a bit beyond the table is shown by its
// number: 0x22 has bits 1 and 5 set and gives "shift+5". No bits at all gives "none".
std::string modifierNames(unsigned modifiers)
{
    static const char *const names[] = {"alphalock", "shift", "control", "option", "command"};
    std::string text;
    for (unsigned bit = 0; bit < 32; ++bit) {
        if (!(modifiers & (1u << bit)))
            continue;
        if (!text.empty())
            text += '+';
        text += bit < std::size(names) ? names[bit] : std::to_string(bit);
    }
    return text.empty() ? "none" : text;
}

} // namespace host
