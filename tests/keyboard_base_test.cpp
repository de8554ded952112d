// The keyboard base class: its keymap checked at start, and each dispatched event seen by the
// operating system as a modifier change, a character or a special key.
#include "keyboard_fixture.h"

#include <IOKit/hidsystem/IOHIKeyboard.h>

#include <vector>

// A keyboard whose keymap the test chooses.
class ChosenKeymapKeyboard : public IOHIKeyboard {
    OSDeclareDefaultStructors(ChosenKeymapKeyboard)

public:
    // Static, so a test can fill it before the keyboard exists; start then reads it through
    // defaultKeymapOfLength. The pointer handed out points into this vector, so assign a new
    // keymap only after the previous keyboard is released, as both tests here do.
    static std::vector<unsigned char> keymap;
    static bool none;

protected:
    const unsigned char *defaultKeymapOfLength(UInt32 *length) override
    {
        *length = static_cast<UInt32>(keymap.size());
        // A separate flag, because data() of an empty vector may or may not be null. The length is
        // written in either case.
        return none ? nullptr : keymap.data();
    }
};

OSDefineMetaClassAndStructors(ChosenKeymapKeyboard, IOHIKeyboard)
std::vector<unsigned char> ChosenKeymapKeyboard::keymap;
bool ChosenKeymapKeyboard::none;

