// Switching devices and modes: each route through its firmware method or its EC register, the
// fan-mode cycle, and the hotkey mode, as the notebook sees them and as the log tells them.
#include "NotebookTest.h"

#include <host/Contexts.h>

#include <functional>
#include <ostream>

namespace {

using Strings = std::vector<std::string>;
using Arrange = std::function<void(sim::Notebook &, Marvane &)>;
using Act = std::function<void(Marvane &)>;

long numbersAlive()
{
    return host::liveObjectsByClass()["OSNumber"];
}

// What the notebook saw of one action: the firmware calls other than the mailbox's (probes
// and evaluations, in order), every EC transaction, and the log lines.
struct Seen {
    Strings firmware;
    Strings ec;
    Strings lines;
};

class DeviceControlTest : public NotebookTest {
protected:
    Marvane *driver = nullptr;

    void SetUp() override { driver = &loadQuietly(); }

    // Runs the action and answers what it did, checking on the way that every method argument
    // was an 8-bit number and that none of them outlived its evaluation.
    Seen run(const Act &act)
    {
        // The trace and the log are emptied, while the EC's transactions are read from their
        // present number on, so earlier traffic stays out of the result.
        notebook.trace.clear();
        host::clearLog();
        size_t transactionsBefore = notebook.ec.transactions().size();
        long numbersBefore = numbersAlive();

        act(*driver);

        EXPECT_EQ(numbersAlive(), numbersBefore) << "number objects left alive";
        Seen seen;
        for (const sim::AcpiCall &call : notebook.trace.calls()) {
            for (const host::AcpiArgument &arg : call.args)
                EXPECT_EQ(arg.bits, 8u) << describe(call);
            // The argument check above covers the mailbox calls too; they are left out of the list
            // because the EC transactions already show what they carried through.
            if (call.name != "VPCR" && call.name != "VPCW")
                seen.firmware.push_back(describe(call));
        }
        const auto &transactions = notebook.ec.transactions();
        for (size_t i = transactionsBefore; i < transactions.size(); ++i)
            seen.ec.push_back(describe(transactions[i]));
        seen.lines = log();
        return seen;
    }
};

Act set(UInt8 id, UInt8 state, const char *name)
{
    // The values are captured by copy, as the action runs long after the table is built. The name
    // is copied as a pointer, so it has to be a string literal or something else that lives as
    // long.
    return [=](Marvane &d) { d.setDeviceState(id, state, name); };
}

Act applyHotKeyMode(UInt8 mode)
{
    // The toggle takes the mode from the field rather than from an argument, so the field is set
    // first and must come back unchanged.
    return [=](Marvane &d) {
        d.hotKeyMode = mode;
        d.toggleHotKeyMode();
        EXPECT_EQ(d.hotKeyMode, mode) << "toggleHotKeyMode changed the mode it was given";
    };
}

const Arrange asIs = [](sim::Notebook &, Marvane &) {};

Arrange absent(std::vector<std::string> methods)
{
    // An absent method fails the driver's validation, which sends it to the next route: another
    // method, a register, or nothing.
    return [=](sim::Notebook &n, Marvane &) {
        for (const std::string &m : methods)
            n.faults.makeAbsent(m);
    };
}

Arrange failing(std::string method)
{
    // The method still validates as present and fails when evaluated, so the driver has already
    // chosen this route. The rows show that it then reports the failure and tries no other.
    return [=](sim::Notebook &n, Marvane &) { n.faults.failAlways(method); };
}

Arrange returning(std::string method, uint64_t value)
{
    // A result that differs from the argument sent shows that the number in the log comes from the
    // method.
    return [=](sim::Notebook &n, Marvane &) { n.faults.returnValue(method, value); };
}

// Out of memory for the next number object: the method's argument.
const Arrange numberNotMade = [](sim::Notebook &, Marvane &) { host::failAllocations("OSNumber"); };

struct ActionCase {
    const char *name;
    Arrange arrange;
    Act act;
    Strings firmware;
    Strings ec;
    Strings lines;
};

void PrintTo(const ActionCase &row, std::ostream *out)
{
    *out << row.name;
}

class Actions : public DeviceControlTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, ReachTheirMethodOrRegisterAndLogTheOutcome)
{
    const ActionCase &row = GetParam();
    // Faults are set before run(), which takes its starting counts afterwards, so the arranging
    // itself does not show in what was seen.
    row.arrange(notebook, *driver);
    Seen seen = run(row.act);
    EXPECT_EQ(seen.firmware, row.firmware);
    EXPECT_EQ(seen.ec, row.ec);
    EXPECT_EQ(seen.lines, row.lines);
}

