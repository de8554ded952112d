// The keyboard base class: the keymap its subclass hands over, the held modifiers, and what
// the operating system makes of each key event.
#include <IOKit/IOLib.h>
#include <IOKit/hidsystem/IOHIKeyboard.h>

#include "KeyboardObserver.h"

#include <host/Keymap.h>

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

OSDefineMetaClassAndStructors(IOHIKeyboard, IOService)

struct IOHIKeyboard::KeyboardData {
    // Guards the fields below; dispatchKeyboardEvent() lets go of it before it reports.
    std::mutex mutex;
    // Empty until start() accepts a table; until then a key yields its Dispatched event and
    // nothing more.
    std::optional<host::Keymap> keymap;
    // Keys rather than bits, because two keys can share one modifier and releasing one must not
    // release the other.
    std::set<unsigned> heldModifierKeys;
    unsigned modifiers = 0;
};

namespace {

using Kind = host::KeyboardEvent::Kind;

constexpr unsigned kSequenceCharSet = 0xFF;

host::KeyboardEvent event(Kind kind, unsigned code, bool down, AbsoluteTime time, unsigned modifiers)
{
    host::KeyboardEvent result{kind};
    result.code = code;
    result.down = down;
    result.time = time;
    result.modifiers = modifiers;
    return result;
}

// A modifier is held while any of its keys is down.
unsigned heldModifiers(const host::Keymap &keymap, const std::set<unsigned> &keys)
{
    unsigned modifiers = 0;
    // With two held keys that both map to bit 1 the result is 2, and it stays 2 when one of them
    // goes up. The dereference relies on the set holding modifier keys of this keymap alone, which
    // dispatchKeyboardEvent() checks before inserting.
    for (unsigned key : keys)
        modifiers |= 1u << *keymap.modifierBitOf(key);
    return modifiers;
}

void addCharacter(std::vector<host::KeyboardEvent> &events, host::KeyboardEvent base, const host::CharacterPair &pair)
{
    // base is a copy, so each character of a sequence keeps the same key, time and modifiers and
    // differs in its pair alone.
    base.charSet = pair.charSet;
    base.charCode = pair.charCode;
    events.push_back(base);
}

} // namespace

bool IOHIKeyboard::init(OSDictionary *dictionary)
{
    if (!IOService::init(dictionary))
        return false;
    fKeyboard = new KeyboardData;
    return true;
}

void IOHIKeyboard::free()
{
    delete fKeyboard;
    fKeyboard = nullptr;
    IOService::free();
}

bool IOHIKeyboard::start(IOService *provider)
{
    if (!IOService::start(provider))
        return false;
    UInt32 length = 0;
    const unsigned char *bytes = defaultKeymapOfLength(&length);
    // The whole table must be used up: with a length of 100 and 96 bytes consumed, start() fails
    // with "4 bytes follow the table". A missing table replaces whatever error the parser gave.
    host::KeymapParse parse = host::parseKeymap(bytes, length);
    std::string error = parse.error;
    if (!bytes)
        error = "there is none";
    else if (parse.keymap && parse.keymap->consumed != length)
        error = std::to_string(length - parse.keymap->consumed) + " bytes follow the table";
    if (!error.empty()) {
        IOLog("%s: keymap rejected: %s\n", getName(), error.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(fKeyboard->mutex);
    fKeyboard->keymap = std::move(parse.keymap);
    // Keys held under an earlier keymap need not be modifiers in the new one, and heldModifiers()
    // would then dereference an empty bit.
    fKeyboard->heldModifierKeys.clear();
    fKeyboard->modifiers = 0;
    return true;
}

const unsigned char *IOHIKeyboard::defaultKeymapOfLength(UInt32 *length)
{
    // A subclass that does not override this has no keymap, and start() rejects it.
    if (length)
        *length = 0;
    return nullptr;
}

void IOHIKeyboard::dispatchKeyboardEvent(unsigned int keyCode, bool goingDown, AbsoluteTime time)
{
    // Events are gathered under the lock and reported after it, so an observer that dispatches
    // another key does not deadlock.
    std::vector<host::KeyboardEvent> events;
    {
        std::lock_guard<std::mutex> lock(fKeyboard->mutex);
        KeyboardData &state = *fKeyboard;
        // Carries the modifiers as they were before this key; a change made by the key itself
        // shows in the Modifiers event that follows.
        events.push_back(event(Kind::Dispatched, keyCode, goingDown, time, state.modifiers));
        if (state.keymap) {
            const host::Keymap &keymap = *state.keymap;
            // A key is taken as a modifier first, then as a special key, then as a character, and
            // the first match decides. Going up is treated like going down, so releases report
            // special keys and characters too.
            if (keymap.modifierBitOf(keyCode)) {
                if (goingDown) {
                    state.heldModifierKeys.insert(keyCode);
                } else {
                    state.heldModifierKeys.erase(keyCode);
                }
                unsigned modifiers = heldModifiers(keymap, state.heldModifierKeys);
                // Silent when the combined state stays the same, as when a held key repeats or the
                // second of two keys for one modifier goes down.
                if (modifiers != state.modifiers) {
                    state.modifiers = modifiers;
                    events.push_back(event(Kind::Modifiers, keyCode, goingDown, time, modifiers));
                }
            } else if (std::optional<unsigned> type = keymap.specialTypeOf(keyCode)) {
                host::KeyboardEvent special = event(Kind::Special, keyCode, goingDown, time, state.modifiers);
                special.specialType = *type;
                events.push_back(special);
            } else if (const host::CharacterPair *pair = keymap.pairFor(keyCode, state.modifiers)) {
                host::KeyboardEvent character = event(Kind::Character, keyCode, goingDown, time, state.modifiers);
                // This character set marks a sequence: charCode is then an index into
                // keymap.sequences, and each pair there becomes an event of its own.
                if (pair->charSet == kSequenceCharSet) {
                    for (const host::CharacterPair &each : keymap.sequences[pair->charCode])
                        addCharacter(events, character, each);
                } else {
                    addCharacter(events, character, *pair);
                }
            }
        }
    }
    host::reportKeyboardEvents(events);
}
