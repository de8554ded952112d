#pragma once
// What the operating system sees of keyboards: every event a keyboard dispatches, and what the
// keyboard base class made of it through the keymap.
#include <cstdint>
#include <functional>
#include <string>

namespace host {

struct KeyboardEvent {
    enum class Kind {
        Dispatched,  // a keyboard called dispatchKeyboardEvent: code, down, time
        Modifiers,   // the held modifiers changed: modifiers
        Character,   // a character key: charSet, charCode, modifiers held
        Special,     // a special key: specialType, down, modifiers held
    };
    Kind kind;
    unsigned code = 0;
    bool down = false;
    uint64_t time = 0;          // the event's time stamp (absolute time)
    unsigned modifiers = 0;     // bit n set: modifier bit n held (1 Shift, 2 Control, 3 Option, 4 Command)
    unsigned charSet = 0;
    unsigned charCode = 0;
    unsigned specialType = 0;   // the keymap's special-key type number
};

// The platform's name of a special-key type without its prefix ("BRIGHTNESS_UP", "VIDMIRROR"),
// or the number in decimal for a type without a name.
std::string specialKeyName(unsigned type);
// "shift+option", "none".
std::string modifierNames(unsigned modifiers);

// Called with every event of every keyboard, in order; empty to stop.
void setKeyboardObserver(std::function<void(const KeyboardEvent &)> observer);

} // namespace host
