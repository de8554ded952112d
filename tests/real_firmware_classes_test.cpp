// The classes of real firmware that stopped the harness, each as a small notebook of its own
// (tests/firmware/classes): what real dumps showed, cut down to the one thing.
#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/EcCommandWaits.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/firmware/EmbeddedController.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <host/Contexts.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kClasses = MARVANE_TESTS_DIR "/firmware/classes";

struct Fixture {
    sim::TempFolder tables;
    sim::EmbeddedController ec;
    std::unique_ptr<sim::AcpiExecFirmware> firmware;
};

// The notebook made of these ASL sources, compiled once for the test program.
Fixture &notebook(const std::vector<std::string> &sources) {
    static std::map<std::vector<std::string>, std::unique_ptr<Fixture>> all;
    auto &slot = all[sources];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        std::string iasl = sim::findTool("iasl", "acpica-tools").string();
        for (const std::string &source : sources) {
            std::filesystem::path out = slot->tables.path() / std::filesystem::path(source).stem();
            sim::ToolRun run = sim::runTool({iasl, "-p", out.string(), (kClasses / source).string()},
                                            slot->tables.path(), std::chrono::seconds(30));
            EXPECT_EQ(run.exitCode, 0) << run.output;
        }
        slot->firmware = std::make_unique<sim::AcpiExecFirmware>(slot->tables.path(), slot->ec);
    }
    return *slot;
}

int call(Fixture &fixture, const std::string &method, std::vector<uint64_t> args, uint64_t &result) {
    std::vector<host::AcpiArgument> arguments;
    for (uint64_t value : args)
        arguments.push_back({value, 8});
    return fixture.firmware->evaluate(method, arguments, result);
}

