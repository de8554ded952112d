// The key events each code turns into, and what the operating system makes of them.
#include "keyboard_fixture.h"

namespace {

struct SequenceCase {
    SInt32 code;
    const char *dispatched;
};

// A plus is a press and a minus a release, each with the key code of the keymap. Wrapped keys are
// let go in reverse order: code 16 holds 56 and 58 around 77, then releases 58 before 56. Codes 64
// and 52 only press, and 86 and 87 release the same keys, while 68 and 70 do both at once. The
// rows share one keyboard, so 86 releases a key that 68 has already let go; the dispatches do not
// depend on what is held.
const SequenceCase sequenceCases[] = {
    {16, "56+ 58+ 77+ 77- 58- 56-"},
    {32, "56+ 58+ 79+ 79- 58- 56-"},
    {52, "52+"},
    {64, "64+"},
    {68, "64+ 64-"},
    {70, "52+ 52-"},
    {75, "56+ 58+ 72+ 72- 58- 56-"},
    {76, "56+ 58+ 73+ 73- 58- 56-"},
    {81, "131+ 131-"},
    {82, "160+ 160-"},
    {83, "130+ 130-"},
    {84, "55+ 160+ 160- 55-"},
    {85, "0+ 160+ 160- 0-"},
    {86, "64-"},
    {87, "52-"},
    {88, "112+ 112-"},
    {72, "72+ 72-"},
    {73, "73+ 73-"},
    {77, "77+ 77-"},
    {79, "79+ 79-"},
    {80, "80+ 80-"},
    {74, "74+ 74-"},
    {1, "1+ 1-"},
    {15, "15+ 15-"},
    {161, "161+ 161-"},
};

using KeySequences = KeyboardTest;

TEST_F(KeySequences, EveryCodePostsItsRowInOrder)
{
    startKeyboard();
    for (const SequenceCase &row : sequenceCases) {
        SCOPED_TRACE("code " + std::to_string(row.code));
        host::advance(200000);  // past the debounce window of the code before
        nub->keyPressed(row.code);
        EXPECT_EQ(takeDispatched(), row.dispatched);
    }
}

TEST_F(KeySequences, EachEventReadsTheUptimeClockOfItsOwn)
{
    startKeyboard();
    host::advance(200000);
    // Read after the advance, so it is the time at which the first of the events should be
    // stamped.
    uint64_t pressedAt = host::nowMicros();
    // The OS side takes a microsecond over each event, so a stamp shared by two events shows.
    host::setKeyboardObserver([this](const host::KeyboardEvent &event) {
        events.push_back(event);
        if (event.kind == host::KeyboardEvent::Kind::Dispatched)
            host::advance(1);
    });
    // Code 16 is used because it posts six key events, the longest sequence in the table.
    nub->keyPressed(16);
    std::vector<uint64_t> stamps;
    for (const host::KeyboardEvent &event : events)
        if (event.kind == host::KeyboardEvent::Kind::Dispatched)
            stamps.push_back(event.time);
    ASSERT_EQ(stamps.size(), 6u);
    // Event stamps are in nanoseconds and the host clock in microseconds, hence the factor of
    // 1000. With a press at 200000, the stamps run 200000000, 200001000 and so on, one step for
    // each event the observer has already taken.
    for (size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i], (pressedAt + i) * 1000) << "event " << i;
}

TEST_F(KeySequences, HeldMediaKeyIsReleasedByItsOwnCode)
{
    startKeyboard();
    host::advance(200000);
    nub->keyPressed(64);
    host::advance(200000);
    nub->keyPressed(86);
    // Nothing is reported between the two codes, so the key stays down until 86 lets it go.
    EXPECT_EQ(takeSeen(), (std::vector<std::string>{"special FAST down none", "special FAST up none"}));
}

struct SeenCase {
    const char *name;
    SInt32 code;
    std::vector<std::string> seen;
};

// Each change of a modifier is a line of its own, and keys in between carry the modifiers held at
// that moment. Codes 84 and 85 wrap key 160 in the same way, but key 0 is a letter and not a
// modifier, so in code 85 it shows as a character and key 160 still reads none.
const SeenCase seenCases[] = {
    {"ShiftedBrightnessUp", 16,
     {"modifiers shift", "modifiers shift+option", "special BRIGHTNESS_UP down shift+option",
      "special BRIGHTNESS_UP up shift+option", "modifiers shift", "modifiers none"}},
    {"ShiftedBrightnessDown", 32,
     {"modifiers shift", "modifiers shift+option", "special BRIGHTNESS_DOWN down shift+option",
      "special BRIGHTNESS_DOWN up shift+option", "modifiers shift", "modifiers none"}},
    {"BrightnessUp", 77, {"special BRIGHTNESS_UP down none", "special BRIGHTNESS_UP up none"}},
    {"BrightnessDown", 79, {"special BRIGHTNESS_DOWN down none", "special BRIGHTNESS_DOWN up none"}},
    {"ShiftedSoundUp", 75,
     {"modifiers shift", "modifiers shift+option", "special SOUND_UP down shift+option",
      "special SOUND_UP up shift+option", "modifiers shift", "modifiers none"}},
    {"VideoMirror", 80, {"special VIDMIRROR down none", "special VIDMIRROR up none"}},
    {"Mute", 74, {"special MUTE down none", "special MUTE up none"}},
    {"OnePressOfFast", 68, {"special FAST down none", "special FAST up none"}},
    {"Eject", 88, {"special EJECT down none", "special EJECT up none"}},
    {"Key160WithLetterAHeld", 85,
     {"character 00:61 down none", "character 00:00 down none", "character 00:00 up none",
      "character 00:61 up none"}},
    {"Key160WithCommandHeld", 84,
     {"modifiers command", "character 00:00 down command", "character 00:00 up command", "modifiers none"}},
};

TEST_F(KeySequences, OperatingSystemSeesWhatTheKeymapMakesOfThem)
{
    startKeyboard();
    for (const SeenCase &row : seenCases) {
        SCOPED_TRACE(row.name);
        host::advance(200000);
        nub->keyPressed(row.code);
        EXPECT_EQ(takeSeen(), row.seen);
    }
}

TEST_F(KeySequences, OtherMessageTypesAreIgnored)
{
    startKeyboard();
    host::advance(200000);
    SInt32 code = 80;
    // An ignored message returns 0 just as a handled one does, so the return value cannot tell
    // them apart; the empty event list below does.
    EXPECT_EQ(keyboard->message(0xe0028011, nub, &code), 0);
    EXPECT_EQ(keyboard->message(0, nub, nullptr), 0);
    // A key press without its code cannot be read; it is dropped rather than followed.
    EXPECT_EQ(keyboard->message(0xe0028010, nub, nullptr), 0);
    EXPECT_TRUE(events.empty());
    // The clock has not moved since the ignored messages. This press gets through only because
    // none of them set the last key time.
    EXPECT_EQ(keyboard->message(0xe0028010, nub, &code), 0);
    EXPECT_EQ(takeDispatched(), "80+ 80-");
}

} // namespace
