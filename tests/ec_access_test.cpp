// The driver's EC access: the VPC mailbox handshake, its polling, time-outs and failure lines.
#include "NotebookTest.h"

#include <host/Contexts.h>

namespace {

// Reads and writes controller registers through the driver on a simulated notebook, then checks
// what can be seen from outside: the ACPI evaluations in order, the simulated time spent, the log
// lines and the caller's variable. A test prepares the controller or a fault first, calls the
// driver, and mostly compares the whole trace or log, so an extra call or line fails it just as a
// missing one does. Those exact comparisons need both to be empty once SetUp has loaded the
// driver.
class EcAccess : public NotebookTest {
protected:
    Marvane *driver = nullptr;
    void SetUp() override { driver = &loadQuietly(); }

    std::vector<std::string> calls() const { return notebook.trace.texts(); }
};

TEST_F(EcAccess, ReadOnAnEcThatAnswersAtOnce)
{
    notebook.ec.setReg(27, 0x5a);
    // Time is taken as a difference, so whatever loading the driver cost does not count.
    uint64_t start = host::nowMicros();
    UInt64 value = 0;
    EXPECT_EQ(driver->readEC(27, &value), kIOReturnSuccess);
    EXPECT_EQ(value, 0x5au);
    // Slot 1 takes the register number (0x1b is 27) and reads back 0 when the controller is done;
    // only then does slot 0 hold the value.
    EXPECT_EQ(calls(), (std::vector<std::string>{"eval VPCW(0x1, 0x1b) status 0x0 result 0x0",
                                                 "eval VPCR(0x1) status 0x0 result 0x0",
                                                 "eval VPCR(0x0) status 0x0 result 0x5a"}));
    EXPECT_EQ(host::nowMicros() - start, 100u);  // one poll interval
    EXPECT_TRUE(log().empty());
}

TEST_F(EcAccess, WriteSendsTheDataFirstAndOnlyItsLowByte)
{
    EXPECT_EQ(driver->writeEC(28, 0x1ff), kIOReturnSuccess);
    // The order decides the direction: a command with no data before it starts a read. 0x1ff is
    // cut to 0xff before it is sent.
    EXPECT_EQ(calls(), (std::vector<std::string>{"eval VPCW(0x0, 0xff) status 0x0 result 0x0",
                                                 "eval VPCW(0x1, 0x1c) status 0x0 result 0x0",
                                                 "eval VPCR(0x1) status 0x0 result 0x0"}));
    EXPECT_EQ(notebook.ec.reg(28), 0xff);
    // The trace text prints argument values without their width, so the width needs a check of its
    // own.
    for (const sim::AcpiCall &call : notebook.trace.calls())
        for (const host::AcpiArgument &argument : call.args)
            EXPECT_EQ(argument.bits, 8u) << describe(call);
}

TEST_F(EcAccess, SucceedsWhenTheEcFinishesAtTheLastPoll)
{
    // 1499 busy answers make the 1500th poll the first to read 0, and that is the last one the
    // driver makes.
    notebook.ec.setBusyPolls(1499);
    notebook.ec.setReg(20, 1);
    UInt64 value = 0;
    EXPECT_EQ(driver->readEC(20, &value), kIOReturnSuccess);
    EXPECT_EQ(value, 1u);
    // One VPCW for the command, 1500 VPCR polls, and one VPCR for the data slot: 1502 calls.
    EXPECT_EQ(notebook.trace.calls().size(), 1u + 1500 + 1);
    EXPECT_TRUE(log().empty());
}

TEST_F(EcAccess, StuckEcTimesOutAfter1500Polls)
{
    struct Row {
        const char *name;
        bool writing;
        const char *line;
    };
    for (const Row &row : {Row{"read", false, "Marvane: Timeout in EC read"}, Row{"write", true, "Marvane: Timeout in EC write"}}) {
        notebook.ec.setStuck(true);
        // Log and trace accumulate, so the second row would otherwise also count the first row's
        // line and polls.
        host::clearLog();
        notebook.trace.clear();
        uint64_t start = host::nowMicros();
        // An arbitrary marker: a read that times out must leave the caller's variable as it was.
        UInt64 value = 0x77;
        IOReturn status = row.writing ? driver->writeEC(34, 1) : driver->readEC(43, &value);
        EXPECT_EQ(status, kIOReturnError) << row.name;
        EXPECT_EQ(value, 0x77u) << row.name;
        // 1500 polls at 100 microseconds each.
        EXPECT_EQ(host::nowMicros() - start, 150000u) << row.name;
        size_t polls = 0;
        for (const sim::AcpiCall &call : notebook.trace.calls())
            polls += call.name == "VPCR";
        // VPCR also reads the data slot, so exactly 1500 shows that the driver does not fetch data
        // after a time-out.
        EXPECT_EQ(polls, 1500u) << row.name;
        EXPECT_EQ(log(), std::vector<std::string>{row.line}) << row.name;
        notebook.ec.setStuck(false);
    }
}

TEST_F(EcAccess, FailedPollStopsAtOnceWithItsOwnLine)
{
    notebook.ec.setBusyPolls(10);
    // Three polls succeed and report busy, and the fourth evaluation fails. With ten busy polls
    // set, the controller cannot have finished by then.
    notebook.faults.failOnceAfter("VPCR", 3);
    UInt64 value = 0x77;
    EXPECT_EQ(driver->readEC(16, &value), kIOReturnError);
    EXPECT_EQ(value, 0x77u);
    // One VPCW and four VPCR: the failed poll is not retried and the data slot is not read.
    EXPECT_EQ(notebook.trace.calls().size(), 1u + 4);
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Failed read from VPC"});
}

TEST_F(EcAccess, WriteWhoseDataWriteFailsNeverWritesTheCommandSlot)
{
    notebook.faults.failAlways("VPCW");
    EXPECT_EQ(driver->writeEC(21, 1), kIOReturnError);
    // The driver stops after the data slot. Sending the command anyway would start a transaction
    // without its data.
    EXPECT_EQ(calls(), std::vector<std::string>{"eval VPCW(0x0, 0x1) status 0xe00002bc result 0x0"});
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Failed write to VPC"});
    EXPECT_EQ(notebook.ec.reg(21), 0);
}

TEST_F(EcAccess, GetDeviceStateAddsItsLineAndKeepsTheCallersValue)
{
    notebook.ec.setStuck(true);
    UInt64 value = 0x42;
    EXPECT_EQ(driver->getDeviceState(22, &value), kIOReturnError);
    EXPECT_EQ(value, 0x42u);
    // readEC logs its reason first, then getDeviceState adds its own line.
    EXPECT_EQ(log(), (std::vector<std::string>{"Marvane: Timeout in EC read", "Marvane: Failed to read device status"}));

    notebook.ec.setStuck(false);
    notebook.ec.setReg(22, 1);
    EXPECT_EQ(driver->getDeviceState(22, &value), kIOReturnSuccess);
    EXPECT_EQ(value, 1u);
}

TEST_F(EcAccess, ANumberObjectThatCannotBeMadeIsAFailedEvaluation)
{
    host::failAllocations("OSNumber", 1);
    UInt64 value = 0x42;
    EXPECT_EQ(driver->readEC(16, &value), kIOReturnError);
    EXPECT_EQ(log(), std::vector<std::string>{"Marvane: Failed write to VPC"});
    // The argument object is made before the evaluation, so the firmware is not called at all, yet
    // the log line is the one for a failed VPCW.
    EXPECT_TRUE(notebook.trace.calls().empty());
    host::failAllocations("OSNumber", 1, 1);  // the second of VPCW's two arguments
    EXPECT_EQ(driver->writeEC(16, 1), kIOReturnError);
    host::clearAllocationFaults();
}

TEST_F(EcAccess, DumpPrintsEveryDeviceState)
{
    // Listed in the order the dump prints them. Register 31 holds 2 to show that a nonzero value
    // other than 1 also prints as On.
    const std::pair<int, int> registers[] = {{22, 1}, {20, 0}, {27, 1}, {29, 0}, {31, 2}, {24, 1}, {43, 2}, {17, 0x0f}, {18, 0x08}};
    for (auto [reg, value] : registers)
        notebook.ec.setReg(reg, value);
    driver->checkStatusForAll();
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Marvane: Bluetooth status On (0x1)", "Marvane: WiFi status Off (0x0)",
                         "Marvane: Touchpad status On (0x1)", "Marvane: Camera status Off (0x0)",
                         "Marvane: 3G status On (0x2)", "Marvane: Backlight status On (0x1)", "Marvane: Fan Mode 0x2",
                         "Marvane: Brightness max 0xf", "Marvane: Brightness now 0x8"}));
}

TEST_F(EcAccess, DumpWhenEveryReadFails)
{
    // A failed read leaves the caller's variable alone, so the dump prints its own all-ones
    // starting value, which counts as On because it is nonzero.
    notebook.faults.failAlways("VPCW");
    driver->checkStatusForAll();
    std::vector<std::string> expected;
    for (const char *line : {"Bluetooth status On (0xffffffffffffffff)", "WiFi status On (0xffffffffffffffff)",
                             "Touchpad status On (0xffffffffffffffff)", "Camera status On (0xffffffffffffffff)",
                             "3G status On (0xffffffffffffffff)", "Backlight status On (0xffffffffffffffff)",
                             "Fan Mode 0xffffffffffffffff", "Brightness max 0xffffffffffffffff",
                             "Brightness now 0xffffffffffffffff"}) {
        // Each of the nine reads logs its failure just before the dump's line for it, 18 lines in
        // all.
        expected.push_back("Marvane: Failed write to VPC");
        expected.push_back(std::string("Marvane: ") + line);
    }
    EXPECT_EQ(log(), expected);
}

} // namespace
