// The notebook's simulated ACPI methods, the fault overlay on top of them, and the call trace.
#include "sim/firmware/EmbeddedController.h"
#include "sim/firmware/FirmwareTrace.h"
#include "sim/firmware/MethodFaults.h"
#include "sim/firmware/NotebookFirmware.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using host::AcpiArgument;
using sim::NotebookFirmware;

// Evaluates ACPI methods by name on three layers with one interface: the notebook's methods over a
// simulated controller, a fault overlay around them, and a trace outside both. A call enters at
// the layer a test hands to eval() and moves inward; the overlay may answer it itself, in which
// case the notebook does not see it. Tests compare status and result, then look at the notebook's
// state to learn whether the call got through.
constexpr uint64_t kAllOnes = ~uint64_t{0};
// The constant is too large for a positive int; the cast gives the negative value that evaluate()
// returns as its status.
constexpr int kError = static_cast<int>(0xe00002bc);
constexpr int kNotFound = static_cast<int>(0xe00002f0);

// Marks each argument as 8 bits wide but does not cut the value, so a test can send 0x101 and see
// how the method treats it.
std::vector<AcpiArgument> bytes(const std::vector<uint64_t> &values) {
    std::vector<AcpiArgument> args;
    for (uint64_t v : values)
        args.push_back({v, 8});
    return args;
}

struct Outcome {
    int status;
    uint64_t result;
};

// Evaluates with the result preset to all ones, so a failure that touches it shows.
Outcome eval(host::AcpiFirmware &fw, const std::string &name, const std::vector<uint64_t> &args = {}) {
    uint64_t result = kAllOnes;
    int status = fw.evaluate(name, bytes(args), result);
    return {status, result};
}

class Notebook : public testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(ec.faults(), std::vector<std::string>{}); }
    sim::EmbeddedController ec;
    // Must stay below ec: members are built in declaration order, and the firmware is constructed
    // from the controller.
    NotebookFirmware fw{ec};
};

using NotebookMethods = Notebook;

TEST_F(NotebookMethods, SettersReturnTheirArgumentAndSetStateToNonzero) {
    struct Row {
        const char *method;
        std::function<bool(const NotebookFirmware &)> state;
    };
    const Row rows[] = {
        {"SWFD", [](const NotebookFirmware &f) { return f.wifiOn(); }},
        {"SBTD", [](const NotebookFirmware &f) { return f.bluetoothOn(); }},
        {"SBCM", [](const NotebookFirmware &f) { return f.conservation(); }},
        {"SFCM", [](const NotebookFirmware &f) { return f.autoFanControl(); }},
    };
    for (const Row &row : rows) {
        // 2 tells an echoed argument from a plain 1 and shows that a nonzero value means on; 0
        // after 1 shows that the state can be switched off.
        for (uint64_t x : {1, 0, 2}) {
            Outcome out = eval(fw, row.method, {x});
            EXPECT_EQ(out.status, 0) << row.method << "(" << x << ")";
            EXPECT_EQ(out.result, x) << row.method << "(" << x << ")";
            EXPECT_EQ(row.state(fw), x != 0) << row.method << "(" << x << ")";
        }
    }
    eval(fw, "SWFD", {2});
    eval(fw, "SBTD", {2});
    // The method answers 2, but the state register holds a normalized 1.
    EXPECT_EQ(ec.reg(20), 1);
    EXPECT_EQ(ec.reg(22), 1);
}

TEST_F(NotebookMethods, ConfigAndSeriesAnswerAsTheNotebookDoes) {
    fw.setSeries(2);
    EXPECT_EQ(eval(fw, "_CFG").result, 0u);
    EXPECT_EQ(eval(fw, "CFG").result, 0u);
    EXPECT_EQ(eval(fw, "GNBM").result, 2u);
}

TEST_F(NotebookMethods, ConservationThroughSbmcAndGbmd) {
    EXPECT_EQ(eval(fw, "GBMD").result, 0u);
    // 3 switches conservation on and 5 switches it off. Unlike SBCM, this method answers 0 and not
    // its argument, and GBMD shows the state as bit 0x20.
    Outcome on = eval(fw, "SBMC", {3});
    EXPECT_EQ(on.status, 0);
    EXPECT_EQ(on.result, 0u);
    EXPECT_TRUE(fw.conservation());
    EXPECT_EQ(eval(fw, "GBMD").result, 0x20u);
    EXPECT_EQ(eval(fw, "SBMC", {4}).status, kError);
    EXPECT_EQ(eval(fw, "SBMC", {4}).result, kAllOnes);
    // The refused command 4 leaves the state that 3 had set.
    EXPECT_TRUE(fw.conservation());
    EXPECT_EQ(eval(fw, "SBMC", {5}).status, 0);
    EXPECT_FALSE(fw.conservation());
    EXPECT_EQ(eval(fw, "GBMD").result, 0u);
}

