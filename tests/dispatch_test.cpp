// The driver's notification dispatch: brightness codes, the EC event word and its steps.
#include "NotebookTest.h"

#include <host/Contexts.h>
#include <host/Keyboard.h>

#include <libkern/c++/OSContainers.h>

namespace {

// Notifications are handed straight to the driver's message method, and their effects are then
// read from four places: the returned code, the log, the EC's registers and transactions, and the
// key events collected in keys. Tests set up faults or register values, deliver, and compare whole
// lists, so an extra or misplaced line fails as surely as a missing one.
class Dispatch : public NotebookTest {
protected:
    std::vector<std::string> keys;

    void SetUp() override
    {
        // Only Dispatched events are kept, so events of other kinds never reach the list. The
        // lambda holds this, and an event of code 80 going down is stored as "80 down".
        notebook.keyboardListener = [this](const host::KeyboardEvent &event) {
            if (event.kind == host::KeyboardEvent::Kind::Dispatched)
                keys.push_back(std::to_string(event.code) + (event.down ? " down" : " up"));
        };
    }

    // Dereferences without a check, so it may be used only while a driver is loaded.
    Marvane &driver() { return *notebook.driver(); }

    // Delivers a notification as the provider does and returns the driver's answer.
    IOReturn deliver(uint32_t value)
    {
        return driver().message(kIOACPIMessageDeviceNotification, notebook.device(), &value);
    }

    IOReturn pressEvents(uint16_t word)
    {
        // The word has to be in the EC first, because the driver fetches it from there while it
        // handles code 0x80; the notification itself carries no event bits.
        notebook.ec.raiseEvents(word);
        return deliver(0x80);
    }