std::string rowName(const ::testing::TestParamInfo<ActionCase> &info)
{
    return info.param.name;
}

// Ids 21 and 23 go through SWFD and SBTD when these exist and fall back to the register of the
// same number when they do not. A method that exists but fails, or whose argument object could not
// be made, ends the attempt: the register stays untouched and one failure line is logged. The
// wording tells the routes apart: "Enabled" or "Disabled" with the method's result, against
// "device On" or "device Off" with the state written.
const ActionCase radioCases[] = {
    {"WifiThroughSwfd", asIs, set(21, 1, "WiFi"),
     {"validate SWFD present", "eval SWFD(0x1) status 0x0 result 0x1"}, {}, {"Marvane: WiFi Enabled (0x1)"}},
    {"WifiOffThroughSwfd", asIs, set(21, 0, "WiFi"),
     {"validate SWFD present", "eval SWFD(0x0) status 0x0 result 0x0"}, {}, {"Marvane: WiFi Disabled (0x0)"}},
    {"WifiPrintsTheMethodsResult", returning("SWFD", 0x5a), set(21, 1, "WiFi"),
     {"validate SWFD present", "eval SWFD(0x1) status 0x0 result 0x5a"}, {}, {"Marvane: WiFi Enabled (0x5a)"}},
    {"WifiWithoutSwfdWritesRegister21", absent({"SWFD"}), set(21, 1, "WiFi"),
     {"validate SWFD absent"}, {"write 21 0x1"}, {"Marvane: WiFi device On (0x1)"}},
    {"WifiSwfdFailing", failing("SWFD"), set(21, 1, "WiFi"),
     {"validate SWFD present", "eval SWFD(0x1) status 0xe00002bc result 0x0"}, {}, {"Marvane: Failed to Toggle WiFi"}},
    {"WifiNumberNotMade", numberNotMade, set(21, 1, "WiFi"),
     {"validate SWFD present"}, {}, {"Marvane: Failed to Toggle WiFi"}},
    {"BluetoothThroughSbtd", asIs, set(23, 0, "Bluetooth"),
     {"validate SBTD present", "eval SBTD(0x0) status 0x0 result 0x0"}, {}, {"Marvane: Bluetooth Disabled (0x0)"}},
    {"BluetoothWithoutSbtdWritesRegister23", absent({"SBTD"}), set(23, 0, "Bluetooth"),
     {"validate SBTD absent"}, {"write 23 0x0"}, {"Marvane: Bluetooth device Off (0x0)"}},
    {"BluetoothSbtdFailing", failing("SBTD"), set(23, 1, "Bluetooth"),
     {"validate SBTD present", "eval SBTD(0x1) status 0xe00002bc result 0x0"}, {},
     {"Marvane: Failed to Toggle Bluetooth"}},
};
INSTANTIATE_TEST_SUITE_P(Radios, Actions, ::testing::ValuesIn(radioCases), rowName);

