#include "keyboard/VeVovoRORovirizu.h"
#include "core/LogMessages.h"

#include "keyboard/ConsumerKeyMap.h"
#include "keyboard/VeVovoRORovirizuDevice.h"

#include <IOKit/IOLib.h>
#include <kern/clock.h>

OSDefineMetaClassAndStructors(VeVovoRORovirizu, IOHIKeyboard)

static const char kProductName[] = "Zu Rizu Zadiveda (Lenovo)";

// Codes closer together than this are thinned out, so that a bouncing hotkey acts once.
static const UInt32 kDebounceMicros = 100000;

// Bit i stands for code 16 + i: the brightness and sound steps (16, 32, 72, 73, 75, 76, 77,
// 79), which the driver sends in quick bursts on purpose.
static const UInt64 kDebounceExemptMask = 0xBB00000000010001ULL;
static const SInt32 kFirstExemptCode = 16;
static const SInt32 kLastExemptCode = 79;

// Key codes of the keymap that the sequences press.
enum {
    kKeyA = 0,
    kKeyRewind = 52,
    kKeyCommand = 55,
    kKeyShift = 56,
    kKeyOption = 58,
    kKeyFast = 64,
    kKeySoundUp = 72,
    kKeySoundDown = 73,
    kKeyBrightnessUp = 77,
    kKeyBrightnessDown = 79,
    kKeyEject = 112,
    kKey130 = 130,
    kKey131 = 131,
    kKey160 = 160,
};

struct KeyEvent {
    UInt8 key;
    bool down;
};

struct KeySequence {
    SInt32 code;
    UInt8 count;
    KeyEvent events[6];
};

#define DOWN(key) {key, true}
#define UP(key) {key, false}
#define WITH_SHIFT_OPTION(key) \
    6, { DOWN(kKeyShift), DOWN(kKeyOption), DOWN(key), UP(key), UP(kKeyOption), UP(kKeyShift) }
#define PRESS(key) 2, { DOWN(key), UP(key) }

// Codes that do not simply press and release their own key.
static const KeySequence kSequences[] = {
    {16, WITH_SHIFT_OPTION(kKeyBrightnessUp)},
    {32, WITH_SHIFT_OPTION(kKeyBrightnessDown)},
    {52, 1, {DOWN(kKeyRewind)}},
    {64, 1, {DOWN(kKeyFast)}},
    {68, PRESS(kKeyFast)},
    {70, PRESS(kKeyRewind)},
    {75, WITH_SHIFT_OPTION(kKeySoundUp)},
    {76, WITH_SHIFT_OPTION(kKeySoundDown)},
    {81, PRESS(kKey131)},
    {82, PRESS(kKey160)},
    {83, PRESS(kKey130)},
    {84, 4, {DOWN(kKeyCommand), DOWN(kKey160), UP(kKey160), UP(kKeyCommand)}},
    {85, 4, {DOWN(kKeyA), DOWN(kKey160), UP(kKey160), UP(kKeyA)}},
    {86, 1, {UP(kKeyFast)}},
    {87, 1, {UP(kKeyRewind)}},
    {88, PRESS(kKeyEject)},
};

#undef DOWN
#undef UP
#undef WITH_SHIFT_OPTION
#undef PRESS

static bool isDebounceExempt(SInt32 code)
{
    return code >= kFirstExemptCode && code <= kLastExemptCode &&
           ((kDebounceExemptMask >> (code - kFirstExemptCode)) & 1);
}

bool VeVovoRORovirizu::init(OSDictionary *dictionary)
{
    return IOHIKeyboard::init(dictionary);
}

void VeVovoRORovirizu::free()
{
    IOHIKeyboard::free();
}

bool VeVovoRORovirizu::start(IOService *provider)
{
    if (!provider || !IOHIKeyboard::start(provider)) {
        IOLog(kLogKeyboardNotStarted, getName());
        return false;
    }

    // Start counts as the last accepted key.
    clock_sec_t secs;
    clock_usec_t micros;
    clock_get_system_microtime(&secs, &micros);
    lastKeyTimeSecs = secs;
    lastKeyTimeMicros = micros;

    setProperty("Product", kProductName);
    return true;
}

void VeVovoRORovirizu::stop(IOService *provider)
{
    IOHIKeyboard::stop(provider);
}

const unsigned char *VeVovoRORovirizu::defaultKeymapOfLength(UInt32 *length)
{
    if (length)
        *length = kConsumerKeyMapLength;
    return ConsumerKeyMap;
}

IOReturn VeVovoRORovirizu::message(UInt32 type, IOService *, void *argument)
{
    if (type != kKeyPressedMessage || !argument)
        return kIOReturnSuccess;

    SInt32 code = *(const SInt32 *)argument;
    clock_sec_t secs;
    clock_usec_t micros;
    clock_get_system_microtime(&secs, &micros);

    // Code 0 comes after every wake: the system may have renamed the keyboard meanwhile.
    if (code == 0) {
        restoreProductName();
        return kIOReturnSuccess;
    }

    if (!isDebounceExempt(code) && isTooSoon(secs, micros))
        return kIOReturnSuccess;

    lastKeyTimeSecs = secs;
    lastKeyTimeMicros = micros;
    postKeyEvents(code);
    return kIOReturnSuccess;
}

// Unsigned on purpose: a clock that went back wraps to a large difference, and the key is
// accepted rather than lost.
bool VeVovoRORovirizu::isTooSoon(UInt64 secs, UInt32 micros) const
{
    UInt64 deltaSecs = secs - lastKeyTimeSecs;
    if (deltaSecs > 1)
        return false;
    UInt32 deltaMicros = (UInt32)deltaSecs * 1000000 + micros - lastKeyTimeMicros;
    return deltaMicros < kDebounceMicros;
}

void VeVovoRORovirizu::restoreProductName()
{
    OSString *name = OSDynamicCast(OSString, getProperty("Product"));
    if (!name)
        return;
    // The name is put back when it is the system's generic one or a leading part of it.
    if (strncmp(name->getCStringNoCopy(), "Keyboard", name->getLength()) == 0)
        setProperty("Product", kProductName);
}

void VeVovoRORovirizu::postKeyEvents(SInt32 code)
{
    for (unsigned int i = 0; i < sizeof(kSequences) / sizeof(kSequences[0]); i++) {
        const KeySequence &sequence = kSequences[i];
        if (sequence.code != code)
            continue;
        for (UInt8 e = 0; e < sequence.count; e++)
            postKeyEvent(sequence.events[e].key, sequence.events[e].down);
        return;
    }
    postKeyEvent((unsigned int)code, true);
    postKeyEvent((unsigned int)code, false);
}

// Each event carries its own reading of the clock.
void VeVovoRORovirizu::postKeyEvent(unsigned int key, bool down)
{
    uint64_t now;
    clock_get_uptime(&now);
    dispatchKeyboardEvent(key, down, now);
}
