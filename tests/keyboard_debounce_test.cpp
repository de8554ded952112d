// Which key codes the keyboard drops for following the last accepted one too closely, and
// the product name that code 0 restores.
#include "keyboard_fixture.h"

#include <set>

namespace {

using Debounce = KeyboardTest;

struct DebounceCase {
    const char *name;
    uint64_t lastSecs, lastMicros;  // the keyboard's start, the last accepted key
    uint64_t nowSecs, nowMicros;
    SInt32 code;
    bool accepted;
};

// The difference has to carry across the seconds: from 1000 s 950000 to 1001 s 30000 is 50000 +
// 30000 = 80000 microseconds, so the key is dropped, while 20000 more reach the limit and pass.
// The limit itself counts as accepted. When the clock has gone back, the difference is negative
// and the key passes, so a clock set back does not lock the keyboard.
const DebounceCase debounceCases[] = {
    {"FiftyMillisecondsAfterStartDropped", 1000, 0, 1000, 50000, 80, false},
    {"JustUnderOneHundredMillisecondsDropped", 1000, 0, 1000, 99999, 80, false},
    {"ExactlyOneHundredThousandMicrosecondsAccepted", 1000, 0, 1000, 100000, 80, true},
    {"EightyMillisecondsAcrossASecondBoundaryDropped", 1000, 950000, 1001, 30000, 80, false},
    {"OneHundredMillisecondsAcrossASecondBoundaryAccepted", 1000, 950000, 1001, 50000, 80, true},
    {"TwoSecondsOnAlwaysAccepted", 1000, 950000, 1002, 0, 80, true},
    {"ClockBackBySecondsAccepted", 1000, 500000, 999, 900000, 80, true},
    {"ClockBackWithinTheSecondAccepted", 1000, 500000, 1000, 450000, 80, true},
    {"ExemptBrightnessStepRightAfterStartAccepted", 1000, 0, 1000, 10000, 77, true},
    {"ExemptShiftedStepRightAfterStartAccepted", 1000, 0, 1000, 10000, 32, true},
};

TEST_F(Debounce, CodeIsDroppedWithinOneHundredMillisecondsOfTheLastAccepted)
{
    for (const DebounceCase &row : debounceCases) {
        SCOPED_TRACE(row.name);
        // The clock must be set before the keyboard starts, because the start time stands in for
        // the last accepted key.
        setSystemClock(row.lastSecs, row.lastMicros);
        startKeyboard();
        setSystemClock(row.nowSecs, row.nowMicros);
        nub->keyPressed(row.code);
        EXPECT_EQ(!takeDispatched().empty(), row.accepted);
        host::terminate(nub);
        nub->release();
        // TearDown terminates and releases a nub that is not null, so the pointer is cleared once
        // the row has done that itself. The driver is unloaded too, since startKeyboard loads it
        // again for the next row.
        nub = nullptr;
        notebook.unload();
    }
}

TEST_F(Debounce, OnlyTheBrightnessAndSoundStepsAreExempt)
{
    const std::set<SInt32> exempt = {16, 32, 72, 73, 75, 76, 77, 79};
    setSystemClock(1000, 0);
    startKeyboard();
    setSystemClock(1000, 10000);
    // The clock stands 10 ms after the start for the whole loop. Exempt codes renew the last key
    // time on the way, but that leaves the others still inside the window. The range runs past
    // both ends of the keymap's 162 keys, so codes without a key must be dropped as well. Code 0
    // is skipped because it posts no key event even when it is handled.
    for (SInt32 code = -2; code <= 170; ++code) {
        if (code == 0)
            continue;
        nub->keyPressed(code);
        EXPECT_EQ(!takeDispatched().empty(), exempt.count(code) == 1) << "code " << code;
    }
}

TEST_F(Debounce, DroppedCodesLeaveTheLastAcceptedTime)
{
    startKeyboard();
    // Moves past the window that the start itself opens, so that the first key is accepted.
    host::advance(200000);
    nub->keyPressed(80);
    host::advance(50000);
    nub->keyPressed(80);  // 50 ms after the first: dropped
    host::advance(50000);
    // If a dropped key renewed the time, a steady run of fast repeats would block the key for
    // good, and this press would be dropped too.
    nub->keyPressed(80);  // 100 ms after the first, though 50 after the dropped one
    EXPECT_EQ(takeDispatched(), "80+ 80- 80+ 80-");
}

TEST_F(Debounce, ExemptCodesAreNeverDroppedYetSetTheLastKeyTime)
{
    startKeyboard();
    host::advance(200000);
    nub->keyPressed(77);
    host::advance(10000);
    nub->keyPressed(77);
    host::advance(50000);
    // The start is 260 ms back by now, so only the time set by a 77 can cause this drop.
    nub->keyPressed(80);  // 50 ms after an accepted 77
    EXPECT_EQ(takeDispatched(), "77+ 77- 77+ 77-");
}

using ProductName = KeyboardTest;

TEST_F(ProductName, StartNamesTheKeyboard)
{
    startKeyboard();
    OSString *product = OSDynamicCast(OSString, keyboard->getProperty("Product"));
    ASSERT_NE(product, nullptr);
    EXPECT_STREQ(product->getCStringNoCopy(), "Zu Rizu Zadiveda (Lenovo)");
}

struct NameCase {
    const char *name;
    const char *before;  // null: no "Product" at all
    const char *after;
};

// The name is replaced when it equals "Keyboard" or is a leading part of it, which the empty
// string also is. "Keyboards" goes on past the end and "Keybaord" differs inside, so both stay.
const NameCase nameCases[] = {
    {"GenericNameRestored", "Keyboard", "Zu Rizu Zadiveda (Lenovo)"},
    {"LeadingPartRestored", "Key", "Zu Rizu Zadiveda (Lenovo)"},
    {"EmptyNameRestored", "", "Zu Rizu Zadiveda (Lenovo)"},
    {"OwnNameKept", "Zu Rizu Zadiveda (Lenovo)", "Zu Rizu Zadiveda (Lenovo)"},
    {"LongerNameKept", "Keyboards", "Keyboards"},
    {"DifferentNameKept", "Keybaord", "Keybaord"},
    {"OtherNameKept", "Apple Internal Keyboard", "Apple Internal Keyboard"},
    {"MissingNameStaysMissing", nullptr, nullptr},
};

TEST_F(ProductName, CodeZeroRestoresTheGenericNameOnly)
{
    startKeyboard();
    for (const NameCase &row : nameCases) {
        SCOPED_TRACE(row.name);
        if (row.before)
            keyboard->setProperty("Product", row.before);
        else
            keyboard->removeProperty("Product");
        // No time passes between the rows, yet each code 0 takes effect, because it is not held to
        // the debounce window.
        nub->keyPressed(0);
        OSString *product = OSDynamicCast(OSString, keyboard->getProperty("Product"));
        if (row.after) {
            ASSERT_NE(product, nullptr);
            EXPECT_STREQ(product->getCStringNoCopy(), row.after);
        } else {
            // Code 0 replaces a name but does not create one.
            EXPECT_EQ(keyboard->getProperty("Product"), nullptr);
        }
    }
    // Code 0 is consumed by the name check and reaches the operating system as no key at all.
    EXPECT_TRUE(events.empty());
}

TEST_F(ProductName, NameThatIsNoStringIsLeftAlone)
{
    startKeyboard();
    // A number under the same key fails the cast to OSString, so there is no text to compare and
    // the property keeps its type and value.
    keyboard->setProperty("Product", 7ULL, 32);
    nub->keyPressed(0);
    OSNumber *product = OSDynamicCast(OSNumber, keyboard->getProperty("Product"));
    ASSERT_NE(product, nullptr);
    EXPECT_EQ(product->unsigned32BitValue(), 7u);
}

TEST_F(ProductName, CodeZeroIsNeverDroppedAndLeavesTheLastKeyTime)
{
    startKeyboard();
    host::advance(200000);
    nub->keyPressed(80);
    for (int i = 0; i < 2; ++i) {
        host::advance(10000);
        // Puts the generic name back each time, so that the second code 0 has something to restore
        // and its effect can be seen.
        keyboard->setProperty("Product", "Keyboard");
        nub->keyPressed(0);
        OSString *product = OSDynamicCast(OSString, keyboard->getProperty("Product"));
        ASSERT_NE(product, nullptr);
        EXPECT_STREQ(product->getCStringNoCopy(), "Zu Rizu Zadiveda (Lenovo)") << "code 0 number " << i + 1;
    }
    // Two steps of 10 ms and this one make 100 ms since the first 80. Had code 0 set the last key
    // time, the next press would come after 80 ms and be dropped.
    host::advance(80000);
    nub->keyPressed(80);  // 100 ms after the last accepted 80, 80 ms after a code 0
    EXPECT_EQ(takeDispatched(), "80+ 80- 80+ 80-");
}

} // namespace