TEST_F(NotebookMethods, SalsTakesOnlyTheTwoHotkeyModes) {
    for (uint64_t mode : {14, 15}) {
        Outcome out = eval(fw, "SALS", {mode});
        EXPECT_EQ(out.status, 0) << mode;
        EXPECT_EQ(out.result, 0u) << mode;
        EXPECT_EQ(fw.hotkeyMode(), mode);
    }
    // Both neighbours of the accepted pair, and 0, must fail and leave 15, the last mode accepted
    // above.
    for (uint64_t bad : {0, 13, 16}) {
        EXPECT_EQ(eval(fw, "SALS", {bad}).status, kError) << bad;
        EXPECT_EQ(fw.hotkeyMode(), 15u) << bad;
    }
}

TEST_F(NotebookMethods, WrongArgumentCountFails) {
    struct Row {
        const char *method;
        std::vector<uint64_t> args;
    };
    // Covers too few and too many arguments. The count is checked before anything happens, so the
    // result stays untouched and the controller sees no transaction.
    for (const Row &row : {Row{"VPCR", {}}, Row{"VPCR", {0, 0}}, Row{"VPCW", {1}}, Row{"SWFD", {}},
                           Row{"SWFD", {1, 1}}, Row{"GNBM", {0}}}) {
        Outcome out = eval(fw, row.method, row.args);
        EXPECT_EQ(out.status, kError) << row.method << " with " << row.args.size();
        EXPECT_EQ(out.result, kAllOnes) << row.method << " with " << row.args.size();
    }
    EXPECT_TRUE(ec.transactions().empty());
}

TEST_F(NotebookMethods, MailboxMethodsReachTheEc) {
    ec.setReg(43, 2);
    EXPECT_EQ(eval(fw, "VPCW", {1, 43}).status, 0);
    // The poll has to come before the data slot is read; fetching data before a read has completed
    // would be reported as a fault in TearDown.
    EXPECT_EQ(eval(fw, "VPCR", {1}).result, 0u);
    EXPECT_EQ(eval(fw, "VPCR", {0}).result, 2u);
    EXPECT_EQ(fw.fanMode(), 2);

    eval(fw, "VPCW", {0, 1});
    eval(fw, "VPCW", {1, 34});
    // The write to register 34 takes effect only with this poll, so the fan switch is checked
    // after it.
    eval(fw, "VPCR", {1});
    EXPECT_TRUE(fw.fanSwitchOn());

    // The method itself refuses the slot: had it reached the controller, that would have recorded
    // a fault and TearDown would fail.
    EXPECT_EQ(eval(fw, "VPCR", {2}).status, kError);
    // Cut to its marked 8 bits, 0x101 would become slot 1 and start a command.
    EXPECT_EQ(eval(fw, "VPCW", {0x101, 0}).status, kError) << "a slot is never truncated onto another";
    EXPECT_EQ(ec.transactions().size(), 2u);
}

TEST_F(NotebookMethods, OptionalMethodsCanBeAbsentButMailboxMethodsCannot) {
    for (const std::string &name : NotebookFirmware::optionalMethods()) {
        EXPECT_TRUE(fw.hasObject(name)) << name;
        fw.setPresent(name, false);
        EXPECT_FALSE(fw.hasObject(name)) << name;
        // A hidden method answers not found even though one argument is passed to all of them,
        // whatever count each one takes.
        EXPECT_EQ(eval(fw, name, {1}).status, kNotFound) << name;
    }
    fw.setPresent("SWFD", true);
    EXPECT_TRUE(fw.hasObject("SWFD"));
    EXPECT_FALSE(fw.hasObject("XYZW"));
    EXPECT_EQ(eval(fw, "XYZW").status, kNotFound);
    EXPECT_TRUE(fw.hasObject("VPCR"));
    // Hiding a mailbox method, or naming one the notebook does not know, throws instead of being
    // ignored.
    EXPECT_THROW(fw.setPresent("VPCR", false), std::invalid_argument);
    EXPECT_THROW(fw.setPresent("XYZW", true), std::invalid_argument);
}

class Faults : public Notebook {
protected:
    // Wraps the inherited fw, so a call through faults meets the overlay, while one made on fw
    // goes round it.
    sim::MethodFaults faults{fw};
};

using MethodFaults = Faults;

TEST_F(MethodFaults, AbsentHidesAMethodTheNotebookHas) {
    faults.makeAbsent("SWFD");
    EXPECT_FALSE(faults.hasObject("SWFD"));
    EXPECT_EQ(eval(faults, "SWFD", {1}).status, kNotFound);
    EXPECT_FALSE(fw.wifiOn());
    EXPECT_THROW(faults.makeAbsent("VPCR"), std::invalid_argument);
    EXPECT_THROW(faults.makeAbsent("VPCW"), std::invalid_argument);
}

