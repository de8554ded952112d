// The simulated embedded controller: the mailbox handshake, its registers, and the faults it
// reports when transactions mix.
#include "sim/firmware/EmbeddedController.h"

#include <host/Contexts.h>

#include <gtest/gtest.h>

namespace {

using sim::EcTransaction;
using sim::EmbeddedController;
using Kind = EcTransaction::Kind;

// Works the simulated controller directly through its two slots, with no driver or ACPI method
// between. Writing a register number to the command slot starts a read, or a write if the data
// slot was filled first; polling the command slot until it reads 0 completes the work, and a read
// then ends when its data slot is fetched. The fixture's tests must end without a reported fault,
// while the EcOverlap tests build their own controllers, most of them to provoke faults on
// purpose.
constexpr unsigned kData = 0;
constexpr unsigned kCommand = 1;

// Polls the command slot at most `limit` times; answers how many polls it took to read 0.
unsigned pollUntilDone(EmbeddedController &ec, unsigned limit = 5000) {
    for (unsigned poll = 1; poll <= limit; ++poll)
        if (ec.readSlot(kCommand) == 0)
            return poll;
    // Counting starts at 1, so 0 can only mean that the limit ran out.
    return 0;
}

uint64_t readTransaction(EmbeddedController &ec, uint8_t r) {
    ec.writeSlot(kCommand, r);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that has a result.
    EXPECT_NE(pollUntilDone(ec), 0u);
    // Fetching the data also ends the transaction, so the mailbox is idle for the next one.
    return ec.readSlot(kData);
}

// Takes full 64-bit values so that a test can pass more than a byte and see what the controller
// keeps.
void writeTransaction(EmbeddedController &ec, uint64_t r, uint64_t value) {
    ec.writeSlot(kData, value);
    ec.writeSlot(kCommand, r);
    EXPECT_NE(pollUntilDone(ec), 0u);
}

class EcTest : public testing::Test {
protected:
    // Comparing with an empty list, not calling empty(), makes a failure print the fault texts. A
    // test that expects faults cannot use this fixture.
    void TearDown() override { EXPECT_EQ(ec.faults(), std::vector<std::string>{}); }
    EmbeddedController ec;
};

using EcMailbox = EcTest;

TEST_F(EcMailbox, ReadPutsRegisterIntoDataSlotOnceCommandSlotReadsZero) {
    ec.setReg(27, 1);
    ec.writeSlot(kCommand, 27);
    EXPECT_EQ(ec.readSlot(kCommand), 0u);
    EXPECT_TRUE(ec.transactions().empty()) << "a read finishes only when its data slot is read";
    EXPECT_EQ(ec.readSlot(kData), 1u);
    // The fields are kind, register, value and calling context, which is 0 here because no caller
    // probe is set.
    EXPECT_EQ(ec.transactions(), (std::vector<EcTransaction>{{Kind::Read, 27, 1, 0}}));
    EXPECT_EQ(describe(ec.transactions()[0]), "read 27 0x1");
}

TEST_F(EcMailbox, WriteTakesEffectWhenCommandSlotReadsZero) {
    // One busy poll opens a gap in which the write is pending, so the old register value can be
    // seen before the second poll applies the new one.
    ec.setBusyPolls(1);
    ec.writeSlot(kData, 2);
    ec.writeSlot(kCommand, 43);
    EXPECT_NE(ec.readSlot(kCommand), 0u);
    EXPECT_EQ(ec.reg(43), 0);
    EXPECT_EQ(ec.readSlot(kCommand), 0u);
    EXPECT_EQ(ec.reg(43), 2);
    EXPECT_EQ(ec.transactions(), (std::vector<EcTransaction>{{Kind::Write, 43, 2, 0}}));
    EXPECT_EQ(describe(ec.transactions()[0]), "write 43 0x2");
}

TEST_F(EcMailbox, CommandSlotReadsBusyForTheConfiguredPolls) {
    // 1499 is the largest count that a caller with a limit of 1500 polls still gets through, since
    // the answer comes on poll busy + 1.
    for (unsigned busy : {0u, 1u, 1499u}) {
        ec.setBusyPolls(busy);
        ec.writeSlot(kCommand, 20);
        EXPECT_EQ(pollUntilDone(ec), busy + 1) << busy << " busy polls";
        // Ends the read, so the next round starts from an idle mailbox.
        ec.readSlot(kData);
    }
}

TEST_F(EcMailbox, StuckEcNeverCompletesUntilReleased) {
    ec.setStuck(true);
    ec.writeSlot(kData, 1);
    ec.writeSlot(kCommand, 34);
    EXPECT_EQ(pollUntilDone(ec, 3000), 0u);
    EXPECT_EQ(ec.reg(34), 0);
    EXPECT_TRUE(ec.transactions().empty());
    ec.setStuck(false);
    // The pending write outlives the stuck period: the next poll completes it without the slots
    // being written again.
    EXPECT_EQ(pollUntilDone(ec), 1u);
    EXPECT_EQ(ec.reg(34), 1);
}

TEST_F(EcMailbox, OnlyTheLowByteOfAWrittenValueCounts) {
    // Both numbers are cut to their low byte: 0x100 + 43 addresses register 43, and 0x1ff is
    // stored as 0xff.
    writeTransaction(ec, 0x100 + 43, 0x1ff);
    EXPECT_EQ(ec.reg(43), 0xff);
    EXPECT_EQ(readTransaction(ec, 43), 0xffu);
}

TEST_F(EcMailbox, ObserverSeesEachTransactionAsItFinishes) {
    std::vector<std::string> seen;
    ec.setObserver([&](const EcTransaction &t) { seen.push_back(describe(t)); });
    writeTransaction(ec, 28, 1);
    EXPECT_EQ(seen, std::vector<std::string>{"write 28 0x1"});
    ec.writeSlot(kCommand, 27);
    pollUntilDone(ec);
    // Command and polling of a read do not reach the observer; it is told only when the data slot
    // is fetched.
    EXPECT_EQ(seen.size(), 1u);
    ec.readSlot(kData);
    // Register 27 reads 1 because the write to switch 28 above set it.
    EXPECT_EQ(seen, (std::vector<std::string>{"write 28 0x1", "read 27 0x1"}));
}

// A timeline draws a transaction from its first poll to its answer.
TEST_F(EcMailbox, KeepsTheFirstPollOfTheTransactionThatFinishedLast) {
    // Sets the simulated clock back to 0, which the absolute times below depend on.
    host::resetContexts();
    ec.setBusyPolls(2);
    ec.writeSlot(kCommand, 27);
    host::advance(40);
    // Polls fall at 40, 140 and 240; the third one answers, and the loop leaves the clock at 340.
    for (int poll = 0; poll < 3; ++poll, host::advance(100))
        ec.readSlot(kCommand);
    ec.readSlot(kData);
    EXPECT_EQ(ec.firstPollMicros(), std::optional<uint64_t>(40));

    // With no busy polls, the first poll is also the answering one, so the kept time moves on to
    // 340.
    ec.setBusyPolls(0);
    ec.writeSlot(kData, 1);
    ec.writeSlot(kCommand, 28);
    ec.readSlot(kCommand);
    EXPECT_EQ(ec.firstPollMicros(), std::optional<uint64_t>(340)) << "answered at its first poll";
}

using EcRegisters = EcTest;

TEST_F(EcRegisters, EventRegistersClearOnceReadByATransaction) {
    // The low byte goes to register 16 and the high byte to 26. Events add up: 0x02 and then 0x04
    // give 0x06, while 26 keeps 0x01.
    ec.raiseEvents(0x0102);
    ec.raiseEvents(0x0004);
    EXPECT_EQ(ec.reg(16), 0x06);
    EXPECT_EQ(ec.reg(26), 0x01) << "reading a register directly clears nothing";
    EXPECT_EQ(readTransaction(ec, 16), 0x06u);
    EXPECT_EQ(ec.reg(16), 0);
    // Clearing is per register: the read of 16 leaves the events in 26 pending.
    EXPECT_EQ(ec.reg(26), 0x01);
    EXPECT_EQ(readTransaction(ec, 26), 0x01u);
    EXPECT_EQ(readTransaction(ec, 26), 0x00u);
}

TEST_F(EcRegisters, SwitchWriteSetsItsStateRegister) {
    struct Row { uint8_t switchReg, stateReg; };
    for (Row row : {Row{21, 20}, Row{23, 22}, Row{28, 27}}) {
        // 1 comes first, so that writing 0 afterwards is a real change of state.
        for (uint8_t value : {1, 0}) {
            writeTransaction(ec, row.switchReg, value);
            EXPECT_EQ(ec.reg(row.switchReg), value) << "switch " << int(row.switchReg);
            EXPECT_EQ(ec.reg(row.stateReg), value) << "switch " << int(row.switchReg);
        }
    }
    // Register 34 has no such state register, so its neighbours on both sides must stay 0.
    writeTransaction(ec, 34, 1);
    EXPECT_EQ(ec.reg(33), 0);
    EXPECT_EQ(ec.reg(35), 0);
}

TEST_F(EcRegisters, PinHoldsAgainstTransactionsAndNotebookChanges) {
    ec.pin(20, 0);
    ec.pin(16, 0x08);
    writeTransaction(ec, 21, 1);
    // The pin holds register 20 only; the switch register that would set it still takes the write.
    EXPECT_EQ(ec.reg(21), 1);
    EXPECT_EQ(ec.reg(20), 0) << "the state a switch write sets";
    // Two more routes to a pinned register, a direct mailbox write and a change by the notebook,
    // are held off as well.
    writeTransaction(ec, 20, 1);
    ec.change(20, 1);
    EXPECT_EQ(ec.reg(20), 0);
    EXPECT_EQ(readTransaction(ec, 16), 0x08u);
    EXPECT_EQ(ec.reg(16), 0x08) << "a pinned event register does not clear";

    ec.unpin(20);
    writeTransaction(ec, 21, 1);
    EXPECT_EQ(ec.reg(20), 1);
}

TEST_F(EcRegisters, StatusCommandSetsAndClearsItsBitsAndOnlyForItsCommand) {
    // A rule names the command register, the command value, the status register, the bits, and
    // whether to set or clear them. Here 3 sets bit 0x20 of 0x61 and 5 clears it.
    ec.addStatusCommand({0x60, 3, 0x61, 0x20, true});
    ec.addStatusCommand({0x60, 5, 0x61, 0x20, false});
    // Other bits already set must survive: 0x81 becomes 0xa1 and later returns to 0x81.
    ec.setReg(0x61, 0x81);
    ec.change(0x60, 3);
    EXPECT_EQ(ec.reg(0x61), 0xa1);
    ec.change(0x60, 4);
    EXPECT_EQ(ec.reg(0x61), 0xa1) << "a command without a rule";
    writeTransaction(ec, 0x60, 5);
    EXPECT_EQ(ec.reg(0x61), 0x81) << "a mailbox write of the command";
    ec.pin(0x61, 0);
    ec.change(0x60, 3);
    EXPECT_EQ(ec.reg(0x61), 0) << "a pinned status";
    EXPECT_EQ(ec.reg(0x60), 3);
}

// A context that goes on with its transaction after another has used the mailbox in between,
// or one that runs its steps out of order: each is a fault, reported once.
TEST(EcOverlap, EachMixedOrOutOfSequenceAccessIsAFault) {
    struct Row {
        const char *name;
        // A plain function pointer, so the row lambdas cannot capture anything; the controller and
        // the current context come in as references.
        void (*run)(EmbeddedController &ec, int &who);
        std::vector<std::string> faults;
    };
    const Row rows[] = {
        {"poll after another's command",
         [](EmbeddedController &ec, int &who) {
             who = 1;
             ec.writeSlot(kCommand, 27);
             who = 2;
             ec.writeSlot(kCommand, 20);
             who = 1;
             ec.readSlot(kCommand);
         },
         {"context 1 polled the command slot after context 2 broke into its transaction"}},
        {"command after another's data",
         [](EmbeddedController &ec, int &who) {
             who = 1;
             ec.writeSlot(kData, 1);
             who = 2;
             ec.writeSlot(kData, 0);
             who = 1;
             ec.writeSlot(kCommand, 21);
         },
         {"context 1 wrote the command slot after context 2 broke into its transaction"}},
        {"data read after another's whole write",
         [](EmbeddedController &ec, int &who) {
             who = 1;
             ec.writeSlot(kCommand, 22);
             // The read has completed but its data is not fetched yet, so the transaction is still
             // open when context 2 comes in.
             ec.readSlot(kCommand);
             who = 2;
             writeTransaction(ec, 28, 1);
             who = 1;
             ec.readSlot(kData);
         },
         {"context 1 read the data slot after context 2 broke into its transaction"}},
        {"two polling in turn",
         [](EmbeddedController &ec, int &who) {
             ec.setStuck(true);
             for (int round = 0; round < 3; ++round) {
                 for (who = 1; who <= 2; ++who) {
                     // Round 0 has both contexts write a command, the second breaking into the
                     // first. In round 1 each poll finds the other's access in between and is
                     // reported; round 2 repeats the pattern and adds no further lines.
                     if (round == 0)
                         ec.writeSlot(kCommand, 20);
                     else
                         ec.readSlot(kCommand);
                 }
             }
         },
         {"context 1 polled the command slot after context 2 broke into its transaction",
          "context 2 polled the command slot after context 1 broke into its transaction"}},
        {"data read with no read", [](EmbeddedController &ec, int &) { ec.readSlot(kData); },
         {"context 0 read the data slot with no read completed"}},
        {"data read while busy",
         [](EmbeddedController &ec, int &) {
             ec.setBusyPolls(1);
             ec.writeSlot(kCommand, 22);
             // This poll still reads busy, so the data slot has no result to give.
             ec.readSlot(kCommand);
             ec.readSlot(kData);
         },
         {"context 0 read the data slot with no read completed"}},
        {"poll with no command",
         [](EmbeddedController &ec, int &) {
             // Data alone starts nothing; only a command does.
             ec.writeSlot(kData, 1);
             ec.readSlot(kCommand);
         },
         {"context 0 polled the command slot with no command in progress"}},
        {"poll after a finished write",
         [](EmbeddedController &ec, int &) {
             // A write ends at the poll that reads 0, so one more poll has no command to ask
             // about.
             writeTransaction(ec, 28, 1);
             ec.readSlot(kCommand);
         },
         {"context 0 polled the command slot with no command in progress"}},
        {"slot the mailbox lacks", [](EmbeddedController &ec, int &) { ec.writeSlot(2, 0); },
         {"context 0 wrote slot 2, which the mailbox does not have"}},
    };
    for (const Row &row : rows) {
        EmbeddedController ec;
        int who = 0;
        // The probe reads who by reference at the time of the access, so a row switches context
        // just by assigning to it.
        ec.setCallerProbe([&] { return who; });
        row.run(ec, who);
        EXPECT_EQ(ec.faults(), row.faults) << row.name;
    }
}

TEST(EcOverlap, TransactionsOfDifferentContextsInTurnAreNoFault) {
    EmbeddedController ec;
    int who = 1;
    ec.setCallerProbe([&] { return who; });
    ec.setBusyPolls(2);
    writeTransaction(ec, 28, 1);
    // The context changes only between whole transactions, which is what keeps the mailbox free of
    // faults.
    who = 2;
    EXPECT_EQ(readTransaction(ec, 27), 1u);
    EXPECT_EQ(ec.transactions(), (std::vector<EcTransaction>{{Kind::Write, 28, 1, 1}, {Kind::Read, 27, 1, 2}}));

    // A transaction given up on a stuck EC leaves the mailbox to the next context.
    ec.setStuck(true);
    ec.writeSlot(kCommand, 20);
    // Context 2 gives up after 1500 busy polls with its command still pending. The new command
    // from context 1 then replaces it without counting as an overlap.
    pollUntilDone(ec, 1500);
    ec.setStuck(false);
    who = 1;
    EXPECT_EQ(readTransaction(ec, 20), 0u);
    EXPECT_EQ(ec.faults(), std::vector<std::string>{});
}

} // namespace