// Id 49 tries SBCM first, then SBMC, and has no register to fall back on, so without both it does
// nothing and logs nothing. SBCM takes the state itself; SBMC takes 3 for on and 5 for off, and
// its success line carries no result. A failing SBCM is reported without trying SBMC.
const ActionCase conservationCases[] = {
    {"SbcmFirstAndAlone", asIs, set(49, 1, "Battery conservative mode"),
     {"validate SBCM present", "eval SBCM(0x1) status 0x0 result 0x1"}, {},
     {"Marvane: Custom Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled (0x1)"}},
    {"SbcmOff", asIs, set(49, 0, "Battery conservative mode"),
     {"validate SBCM present", "eval SBCM(0x0) status 0x0 result 0x0"}, {},
     {"Marvane: Custom Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Disabled (0x0)"}},
    {"SbcmFailing", failing("SBCM"), set(49, 1, "Battery conservative mode"),
     {"validate SBCM present", "eval SBCM(0x1) status 0xe00002bc result 0x0"}, {},
     {"Marvane: Custom Toggle for Battery conservation mode...", "Marvane: Failed to Toggle Battery conservation mode"}},
    {"SbmcOnSends3", absent({"SBCM"}), set(49, 1, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC present", "eval SBMC(0x3) status 0x0 result 0x0"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled"}},
    {"SbmcOffSends5", absent({"SBCM"}), set(49, 0, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC present", "eval SBMC(0x5) status 0x0 result 0x0"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Disabled"}},
    {"SbmcFailingOn", [](sim::Notebook &n, Marvane &) { n.faults.makeAbsent("SBCM"); n.faults.failAlways("SBMC"); },
     set(49, 1, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC present", "eval SBMC(0x3) status 0xe00002bc result 0x0"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Failed to enable battery conservation mode"}},
    {"SbmcFailingOffSaysEnableToo",
     [](sim::Notebook &n, Marvane &) { n.faults.makeAbsent("SBCM"); n.faults.failAlways("SBMC"); },
     set(49, 0, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC present", "eval SBMC(0x5) status 0xe00002bc result 0x0"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Failed to enable battery conservation mode"}},
    {"SbmcNumberNotMade", [](sim::Notebook &n, Marvane &m) { absent({"SBCM"})(n, m); numberNotMade(n, m); },
     set(49, 0, "Battery conservative mode"), {"validate SBCM absent", "validate SBMC present"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Failed to enable battery conservation mode"}},
    {"NeitherMethodDoesNothing", absent({"SBCM", "SBMC"}), set(49, 1, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC absent"}, {}, {}},
};
INSTANTIATE_TEST_SUITE_P(BatteryConservation, Actions, ::testing::ValuesIn(conservationCases), rowName);

// For ids 28 and 34 nothing is validated and the byte goes straight to the register of the same
// number. When the write fails there is no transaction to see; the first line names the cause and
// the second the device.
const ActionCase plainCases[] = {
    {"TouchpadOn", asIs, set(28, 1, "Touchpad"), {}, {"write 28 0x1"}, {"Marvane: Touchpad device On (0x1)"}},
    {"FanSwitchDirectly", asIs, set(34, 0, "FAN"), {}, {"write 34 0x0"}, {"Marvane: FAN device Off (0x0)"}},
    {"WriteTimesOut", [](sim::Notebook &n, Marvane &) { n.ec.setStuck(true); }, set(28, 1, "Touchpad"), {}, {},
     {"Marvane: Timeout in EC write", "Marvane: Failed to set Touchpad device status"}},
    {"MailboxFails", failing("VPCW"), set(28, 0, "Touchpad"), {}, {},
     {"Marvane: Failed write to VPC", "Marvane: Failed to set Touchpad device status"}},
};
INSTANTIATE_TEST_SUITE_P(PlainEc, Actions, ::testing::ValuesIn(plainCases), rowName);

// Only the words depend on whether the state is zero; everything else gets the byte itself.
const Arrange fanModeZero = [](sim::Notebook &, Marvane &d) { d.fanMode = 0; };
// SBMC is the exception, since it gets its fixed 3 for a state that is not zero. In the fan row
// fanMode starts at 0, the step that hands the state to SFCM, so the method receives 2 while the
// fan switch in register 34 still gets 0.
const ActionCase stateTwoCases[] = {
    {"Swfd", asIs, set(21, 2, "WiFi"),
     {"validate SWFD present", "eval SWFD(0x2) status 0x0 result 0x2"}, {}, {"Marvane: WiFi Enabled (0x2)"}},
    {"Sbtd", asIs, set(23, 2, "Bluetooth"),
     {"validate SBTD present", "eval SBTD(0x2) status 0x0 result 0x2"}, {}, {"Marvane: Bluetooth Enabled (0x2)"}},
    {"Sbcm", asIs, set(49, 2, "Battery conservative mode"),
     {"validate SBCM present", "eval SBCM(0x2) status 0x0 result 0x2"}, {},
     {"Marvane: Custom Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled (0x2)"}},
    {"SbmcStillSends3", absent({"SBCM"}), set(49, 2, "Battery conservative mode"),
     {"validate SBCM absent", "validate SBMC present", "eval SBMC(0x3) status 0x0 result 0x0"}, {},
     {"Marvane: Lenovo Toggle for Battery conservation mode...", "Marvane: Battery conservation mode Enabled"}},
    {"PlainEc", asIs, set(28, 2, "Touchpad"), {}, {"write 28 0x2"}, {"Marvane: Touchpad device On (0x2)"}},
    {"FirstFanStepSfcm", fanModeZero, set(43, 2, "FAN"),
     {"validate SFCM present", "eval SFCM(0x2) status 0x0 result 0x2"}, {"read 43 0x0", "write 34 0x0"},
     {"Marvane: FAN device Off (0x0)", "Marvane: Fan auto control mode enabled (0x2)", "Marvane: Fan mode to set 0x1"}},
};
INSTANTIATE_TEST_SUITE_P(StateTwo, Actions, ::testing::ValuesIn(stateTwoCases), rowName);

// SALS gets the mode as its argument, 14 for enabled and 15 for disabled, and the log pairs that
// word with the method's result, hence "Enabled (0x0)". Without SALS there is no register route
// and no line.
const ActionCase hotKeyModeCases[] = {
    {"FourteenEnabled", asIs, applyHotKeyMode(14),
     {"validate SALS present", "eval SALS(0xe) status 0x0 result 0x0"}, {}, {"Marvane: Hotkey mode Enabled (0x0)"}},
    {"FifteenDisabled", asIs, applyHotKeyMode(15),
     {"validate SALS present", "eval SALS(0xf) status 0x0 result 0x0"}, {}, {"Marvane: Hotkey mode Disabled (0x0)"}},
    {"PrintsTheMethodsResult", returning("SALS", 0x7), applyHotKeyMode(14),
     {"validate SALS present", "eval SALS(0xe) status 0x0 result 0x7"}, {}, {"Marvane: Hotkey mode Enabled (0x7)"}},
    {"WithoutSalsNothing", absent({"SALS"}), applyHotKeyMode(14), {"validate SALS absent"}, {}, {}},
    {"SalsFailing", failing("SALS"), applyHotKeyMode(15),
     {"validate SALS present", "eval SALS(0xf) status 0xe00002bc result 0x0"}, {},
     {"Marvane: Failed to Toggle Hotkey mode"}},
    {"NumberNotMade", numberNotMade, applyHotKeyMode(14), {"validate SALS present"}, {},
     {"Marvane: Failed to Toggle Hotkey mode"}},
};
INSTANTIATE_TEST_SUITE_P(HotKeyMode, Actions, ::testing::ValuesIn(hotKeyModeCases), rowName);

TEST_F(DeviceControlTest, SalsSetsTheNotebooksHotkeyMode)
{
    // The two modes differ, so at least one of the calls has to change the notebook, whatever mode
    // it began with.
    for (UInt8 mode : {14, 15}) {
        run(applyHotKeyMode(mode));
        EXPECT_EQ(notebook.firmware.hotkeyMode(), mode);
    }
}

// One call with id 43 after another, from the driver's initial fanMode of 1.
struct FanStep {
    Strings firmware;
    Strings ec;
    Strings lines;
    UInt8 fanModeAfter;
};

struct FanCycleCase {
    const char *name;
    Arrange arrange;
    // The steps run on one driver and build on each other: the arrangement is made once, and a
    // step starts from the fanMode the previous one left.
    std::vector<FanStep> steps;
};

void PrintTo(const FanCycleCase &row, std::ostream *out)
{
    *out << row.name;
}

class FanCycle : public DeviceControlTest, public ::testing::WithParamInterface<FanCycleCase> {};

TEST_P(FanCycle, EachStepSetsTheFanSwitchAndAutoControl)
{
    const FanCycleCase &row = GetParam();
    ASSERT_EQ(int(driver->fanMode), 1);
    row.arrange(notebook, *driver);
    for (size_t i = 0; i < row.steps.size(); ++i) {
        const FanStep &step = row.steps[i];
        // The state is 1 for the whole cycle; what a step does comes from fanMode, and the state
        // serves as the argument when auto control is switched on.
        Seen seen = run(set(43, 1, "FAN"));
        EXPECT_EQ(seen.firmware, step.firmware) << "step " << i + 1;
        EXPECT_EQ(seen.ec, step.ec) << "step " << i + 1;
        EXPECT_EQ(seen.lines, step.lines) << "step " << i + 1;
        EXPECT_EQ(int(driver->fanMode), step.fanModeAfter) << "step " << i + 1;
    }
}

// From mode 1 to 2: the fan switch goes off and SFCM is told 0. Register 43 is read first, as in
// the other steps.
const FanStep disableAutoControl = {
    {"validate SFCM present", "eval SFCM(0x0) status 0x0 result 0x0"},
    {"read 43 0x0", "write 34 0x0"},
    {"Marvane: FAN device Off (0x0)", "Marvane: Fan auto control mode disabled (0x0)", "Marvane: Fan mode to set 0x2"},
    2};
// From mode 2 to 0: the fan switch goes on, and SFCM is not even looked for.
const FanStep switchOnFromTwo = {
    {}, {"read 43 0x0", "write 34 0x1"}, {"Marvane: FAN device On (0x1)", "Marvane: Fan mode to set 0x0"}, 0};
// From mode 0 to 1: the fan switch goes off and SFCM gets the state passed in, here 1, which
// closes the cycle 1, 2, 0, 1.
const FanStep enableAutoControl = {
    {"validate SFCM present", "eval SFCM(0x1) status 0x0 result 0x1"},
    {"read 43 0x0", "write 34 0x0"},
    {"Marvane: FAN device Off (0x0)", "Marvane: Fan auto control mode enabled (0x1)", "Marvane: Fan mode to set 0x1"},
    1};

// Without SFCM mode 2 is left out, and the cycle is 1, 0, 1 with the fan switch on and off in
// turn. A failing SFCM or a failed fan-switch write is logged but does not hold fanMode back: the
// first step still ends in mode 2, and the next carries on from there.
const FanCycleCase fanCycleCases[] = {
    {"WithSfcm", asIs, {disableAutoControl, switchOnFromTwo, enableAutoControl, disableAutoControl}},
    {"WithoutSfcm", absent({"SFCM"}),
     {{{"validate SFCM absent"}, {"read 43 0x0", "write 34 0x1"},
       {"Marvane: FAN device On (0x1)", "Marvane: Fan mode to set 0x0"}, 0},
      {{"validate SFCM absent"}, {"read 43 0x0", "write 34 0x0"},
       {"Marvane: FAN device Off (0x0)", "Marvane: Fan mode to set 0x1"}, 1}}},
    {"SfcmFailingSaysDisableInBothSteps", failing("SFCM"),
     {{{"validate SFCM present", "eval SFCM(0x0) status 0xe00002bc result 0x0"}, {"read 43 0x0", "write 34 0x0"},
       {"Marvane: FAN device Off (0x0)", "Marvane: Failed to disable auto fan control", "Marvane: Fan mode to set 0x2"},
       2},
      switchOnFromTwo,
      {{"validate SFCM present", "eval SFCM(0x1) status 0xe00002bc result 0x0"}, {"read 43 0x0", "write 34 0x0"},
       {"Marvane: FAN device Off (0x0)", "Marvane: Failed to disable auto fan control", "Marvane: Fan mode to set 0x1"},
       1}}},
    // The read of register 43 takes the first VPCW; the fan-switch write's data is the second.
    {"FailedFanSwitchWriteStillAdvances",
     [](sim::Notebook &n, Marvane &) { n.faults.failOnceAfter("VPCW", 1); },
     {{{"validate SFCM present", "eval SFCM(0x0) status 0x0 result 0x0"}, {"read 43 0x0"},
       {"Marvane: Failed write to VPC", "Marvane: Failed to set FAN device status",
        "Marvane: Fan auto control mode disabled (0x0)", "Marvane: Fan mode to set 0x2"},
       2},
      switchOnFromTwo}},
};
INSTANTIATE_TEST_SUITE_P(FromOne, FanCycle, ::testing::ValuesIn(fanCycleCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The read of register 43 comes before the rest of a step, so when it fails the step ends with
// fanMode, SFCM and the fan switch untouched.
TEST_F(DeviceControlTest, FanStepWithAnUnansweredReadLeavesTheCycleAndTheFanSwitchAlone)
{
    // A step from mode 1 would write 0 to register 34; starting it at 1 makes such a write show.
    notebook.ec.setReg(34, 1);
    notebook.ec.setStuck(true);
    Seen seen = run(set(43, 1, "FAN"));
    EXPECT_EQ(seen.lines, (Strings{"Marvane: Timeout in EC read", "Marvane: Failed to read device status"}));
    EXPECT_EQ(seen.firmware, Strings{}) << "SFCM looked at";
    EXPECT_EQ(int(driver->fanMode), 1);
    EXPECT_EQ(notebook.ec.reg(34), 1);
    // The read calls VPCW as well, so the calls cannot simply be counted. A first argument of 0
    // marks the data of a write, and none may appear.
    size_t dataWrites = 0;
    for (const sim::AcpiCall &call : notebook.trace.calls())
        dataWrites += call.name == "VPCW" && call.args[0].value == 0;
    EXPECT_EQ(dataWrites, 0u) << "a fan-switch write was begun";

    // Once the EC answers again, the cycle goes on from where it stood.
    notebook.ec.setStuck(false);
    // Mode 2 and a fan switch at 0 are the result of a first step from mode 1, so the failed
    // attempt used up no place in the cycle.
    run(set(43, 1, "FAN"));
    EXPECT_EQ(int(driver->fanMode), 2);
    EXPECT_EQ(notebook.ec.reg(34), 0);
}

// The power-on reset of fanMode (on power management's thread) takes fanModeLock, as here. It
// comes while a step's fan-switch write is under way, and must wait for the whole step: were
// it to land in between, the step's own update would overwrite it.
TEST_F(DeviceControlTest, PowerOnResetWaitsForTheWholeFanStep)
{
    // Mode 2 gives the step that writes the fan switch without touching SFCM and ends in mode 0,
    // so a final 1 can come from the reset alone.
    driver->fanMode = 2;
    {
        // Two queues give the step and the reset contexts of their own, so the reset can block on
        // the lock while the step goes on.
        host::WorkQueue notifications("notifications"), power("power");
        auto reset = [this] {
            IOLockLock(driver->fanModeLock);
            driver->fanMode = 1;
            IOLockUnlock(driver->fanModeLock);
        };
        notebook.trace.setObserver([&](const sim::AcpiCall &call) {
            // The call with first argument 0 is the data of the fan-switch write, in the middle of
            // the step. The reset is posted to the other queue from here: an IOLock is not
            // recursive, so taking it in this callback, within the step that holds it, would
            // deadlock.
            if (call.name == "VPCW" && call.args[0].value == 0)
                power.post(reset);
        });
        notifications.post([this] { driver->setDeviceState(43, 1, "FAN"); });
        host::runUntilIdle();
        // The observer refers to power and reset, which end with this block, so it is removed
        // before they go.
        notebook.trace.setObserver(nullptr);
    }
    EXPECT_EQ(log(), (Strings{"Marvane: FAN device On (0x1)", "Marvane: Fan mode to set 0x0"}));
    // The step itself ends by storing 0, so finding 1 proves that the reset came after it.
    EXPECT_EQ(int(driver->fanMode), 1);
}

} // namespace