// The driver's read handshake: the command, a poll, the data.
uint64_t ecRead(Fixture &fixture, uint8_t reg) {
    uint64_t result = 0;
    EXPECT_EQ(call(fixture, "VPCW", {1, reg}, result), host::kAcpiSuccess);
    EXPECT_EQ(call(fixture, "VPCR", {1}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 0u) << "the command slot reads 0 when the EC is done";
    EXPECT_EQ(call(fixture, "VPCR", {0}, result), host::kAcpiSuccess);
    return result;
}

// A register read through the mailbox, and one that GBMD reads of EC memory (its MODE at 0x10).
void expectBridged(Fixture &fixture) {
    fixture.ec.setReg(22, 0x01);
    EXPECT_EQ(ecRead(fixture, 22), 0x01u);
    fixture.ec.setReg(0x10, 0x24);
    uint64_t mode = 0;
    ASSERT_EQ(call(fixture, "GBMD", {}, mode), host::kAcpiSuccess);
    EXPECT_EQ(mode, 0x24u);
}

// 32-bit AML integers shorten every integer the harness's wrappers hand back; a 255-byte EC
// region is still the EC's memory.
TEST(FirmwareClasses, NarrowIntegersAndAShortEcRegion) {
    expectBridged(notebook({"narrow-integers.asl"}));
}

// VCMD and VDAT are the AML's own names: its VPCR and VPCW run as they are, and what they do to
// EC memory reaches the model.
TEST(FirmwareClasses, MailboxThatTheAmlPlaysItself) {
    Fixture &mailbox = notebook({"aml-mailbox.asl"});
    mailbox.ec.setReg(0x40, 0x20);
    EXPECT_EQ(ecRead(mailbox, 0x10), 0x20u);
    EXPECT_EQ(mailbox.ec.reg(0x40), 0) << "its XCMD clears the event register";
    EXPECT_EQ(ecRead(mailbox, 0x10), 0u);
}

// A name that ACPICA repaired stands in the paths that the harness writes into a table of its
// own, where iasl takes no '*': the notebook runs all the same, its mailbox bridged.
TEST(FirmwareClasses, ANameThatAcpicaRepaired) {
    Fixture repaired;
    std::filesystem::path out = repaired.tables.path() / "repaired-name";
    sim::ToolRun run = sim::runTool({sim::findTool("iasl", "acpica-tools").string(), "-p", out.string(),
                                     (kClasses / "repaired-name.asl").string()},
                                    repaired.tables.path(), std::chrono::seconds(30));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::filesystem::path table = out.string() + ".aml";
    std::string bytes;
    {
        std::ifstream in(table, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    size_t at = bytes.find("FX0Q");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 3] = '\x01';
    bytes[9] = static_cast<char>(bytes[9] + 'Q' - 1); // the checksum, kept good
    std::ofstream(table, std::ios::binary) << bytes;
    repaired.firmware = std::make_unique<sim::AcpiExecFirmware>(repaired.tables.path(), repaired.ec);
    EXPECT_EQ(repaired.firmware->devicePath().rfind("\\_SB.FX0", 0), 0u) << repaired.firmware->devicePath();
    expectBridged(repaired);
    EXPECT_EQ(repaired.firmware->failure(), "");
}

// One table's load trips over a missing object: that table is left out, the others load, as
// on a real OS, and the notebook runs.
TEST(FirmwareClasses, TableWhoseLoadTripsOverAMissingObject) {
    Fixture &partial = notebook({"narrow-integers.asl", "unloadable-ssdt.asl"});
    EXPECT_EQ(partial.firmware->devicePath(), "\\_SB.EC0.VPC0");
    partial.ec.setReg(0x10, 0x05);
    uint64_t mode = 0;
    ASSERT_EQ(call(partial, "GBMD", {}, mode), host::kAcpiSuccess);
    EXPECT_EQ(mode, 0x05u);
}

// A second table defines a Method of the first again: the first definition holds, the
// duplicate's body never runs, and the rest of the second table loads.
TEST(FirmwareClasses, MethodDefinedTwiceAtLoad) {
    Fixture &twice = notebook({"narrow-integers.asl", "duplicate-method.asl"});
    twice.ec.setReg(0x10, 0x05);
    uint64_t result = 0;
    ASSERT_EQ(call(twice, "GBMD", {}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 0x05u) << "the first table's GBMD";
    EXPECT_EQ(twice.ec.reg(0x10), 0x05) << "the duplicate's body wrote the EC";
    ASSERT_EQ(call(twice, "DUPL", {}, result), host::kAcpiSuccess) << "the name after the duplicate";
    EXPECT_EQ(result, 0x05u);
}

// The EC clears the command byte at the AML's first poll, while the method runs, so that the
// method reads it back as 0; its Sleep and Stall are virtual time. Any other exception in the AML
// still fails the evaluation.
TEST(FirmwareClasses, WaitForTheEcSleepsStallsAndFailures) {
    Fixture &wait = notebook({"ec-wait.asl"});
    uint64_t result = 0, start = host::nowMicros();
    ASSERT_EQ(call(wait, "SBMC", {3}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 0x0au) << "what the method read back after its wait";
    EXPECT_EQ(host::nowMicros() - start, 20000u) << "one poll of 20 ms";
    start = host::nowMicros();
    ASSERT_EQ(call(wait, "GBMD", {}, result), host::kAcpiSuccess);
    EXPECT_EQ(host::nowMicros() - start, 50u) << "a stall of 50 us";
    ASSERT_EQ(call(wait, "SALS", {1}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(call(wait, "SALS", {5}, result), host::kAcpiError) << "index beyond the package";
    EXPECT_EQ(wait.firmware->failure(), "") << "the interpreter goes on";
}

// The EC takes the command that the AML waits on (its status commands see it) and clears the
// byte, so that the next command finds it idle and waits only for its answer.
TEST(FirmwareClasses, EcTakesTheCommandTheAmlWaitsOnAndClearsIt) {
    Fixture &wait = notebook({"ec-wait.asl"});
    wait.ec.addStatusCommand({0x20, 3, 0x10, 0x20, true});
    uint64_t result = 0;
    for (int round = 1; round <= 2; ++round) {
        uint64_t start = host::nowMicros();
        ASSERT_EQ(call(wait, "SBMC", {3}, result), host::kAcpiSuccess);
        EXPECT_EQ(host::nowMicros() - start, 20000u) << "round " << round << ": one poll for the answer";
        EXPECT_EQ(wait.ec.reg(0x20), 0) << "round " << round << ": the command byte is cleared";
    }
    ASSERT_EQ(call(wait, "GBMD", {}, result), host::kAcpiSuccess);
    EXPECT_EQ(result & 0x20, 0x20u) << "the EC took the command";
}

// Loops run as their AML says, their pauses on the notebook's clock, and only one that outlasts
// the loop time-out (a second) ends, failing the evaluation; a Wait for an event that nobody
// signals is its whole time-out of notebook time (0xFFFF too, though the AML means "for ever").
TEST(FirmwareClasses, LoopsAndWaitsTakeTheNotebooksTime) {
    Fixture &loops = notebook({"loops-and-waits.asl"});
    struct Row {
        const char *what;
        const char *method;
        std::vector<uint64_t> args;
        int status;
        uint64_t result;
        uint64_t micros;
        // Up to the loop time-out: the loop's own reads of the clock move it too.
        uint64_t within = 0;
    };
    const uint64_t timedOut = 0xffffffffffffffffu, any = 7;
    const Row rows[] = {
        {"a loop that counts five pauses of 100 ms", "CNTL", {}, host::kAcpiSuccess, 5, 500000},
        {"a loop that pauses for ever", "STUK", {}, host::kAcpiError, any, 1000000, 50000},
        {"a poll of a byte that nobody answers", "POLL", {}, host::kAcpiError, any, 1000000, 50000},
        {"a Wait of 5 s for an event nobody signals", "EVTW", {5000}, host::kAcpiSuccess, timedOut, 5000000},
        {"a Wait for ever", "EVTW", {0xffff}, host::kAcpiSuccess, timedOut, 65535000},
        {"a Wait for an event signalled first", "SIGW", {}, host::kAcpiSuccess, 0, 0},
        {"a loop that writes to the debug object", "DBGL", {}, host::kAcpiError, any, 0},
    };
    for (const Row &row : rows) {
        std::vector<host::AcpiArgument> arguments;
        for (uint64_t value : row.args)
            arguments.push_back({value, 16});
        uint64_t result = any, start = host::nowMicros();
        EXPECT_EQ(loops.firmware->evaluate(row.method, arguments, result), row.status) << row.what;
        EXPECT_EQ(result, row.result) << row.what;
        EXPECT_NEAR(double(host::nowMicros() - start), double(row.micros), double(row.within)) << row.what;
    }
    EXPECT_EQ(loops.firmware->failure(), "") << "the interpreter goes on";
    loops.ec.setReg(0x30, 0x42);
    uint64_t result = 0;
    ASSERT_EQ(call(loops, "POLL", {}, result), host::kAcpiSuccess) << "a byte the EC has set";
    EXPECT_EQ(result, 0x42u);
}

// The environment around the harness does not reach acpiexec's clock: a preload of the user's
// (which kept the clock out, so that pauses took real time and no notebook time), a temporary
// folder whose path holds a space (from which the harness loads its own table).
TEST(FirmwareClasses, TheUsersEnvironmentLeavesTheClockAlone) {
    struct Row {
        const char *what;
        const char *variable;
        std::string value;
    };
    sim::TempFolder spaced;
    std::filesystem::create_directory(spaced.path() / "with space");
    const Row rows[] = {
        {"a preload of the user's", "LD_PRELOAD", "libm.so.6"},
        {"a temporary folder with a space", "TMPDIR", (spaced.path() / "with space").string()},
    };
    Fixture &loops = notebook({"loops-and-waits.asl"});
    for (const Row &row : rows) {
        const char *old = std::getenv(row.variable);
        std::string saved = old ? old : "";
        setenv(row.variable, row.value.c_str(), 1);
        try {
            sim::EmbeddedController ec;
            sim::AcpiExecFirmware firmware(loops.tables.path(), ec);
            uint64_t result = 0, start = host::nowMicros();
            EXPECT_EQ(firmware.evaluate("CNTL", {}, result), host::kAcpiSuccess) << row.what;
            EXPECT_EQ(result, 5u) << row.what;
            EXPECT_EQ(host::nowMicros() - start, 500000u) << row.what;
        } catch (const sim::FirmwareError &error) {
            ADD_FAILURE() << row.what << ": " << error.what();
        }
        old ? setenv(row.variable, saved.c_str(), 1) : unsetenv(row.variable);
    }
}

// A start-up loop that never pauses ends at acpiexec's loop time-out and the start-up goes on;
// a method that never leaves one fails, as it would under the kernel's interpreter, and the
// interpreter goes on.
TEST(FirmwareClasses, LoopsThatNeverPause) {
    Fixture &spinning = notebook({"pauseless-loops.asl"});
    EXPECT_EQ(spinning.ec.reg(0x11), 0x33) << "what _INI does after its loop";
    uint64_t result = 7;
    EXPECT_EQ(call(spinning, "SALS", {1}, result), host::kAcpiError);
    EXPECT_EQ(result, 7u);
    EXPECT_EQ(spinning.firmware->failure(), "");
    spinning.ec.setReg(0x10, 0x05);
    ASSERT_EQ(call(spinning, "GBMD", {}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 0x05u);
}

TEST(FirmwareClasses, NamesAMethodWaitsOnAreThoseItStoresIntoBeforeALoopReadsThem) {
    struct Row {
        const char *what;
        const char *body;
        std::vector<std::string> waited;
    };
    const Row rows[] = {
        {"a wait for idle, a command, a wait for it",
         "{\n    Store (One, Local0)\n    While (LNotEqual (Local0, Zero))\n    {\n        Store (XFC1, Local0)\n"
         "        Sleep (0x32)\n    }\n\n    Store (Arg2, XFC2) /* External reference */\n"
         "    Store (Arg1, XFC1) /* \\_SB_.PCI0.LPCB.H_EC.XFC1 */\n    Store (One, Local0)\n"
         "    While (LNotEqual (Local0, Zero))\n    {\n        Store (XFC1, Local0)\n        Sleep (0x32)\n    }\n"
         "    Return (XFC2)\n}\n",
         {"XFC1"}},
        {"the condition reads the byte itself, by its full name",
         "{\n    Store (Arg0, \\_SB_.EC0_.CMDB)\n    While (LNotEqual (\\_SB_.EC0_.CMDB, Zero))\n    {\n        Stall (0x0A)\n    }\n}\n",
         {"\\_SB_.EC0_.CMDB"}},
        {"a loop that only counts", "{\n    Store (Zero, Local0)\n    While (LLess (Local0, 0x05))\n    {\n        Increment (Local0)\n    }\n}\n",
         {}},
        {"a byte read in a loop but never written",
         "{\n    While (LEqual (STAT, Zero))\n    {\n        Sleep (One)\n    }\n    Store (STAT, Local0)\n}\n", {}},
        {"names in strings and comments are none",
         "{\n    Store (\"BUSY\", Local1) /* BUSY */\n    While (LEqual (Local1, \"BUSY\"))\n    {\n        Sleep (One)\n    }\n}\n",
         {}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(sim::namesWaitedOn(row.body), row.waited) << row.what;
}

// A newer acpiexec prints ASL 2.0, in which no Store and no LNotEqual would be found.
TEST(FirmwareClasses, WaitLoopReaderRefusesAsl20) {
    const char *body = "{\n    XFC1 = 0x03 /* Store */\n    While ((XFC1 != Zero))\n    {\n        Sleep (0x32)\n    }\n}\n";
    try {
        sim::namesWaitedOn(body);
        ADD_FAILURE() << "read ASL 2.0 as if it held no wait";
    } catch (const sim::FirmwareError &error) {
        EXPECT_STREQ(error.what(), "the disassembly is not in ASL 1.0, which the harness reads for wait loops: "
                                   "\"XFC1 = 0x03\"");
    }
}

} // namespace