TEST_F(MethodFaults, PresentShowsAMethodTheNotebookLacks) {
    fw.setPresent("SFCM", false);
    faults.makePresent("SFCM");
    EXPECT_TRUE(faults.hasObject("SFCM"));
    // The overlay changes only the answer to hasObject(), which gives a method that validates as
    // present and then fails when evaluated.
    EXPECT_EQ(eval(faults, "SFCM", {0}).status, kNotFound) << "evaluation still reaches the notebook";
}

TEST_F(MethodFaults, FailAlwaysKeepsTheNotebookUntouched) {
    faults.failAlways("SBTD");
    // Repeated to show that the failure does not wear off, and that a failing method still counts
    // as present.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(faults.hasObject("SBTD"));
        Outcome out = eval(faults, "SBTD", {1});
        EXPECT_EQ(out.status, kError);
        EXPECT_EQ(out.result, kAllOnes);
    }
    EXPECT_FALSE(fw.bluetoothOn());
    faults.restore("SBTD");
    EXPECT_EQ(eval(faults, "SBTD", {1}).status, 0);
    EXPECT_TRUE(fw.bluetoothOn());
}

TEST_F(MethodFaults, FailOnceAfterNGoodEvaluations) {
    for (unsigned good : {0u, 2u}) {
        faults.failOnceAfter("SFCM", good);
        std::vector<int> statuses;
        for (unsigned i = 0; i < good + 3; ++i)
            statuses.push_back(eval(faults, "SFCM", {1}).status);
        // With good = 2 the statuses are 0, 0, error, 0, 0; with good = 0 the first call fails. In
        // both cases exactly one fails and the calls after it work again.
        std::vector<int> expected(good + 3, 0);
        expected[good] = kError;
        EXPECT_EQ(statuses, expected) << good << " good evaluations";
    }
}

TEST_F(MethodFaults, MailboxFailureNeverReachesTheEc) {
    // The one good evaluation is spent on the poll, so the fetch of the data slot fails before
    // reaching the controller and the read stays unfinished.
    faults.failOnceAfter("VPCR", 1);
    eval(faults, "VPCW", {1, 20});
    EXPECT_EQ(eval(faults, "VPCR", {1}).status, 0);
    EXPECT_EQ(eval(faults, "VPCR", {0}).status, kError);
    EXPECT_TRUE(ec.transactions().empty());
}

TEST_F(MethodFaults, FixedValueAnswersWithoutTheNotebook) {
    faults.returnValue("GNBM", 7);
    // A fixed value also makes a name exist that the notebook does not know, and it is returned
    // whatever the arguments are.
    faults.returnValue("XYZW", 3);
    fw.setSeries(1);
    EXPECT_EQ(eval(faults, "GNBM").result, 7u);
    EXPECT_TRUE(faults.hasObject("XYZW"));
    EXPECT_EQ(eval(faults, "XYZW", {9}).result, 3u);
    // The notebook would answer 1 and switch WiFi on; the fixed 0 with WiFi still off shows that
    // it was bypassed.
    faults.returnValue("SWFD", 0);
    EXPECT_EQ(eval(faults, "SWFD", {1}).status, 0);
    EXPECT_FALSE(fw.wifiOn());
}

TEST_F(MethodFaults, EverythingElsePassesThrough) {
    faults.failAlways("SBTD");
    EXPECT_TRUE(faults.hasObject("SWFD"));
    EXPECT_FALSE(faults.hasObject("XYZW"));
    EXPECT_EQ(eval(faults, "SWFD", {1}).result, 1u);
    EXPECT_TRUE(fw.wifiOn());
}

TEST(FirmwareTrace, RecordsEveryCallInOrderWithItsText) {
    sim::EmbeddedController ec;
    NotebookFirmware fw{ec};
    sim::MethodFaults faults{fw};
    // The trace has to be outermost: it then records what the caller got, including failures that
    // the overlay made up.
    sim::FirmwareTrace trace{faults};
    std::vector<std::string> observed;
    trace.setObserver([&](const sim::AcpiCall &call) { observed.push_back(describe(call)); });
    faults.failAlways("SBTD");
    fw.setPresent("SBMC", false);

    trace.hasObject("SWFD");
    eval(trace, "SWFD", {1});
    trace.hasObject("SBMC");
    eval(trace, "VPCW", {1, 0x15});
    // The failed call leaves the result that eval() preset, which is why its line shows all ones.
    eval(trace, "SBTD", {0});
    eval(trace, "GBMD");

    const std::vector<std::string> expected = {
        "validate SWFD present",
        "eval SWFD(0x1) status 0x0 result 0x1",
        "validate SBMC absent",
        "eval VPCW(0x1, 0x15) status 0x0 result 0x0",
        "eval SBTD(0x0) status 0xe00002bc result 0xffffffffffffffff",
        "eval GBMD() status 0x0 result 0x0",
    };
    EXPECT_EQ(trace.texts(), expected);
    EXPECT_EQ(observed, expected);
    // Index 3 is the VPCW call, since the hasObject() queries take places in the list too. The
    // width is checked here because the texts leave it out.
    EXPECT_EQ(trace.calls()[3].args[1].bits, 8u);
}

} // namespace