    // Counts over all the transactions recorded so far, so a second notification in the same test
    // adds to the first one's count.
    size_t ecReads(uint8_t reg) const
    {
        size_t count = 0;
        for (const sim::EcTransaction &transaction : notebook.ec.transactions())
            count += transaction.kind == sim::EcTransaction::Kind::Read && transaction.reg == reg;
        return count;
    }
};

TEST_F(Dispatch, BrightnessCodesNeverReadTheEc)
{
    loadQuietly();
    for (uint32_t value : {0x11u, 0x111u, 0x12u}) {
        EXPECT_EQ(deliver(value), kIOReturnSuccess) << value;
        EXPECT_EQ(ecReads(16), 0u) << value;
    }
    // Three notifications leave a count of 1, not 3, so the count is not a plain tally of
    // brightness codes.
    EXPECT_EQ(driver().brightnessSteps, 1);
    EXPECT_EQ(driver().brightnessKey, 77);  // the last one was brightness up
}

TEST_F(Dispatch, AFailedEventReadEndsTheNotification)
{
    loadQuietly();
    notebook.ec.raiseEvents(0x2000);
    // The number is how many calls pass before the failing one: 0 hits the first VPCW of the
    // notification, 2 would hit the third.
    notebook.faults.failOnceAfter("VPCW", 0);
    EXPECT_EQ(deliver(0x80), kIOReturnError);
    // The waiting bit 0x2000 is the radio key, yet no radio line is logged and register 26 stays
    // unread: the driver stops at the failed command instead of serving a word it does not have.
    EXPECT_EQ(ecReads(26), 0u);
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Failed write to VPC"});

    // A stuck EC fails in another way: the returned code is the same, but the line reports a
    // timeout instead of a failed write. The log is cleared so that the second list holds this
    // line alone.
    notebook.ec.setStuck(true);
    host::clearLog();
    EXPECT_EQ(deliver(0x80), kIOReturnError);
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Timeout in EC read"});
}

// One event word with the complete log and the complete key sequence it must produce, both in
// order. Empty lists are claims too: the word must cause no line or no key.
struct WordCase {
    const char *name;
    uint16_t word;
    std::vector<std::string> lines;
    std::vector<std::string> keys;
};

// googletest finds this function through the argument's namespace, so it must stay in the same
// namespace as WordCase. It makes a failure show the row's name instead of raw bytes.
void PrintTo(const WordCase &row, std::ostream *out)
{
    *out << row.name;
}

class EventWord : public Dispatch, public ::testing::WithParamInterface<WordCase> {};

TEST_P(EventWord, EachSetBitIsServedLowestFirst)
{
    const WordCase &row = GetParam();
    loadQuietly();
    host::advance(1000000);  // past the keyboard's debounce of its own start
    // Success is expected for every row, including the zero word and bits the driver does not
    // know; an unknown bit costs a log line, not the notification.
    EXPECT_EQ(pressEvents(row.word), kIOReturnSuccess);
    EXPECT_EQ(log(), row.lines);
    EXPECT_EQ(keys, row.keys);
}

// Each word is a sum of bits: 0x0009 is 0x1 + 0x8 and must log them in that order, and 0x0022 is
// 0x02 + 0x20, where the fan bit leaves no line and the touchpad bit logs its state. The row names
// become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Words, EventWord,
    ::testing::Values(
        WordCase{"Nothing", 0x0000, {}, {}},
        WordCase{"SilentBit", 0x0080, {}, {}},
        WordCase{"TwoUnknown", 0x0009, {"Marvane: Unknown event 0x1", "Marvane: Unknown event 0x8"}, {}},
        WordCase{"UnknownHigh", 0x0100, {"Marvane: Unknown event 0x100"}, {}},
        WordCase{"VideoMirror", 0x0800, {}, {"80 down", "80 up"}},
        WordCase{"FanThenTouchpad", 0x0022, {"Marvane: Touchpad Status Disabled (0)"}, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Dispatch, RadioKeyTurnsEachRadioAgainstItsOwnState)
{
    notebook.faults.makeAbsent("SWFD");
    notebook.faults.makeAbsent("SBTD");
    loadQuietly();
    // The radios start in opposite states, Bluetooth (22) on and WiFi (20) off, so 1 and 0 must
    // become 0 and 1. Sending one common value to both would fail.
    notebook.ec.setReg(22, 1);
    notebook.ec.setReg(20, 0);
    EXPECT_EQ(pressEvents(0x2000), kIOReturnSuccess);
    EXPECT_EQ(notebook.ec.reg(22), 0);
    EXPECT_EQ(notebook.ec.reg(20), 1);
    EXPECT_EQ(log(), (std::vector<std::string>{"Marvane: Bluetooth device Off (0x0)", "Marvane: WiFi device On (0x1)"}));

    // The Bluetooth read fails (the third mailbox command of the notification): WiFi still turns.
    host::clearLog();
    notebook.faults.failOnceAfter("VPCW", 2);
    EXPECT_EQ(pressEvents(0x2000), kIOReturnSuccess);
    // Register 20 was left at 1 by the first press, so 0 here proves that the second press got
    // past the failed Bluetooth read.
    EXPECT_EQ(notebook.ec.reg(20), 0);
    EXPECT_EQ(log(), (std::vector<std::string>{"Marvane: Failed write to VPC", "Marvane: Failed to read device status",
                                               "Marvane: WiFi device Off (0x0)"}));
}

TEST_F(Dispatch, OtherMessagesGoToTheBaseClassUnread)
{
    loadQuietly();
    // An event is left waiting so that a driver which wrongly read the EC would have something to
    // serve and would leave a trace.
    notebook.ec.raiseEvents(0x2000);
    // A service message whose argument is a plain number, not a pointer.
    void *plainNumber = reinterpret_cast<void *>(uintptr_t{0x10});
    EXPECT_EQ(driver().message(0xe0000010, notebook.device(), plainNumber), kIOReturnUnsupported);
    EXPECT_EQ(driver().message(kIOACPIMessageDeviceNotification, notebook.device(), nullptr), kIOReturnUnsupported);
    // The message type is right but the sender is not the ACPI device, so the driver must check
    // the sender before it follows the argument; 0x10 is no readable address.
    EXPECT_EQ(driver().message(kIOACPIMessageDeviceNotification, driver().keyboardDevice, plainNumber),
              kIOReturnUnsupported);
    EXPECT_TRUE(notebook.trace.calls().empty());
    EXPECT_TRUE(log().empty());
}

TEST_F(Dispatch, NotificationsArriveOnTheProvidersContext)
{
    loadQuietly();
    notebook.ec.raiseEvents(0x0100);
    // Unlike deliver, notify only queues the notification, so nothing may happen until the host
    // runs its pending work.
    notebook.notify(0x80);
    EXPECT_TRUE(log().empty());  // not yet: the provider's thread has not run
    host::runUntilIdle();
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Unknown event 0x100"});
}

// The toggle flips on each press, giving 1, 0, 1, and the fan mode moves only when it returns to
// 0. With flag 4 on series 0 the mode therefore goes from 1 to 1, 2, 2. Value 3 lacks flag 4, and
// series 1 and 2 do not step even with it.
TEST_F(Dispatch, FanKeyStepsTheFanModeOnEverySecondEventWithItsFlag)
{
    struct Row {
        const char *name;
        unsigned long long flags;
        uint64_t series;
        std::vector<int> fanModes;  // after each of three events
    };
    for (const Row &row : {Row{"Series0Flag4", 4, 0, {1, 2, 2}}, Row{"NoFlag", 3, 0, {1, 1, 1}},
                           Row{"Series1", 4, 1, {1, 1, 1}}, Row{"Series2", 7, 2, {1, 1, 1}}}) {
        notebook.setPreference("DualFunctionKeysConfig", row.flags);
        notebook.firmware.setSeries(row.series);
        loadQuietly();
        for (size_t i = 0; i < row.fanModes.size(); ++i) {
            EXPECT_EQ(pressEvents(0x0002), kIOReturnSuccess);
            EXPECT_EQ(driver().fanKeyToggle, (i + 1) % 2) << row.name << " event " << i;
            EXPECT_EQ(driver().fanMode, row.fanModes[i]) << row.name << " event " << i;
        }
        // Each row needs a new driver, because the toggle and the fan mode would otherwise carry
        // over from the row before. Preferences and series are set before the load for the same
        // reason.
        notebook.unload();
    }
}

TEST_F(Dispatch, BatteryKeyNeedsItsFlag)
{
    loadQuietly();
    EXPECT_EQ(pressEvents(0x0004), kIOReturnSuccess);
    EXPECT_TRUE(log().empty());
    // One event read takes three ACPI calls, so a total of six leaves no room for any battery
    // method.
    EXPECT_TRUE(notebook.trace.calls().size() == 2 * 3u);  // the two event reads alone
}

TEST_F(Dispatch, BatteryKeyAsksGbmdOnlyWhereSbmcIsTheSwitch)
{
    struct Row {
        const char *name;
        bool sbcm, sbmc, gbmd;
        std::vector<std::string> lines;
        int modeAfter;
    };
    // The driver starts with mode 0 while the firmware is on. With SBCM it flips its own 0 to 1
    // and does not ask. With SBMC and GBMD it first learns that the mode is on, so the flip ends
    // at 0. With SBMC alone it has only its own 0 to go by and ends at 1.
    const Row rows[] = {
        {"Sbcm", true, true, true,
         {"Marvane: Custom Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled (0x1)"}, 1},
        {"SbmcAndGbmd", false, true, true,
         {"Marvane: Current battery conservation mode State Disabled (Status 0x20), State found Enabled",
          "Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Disabled"},
         0},
        {"SbmcWithoutGbmd", false, true, false,
         {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled"}, 1},
        {"Neither", false, false, true, {}, 1},
    };
    for (const Row &row : rows) {
        notebook.setPreference("DualFunctionKeysConfig", 2ULL);
        // The first element names std::pair and fixes the element type for the bare braces after
        // it. All three methods are set for each row, so nothing is left over from the row before.
        for (auto [name, present] : {std::pair{"SBCM", row.sbcm}, {"SBMC", row.sbmc}, {"GBMD", row.gbmd}})
            notebook.firmware.setPresent(name, present);
        loadQuietly();
        notebook.firmware.setConservation(true);  // GBMD answers 0x20 while the driver thinks it off
        EXPECT_EQ(pressEvents(0x0004), kIOReturnSuccess);
        EXPECT_EQ(log(), row.lines) << row.name;
        EXPECT_EQ(driver().batteryConservationMode, row.modeAfter) << row.name;
        notebook.unload();
    }
}

TEST_F(Dispatch, BatteryKeyWithAFailingGbmdChangesNothing)
{
    notebook.setPreference("DualFunctionKeysConfig", 2ULL);
    // Without SBCM the driver takes the way that asks GBMD first, which is the call made to fail
    // below.
    notebook.firmware.setPresent("SBCM", false);
    loadQuietly();
    notebook.faults.failAlways("GBMD");
    EXPECT_EQ(pressEvents(0x0004), kIOReturnSuccess);
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Failed to get the battery conservation mode state"});
    // The mode keeps its start value: when the state cannot be read the driver does not guess,
    // though the notification still counts as handled.
    EXPECT_EQ(driver().batteryConservationMode, 0);
}

TEST_F(Dispatch, TouchpadKeyFlipsAndWritesTheSwitch)
{
    loadQuietly();
    notebook.ec.setReg(27, 1);
    EXPECT_EQ(pressEvents(0x0020), kIOReturnSuccess);
    EXPECT_EQ(driver().touchpadEnabled, 0);
    EXPECT_EQ(notebook.ec.reg(28), 0);
    EXPECT_EQ(notebook.ec.reg(27), 0);
    // The line carries the state read before the flip, hence Enabled (1) although the register
    // ends at 0. The switch is written to register 28 and the state is read back from 27.
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Touchpad Status Enabled (1)"});
    EXPECT_EQ(ecReads(27), 2u);
}

TEST_F(Dispatch, TouchpadKeyCorrectsAnEcThatDidNotTakeTheSwitch)
{
    loadQuietly();
    // Pinning holds the state at 1 whatever is written to 28, so the driver sees that its switch
    // to 0 had no effect.
    notebook.ec.pin(27, 1);
    EXPECT_EQ(pressEvents(0x0020), kIOReturnSuccess);
    size_t switchWrites = 0;
    std::vector<int> written;
    for (const sim::EcTransaction &transaction : notebook.ec.transactions())
        if (transaction.kind == sim::EcTransaction::Kind::Write && transaction.reg == 28)
            written.push_back(transaction.value), ++switchWrites;
    // Both writes carry 0: the driver repeats the wanted value and does not flip again. That makes
    // one write and one read of register 27 more than when the EC obeys.
    EXPECT_EQ(written, (std::vector<int>{0, 0}));
    EXPECT_EQ(ecReads(27), 3u);
    EXPECT_EQ(driver().touchpadEnabled, 0);
}

TEST_F(Dispatch, TouchpadTurnedOnRunsTheFollowUpOfTheSeries)
{
    struct Row {
        const char *name;
        uint64_t series;
        uint8_t stateAfterOn;
        int hotKeyModeAfter;
        int fanModeAfter;
        bool salsCalled;
    };
    // In series 0 turning the touchpad on moves the hotkey mode from 15 to 14 through SALS; in
    // series 1 it moves the fan mode from 1 to 2; in series 2 it does neither. The last row
    // reports state 2, which does not count as on, so the follow-up is skipped even in series 0.
    const Row rows[] = {
        {"Series0TogglesHotkeyMode", 0, 1, 14, 1, true},
        {"Series1StepsTheFan", 1, 1, 15, 2, false},
        {"Series2DoesNothingMore", 2, 1, 15, 1, false},
        {"StateTwoIsNotOn", 0, 2, 15, 1, false},
    };
    for (const Row &row : rows) {
        notebook.setPreference("DualFunctionKeysConfig", 1ULL);
        notebook.firmware.setSeries(row.series);
        loadQuietly();
        EXPECT_EQ(pressEvents(0x0020), kIOReturnSuccess);  // off
        // Forgets the calls of the load and of the first press, so a SALS seen later belongs to
        // the press that turns the touchpad on.
        notebook.trace.clear();
        notebook.ec.pin(27, row.stateAfterOn);
        EXPECT_EQ(pressEvents(0x0020), kIOReturnSuccess);  // on again
        EXPECT_EQ(driver().touchpadEnabled, 1) << row.name;
        EXPECT_EQ(driver().hotKeyMode, row.hotKeyModeAfter) << row.name;
        EXPECT_EQ(driver().fanMode, row.fanModeAfter) << row.name;
        bool sals = false;
        for (const sim::AcpiCall &call : notebook.trace.calls())
            sals |= call.kind == sim::AcpiCall::Kind::Evaluate && call.name == "SALS";
        EXPECT_EQ(sals, row.salsCalled) << row.name;
        // The pin belongs to the notebook, not to the driver, and would otherwise hold the
        // register during the next row.
        notebook.ec.unpin(27);
        notebook.unload();
    }
}

} // namespace