namespace {

using KeyboardBase = KeyboardTest;

// Shift on key 1; key 0 changes with Shift, key 2 types the sequence "hi".
const std::vector<unsigned char> sequenceKeymap = {
    0x00, 0x00, 1, 1, 1, 1, 3, 0x02, 0x00, 0x61, 0x00, 0x41, 0xFF, 0x00, 0xFF, 0x00,
    1, 2, 0x00, 0x68, 0x00, 0x69, 0,
};

struct StartCase {
    const char *name;
    std::vector<unsigned char> keymap;
    bool none;
    const char *log;  // null: starts
};

// sequenceKeymap is 23 bytes long, so without its last byte the parser runs out at byte 22, where
// the special-key count belongs. Eight zero bytes read as a two-byte flag and four counts of zero,
// for modifiers, keys, sequences and special keys. That table is whole after 6 bytes, which leaves
// the 2 in the message.
const StartCase startCases[] = {
    {"WholeTableStarts", sequenceKeymap, false, nullptr},
    {"NoKeymapRejected", {}, true, "ChosenKeymapKeyboard: keymap rejected: there is none"},
    {"TruncatedRejected", {sequenceKeymap.begin(), sequenceKeymap.end() - 1}, false,
     "ChosenKeymapKeyboard: keymap rejected: truncated at byte 22: the special-key count is missing"},
    {"TrailingBytesRejected", {0, 0, 0, 0, 0, 0, 0, 0}, false,
     "ChosenKeymapKeyboard: keymap rejected: 2 bytes follow the table"},
};

TEST_F(KeyboardBase, StartTakesOnlyAWholeConsistentKeymap)
{
    Marvane &provider = loadQuietly();
    for (const StartCase &row : startCases) {
        SCOPED_TRACE(row.name);
        ChosenKeymapKeyboard::keymap = row.keymap;
        ChosenKeymapKeyboard::none = row.none;
        auto *keyboard = new ChosenKeymapKeyboard;
        ASSERT_TRUE(keyboard->init());
        bool started = keyboard->start(&provider);
        EXPECT_EQ(started, row.log == nullptr);
        // The whole log is compared, so a good keymap must also start without a message, and a bad
        // one must give its reason exactly once.
        EXPECT_EQ(host::takeLog(), row.log ? std::vector<std::string>{row.log} : std::vector<std::string>{});
        // A rejected keyboard has not started, so it is released without a stop.
        if (started)
            keyboard->stop(&provider);
        keyboard->release();
    }
}

TEST_F(KeyboardBase, SequenceKeyTypesEachOfItsCharacters)
{
    loadQuietly();
    ChosenKeymapKeyboard::keymap = sequenceKeymap;
    ChosenKeymapKeyboard::none = false;
    auto *keyboard = new ChosenKeymapKeyboard;
    ASSERT_TRUE(keyboard->init());
    ASSERT_TRUE(keyboard->start(notebook.driver()));
    // Shift stays down for the next two presses. Key 0 has mask 0x02, so Shift picks its second
    // pair, 00:41. Key 2 has mask 0 and the single pair FF:00, which refers to sequence 0, so one
    // press yields both 00:68 and 00:69.
    keyboard->dispatchKeyboardEvent(1, true, 0);
    keyboard->dispatchKeyboardEvent(0, true, 0);
    keyboard->dispatchKeyboardEvent(2, true, 0);
    EXPECT_EQ(takeSeen(), (std::vector<std::string>{"modifiers shift", "character 00:41 down shift",
                                                    "character 00:68 down shift", "character 00:69 down shift"}));
    keyboard->stop(notebook.driver());
    keyboard->release();
}

struct DispatchCase {
    const char *name;
    std::vector<unsigned> held;  // pressed first, in order
    unsigned key;
    std::vector<std::string> seen;  // for the key's press
};

// Key 4 has mask 0x0D, whose digits are alpha lock 1, Control 2 and Option 4. Control and Option
// together give pair 6, which is 00:00. Key 71 has both a character, 00:1B, and a place in the
// special-key list, and the special key is what gets reported.
const DispatchCase dispatchCases[] = {
    {"LetterAlone", {}, 0, {"character 00:61 down none"}},
    {"LetterWithOption", {58}, 0, {"character 00:CA down option"}},
    {"LetterWithControlAndOption", {59, 58}, 4, {"character 00:00 down control+option"}},
    // Shift is not in key 0's mask: the pair stays, the OS sees Shift held.
    {"LetterWithShiftOutsideItsMask", {56}, 0, {"character 00:61 down shift"}},
    {"ShiftSelectsTheSecondPair", {56}, 10, {"character 00:3E down shift"}},
    {"SpecialKeyWithCommand", {55}, 79, {"special BRIGHTNESS_DOWN down command"}},
    {"SpecialKeyWinsOverItsCharacter", {}, 71, {"special NUM_LOCK down none"}},
    {"SecondPressOfAHeldModifierChangesNothing", {56}, 56, {}},
    {"UndefinedKey", {}, 54, {}},
    {"KeyBeyondTheTable", {}, 200, {}},
};

TEST_F(KeyboardBase, EachEventIsSeenThroughTheKeymap)
{
    startKeyboard();
    for (const DispatchCase &row : dispatchCases) {
        SCOPED_TRACE(row.name);
        for (unsigned key : row.held)
            keyboard->dispatchKeyboardEvent(key, true, 0);
        // Forgets what the held keys caused, so that the comparison covers the row's own press
        // alone.
        events.clear();
        keyboard->dispatchKeyboardEvent(row.key, true, 0);
        EXPECT_EQ(takeSeen(), row.seen);
        keyboard->dispatchKeyboardEvent(row.key, false, 0);
        // One keyboard serves all the rows, so each row has to let go of its modifiers or they
        // would show up in the next row's events.
        for (unsigned key : row.held)
            keyboard->dispatchKeyboardEvent(key, false, 0);
        events.clear();
    }
}

TEST_F(KeyboardBase, EveryDispatchIsReportedFirstWithItsStampAndTheModifiersBefore)
{
    startKeyboard();
    keyboard->dispatchKeyboardEvent(56, true, 1234);
    keyboard->dispatchKeyboardEvent(56, false, 5678);
    // Each dispatch of a modifier key gives two events, the raw key first and the modifier change
    // after it. The indexing below relies on there being four.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].kind, host::KeyboardEvent::Kind::Dispatched);
    EXPECT_EQ(events[0].code, 56u);
    EXPECT_TRUE(events[0].down);
    EXPECT_EQ(events[0].time, 1234u);
    EXPECT_EQ(events[0].modifiers, 0u);
    EXPECT_EQ(events[1].kind, host::KeyboardEvent::Kind::Modifiers);
    EXPECT_EQ(events[1].modifiers, 1u << 1);
    EXPECT_EQ(events[1].time, 1234u);
    EXPECT_EQ(events[2].kind, host::KeyboardEvent::Kind::Dispatched);
    EXPECT_FALSE(events[2].down);
    // The raw event carries the modifiers as they were before it took effect: Shift, bit 1, is
    // still set when its own release is reported, and the change that follows shows 0.
    EXPECT_EQ(events[2].modifiers, 1u << 1);
    EXPECT_EQ(events[3].modifiers, 0u);
    EXPECT_EQ(events[3].time, 5678u);
}

TEST(KeyboardNames, SpecialKeysAndModifiersReadAsThePlatformNamesThem)
{
    EXPECT_EQ(host::specialKeyName(2), "BRIGHTNESS_UP");
    EXPECT_EQ(host::specialKeyName(6), "POWER_KEY");
    EXPECT_EQ(host::specialKeyName(15), "VIDMIRROR");
    EXPECT_EQ(host::specialKeyName(20), "REWIND");
    // Type 8 has no name in the list, so the number itself is the text.
    EXPECT_EQ(host::specialKeyName(8), "8");
    EXPECT_EQ(host::modifierNames(0), "none");
    EXPECT_EQ(host::modifierNames((1u << 1) | (1u << 3)), "shift+option");
    // 0x1F sets bits 0 to 4, and the names come out from the lowest bit up, joined by plus signs.
    // A bit without a name, such as 7 below, is written as its number.
    EXPECT_EQ(host::modifierNames(0x1F), "alphalock+shift+control+option+command");
    EXPECT_EQ(host::modifierNames(1u << 7), "7");
}

} // namespace
