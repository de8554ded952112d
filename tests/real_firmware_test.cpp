// The harness that runs a real notebook's ACPI tables under acpiexec against the EC model.
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/firmware/EmbeddedController.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <host/Contexts.h>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using realfw::kFirmwareDir;
using realfw::kIdeapad330;
using realfw::kZ580;

struct Harness {
    sim::EmbeddedController ec;
    std::unique_ptr<sim::AcpiExecFirmware> firmware;
};

// One acpiexec per dump for the whole test program: starting one costs a few hundred
// milliseconds. Tests leave the state they change as they found it, or do not rely on it.
std::map<std::string, std::unique_ptr<Harness>> &harnesses() {
    static std::map<std::string, std::unique_ptr<Harness>> all;
    return all;
}

class HarnessCleanup : public testing::Environment {
public:
    void TearDown() override { harnesses().clear(); }
};
const testing::Environment *const kCleanup = testing::AddGlobalTestEnvironment(new HarnessCleanup);

class RealFirmwareTest : public testing::Test {
protected:
    void open(const std::string &dump) {
        auto &slot = harnesses()[dump];
        if (!slot) {
            slot = std::make_unique<Harness>();
            slot->firmware = std::make_unique<sim::AcpiExecFirmware>(kFirmwareDir / dump, slot->ec);
        }
        harness_ = slot.get();
    }

    sim::EmbeddedController &ec() { return harness_->ec; }
    sim::AcpiExecFirmware &firmware() { return *harness_->firmware; }

    int call(const std::string &method, std::vector<uint64_t> args, uint64_t &result) {
        std::vector<host::AcpiArgument> arguments;
        for (uint64_t value : args)
            arguments.push_back({value, 8});
        return firmware().evaluate(method, arguments, result);
    }
    uint64_t callOk(const std::string &method, std::vector<uint64_t> args = {}) {
        uint64_t result = ~uint64_t{0};
        EXPECT_EQ(call(method, std::move(args), result), host::kAcpiSuccess) << method;
        return result;
    }
    // The driver's handshake, with the EC model answering at once.
    uint64_t ecRead(uint8_t reg) {
        callOk("VPCW", {1, reg});
        EXPECT_EQ(callOk("VPCR", {1}), 0u);
        return callOk("VPCR", {0});
    }
    void ecWrite(uint8_t reg, uint8_t value) {
        callOk("VPCW", {0, value});
        callOk("VPCW", {1, reg});
        EXPECT_EQ(callOk("VPCR", {1}), 0u);
    }

private:
    Harness *harness_ = nullptr;
};

class RealFirmware : public RealFirmwareTest, public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override { open(GetParam()); }
};

TEST_P(RealFirmware, FindsTheVpcDeviceByItsHardwareId) {
    EXPECT_EQ(firmware().devicePath(), "\\_SB.PCI0.LPCB.EC0.VPC0");
}

TEST_P(RealFirmware, AnswersWhichMethodsTheDeviceHas) {
    for (const char *present : {"VPCR", "VPCW", "GBMD", "SBMC", "SALS", "_CFG"})
        EXPECT_TRUE(firmware().hasObject(present)) << present;
    for (const char *absent : {"SWFD", "SBTD", "SBCM", "SFCM", "GNBM", "CFG"}) {
        EXPECT_FALSE(firmware().hasObject(absent)) << absent;
        uint64_t result = 0;
        EXPECT_EQ(call(absent, {}, result), host::kAcpiNotFound) << absent;
    }
    auto methods = firmware().presentMethods();
    EXPECT_NE(std::find(methods.begin(), methods.end(), "VPCR"), methods.end());
}

TEST_P(RealFirmware, EcReadThroughTheNotebooksVpcMethodsReachesTheModel) {
    ec().setReg(27, 0x5a);
    size_t before = ec().transactions().size();
    EXPECT_EQ(ecRead(27), 0x5au);
    ASSERT_EQ(ec().transactions().size(), before + 1);
    EXPECT_EQ(describe(ec().transactions().back()), "read 27 0x5a");
}

TEST_P(RealFirmware, EcWriteThroughTheNotebooksVpcMethodsReachesTheModel) {
    ecWrite(23, 1);
    EXPECT_EQ(describe(ec().transactions().back()), "write 23 0x1");
    EXPECT_EQ(ec().reg(23), 1);
    EXPECT_EQ(ecRead(22), 1u);
    ecWrite(23, 0);
    EXPECT_EQ(ecRead(22), 0u);
    EXPECT_TRUE(ec().faults().empty()) << ec().faults().front();
}

TEST_P(RealFirmware, HotkeyModeThroughTheNotebooksSals) {
    EXPECT_EQ(callOk("SALS", {14}), 0u);
    EXPECT_EQ(callOk("SALS", {15}), 0u);
}

TEST_P(RealFirmware, CfgRunsForItsEffect) { callOk("_CFG"); }

// Both notebooks' DBSL returns a package of brightness levels.
TEST_P(RealFirmware, ResultThatIsNoIntegerFailsTheIntegerEvaluation) {
    uint64_t result = 7;
    EXPECT_EQ(call("DBSL", {}, result), host::kAcpiNotAnInteger);
    EXPECT_EQ(result, 7u);
}

// The EC model's registers are the EC memory that the notebook's AML reads and writes.
TEST_F(RealFirmwareTest, Ideapad330GbmdConservationBitFollowsSbmc) {
    open(kIdeapad330);
    uint64_t mode = 0, ignored = 0;
    // Its SBMC sets a flag in the EC memory (register 10, bit 4) that its GBMD reads back.
    for (auto [command, on] : {std::pair{3u, true}, {5u, false}, {3u, true}}) {
        ASSERT_EQ(firmware().evaluate("SBMC", {{command, 8}}, ignored), host::kAcpiSuccess) << command;
        EXPECT_EQ(ec().reg(10) & 0x10, on ? 0x10 : 0) << "SBMC(" << command << ")";
        ASSERT_EQ(firmware().evaluate("GBMD", {}, mode), host::kAcpiSuccess);
        EXPECT_EQ(mode & 0x20, on ? 0x20u : 0u) << "GBMD after SBMC(" << command << ")";
    }
    // The model's own change shows in GBMD too.
    ec().setReg(10, 0);
    ASSERT_EQ(firmware().evaluate("GBMD", {}, mode), host::kAcpiSuccess);
    EXPECT_EQ(mode & 0x20, 0u);
}

// More changed registers than one debugger command line carries.
TEST_F(RealFirmwareTest, EveryRegisterTheModelChangedReachesTheAml) {
    open(kZ580);
    std::array<uint8_t, 256> saved;
    for (unsigned r = 0; r < 256; ++r) {
        saved[r] = ec().reg(static_cast<uint8_t>(r));
        ec().setReg(static_cast<uint8_t>(r), static_cast<uint8_t>(r ^ 0x5a));
    }
    // Its GBMD is 0x10000000 | register 0x62 << 8 | register 0x61.
    EXPECT_EQ(callOk("GBMD"), 0x10000000u | (0x62u ^ 0x5a) << 8 | (0x61u ^ 0x5a));
    for (unsigned r = 0; r < 256; ++r)
        ec().setReg(static_cast<uint8_t>(r), saved[r]);
    callOk("GBMD");
}

TEST_F(RealFirmwareTest, Z580SbmcCommandReachesTheEcAndGbmdReadsTheEcsAnswer) {
    open(kZ580);
    uint64_t mode = 0, ignored = 0;
    // Its SBMC writes the command into EC register 0x60 and returns no value, which an
    // integer evaluation reports as a failure; the EC firmware answers in 0x61, read by GBMD.
    EXPECT_EQ(firmware().evaluate("SBMC", {{3, 8}}, ignored), host::kAcpiNotAnInteger);
    EXPECT_EQ(ec().reg(0x60), 3);
    ec().setReg(0x61, 0x20);
    ASSERT_EQ(firmware().evaluate("GBMD", {}, mode), host::kAcpiSuccess);
    EXPECT_EQ(mode & 0x20, 0x20u);
    EXPECT_EQ(firmware().evaluate("SBMC", {{5, 8}}, ignored), host::kAcpiNotAnInteger);
    EXPECT_EQ(ec().reg(0x60), 5);
    ec().setReg(0x61, 0);
    ASSERT_EQ(firmware().evaluate("GBMD", {}, mode), host::kAcpiSuccess);
    EXPECT_EQ(mode & 0x20, 0u);
}

// Its SBMC waits with Sleep (30): notebook time on the virtual clock, none for its GBMD.
TEST_F(RealFirmwareTest, AmlSleepMovesTheVirtualClock) {
    open(kZ580);
    uint64_t ignored = 0, start = host::nowMicros();
    firmware().evaluate("SBMC", {{3, 8}}, ignored);
    EXPECT_EQ(host::nowMicros() - start, 30000u);
    firmware().evaluate("GBMD", {}, ignored);
    EXPECT_EQ(host::nowMicros() - start, 30000u);
    firmware().evaluate("SBMC", {{5, 8}}, ignored);
}

// Its SBMC hands the command to the EC through MALW (a method of the EC device): data into
// XFC2, the command into XFC1 (memory of its own, no EC register), then it polls XFC1 every
// 50 ms until it reads 0, which the EC's firmware does at the first poll, while MALW runs.
TEST_F(RealFirmwareTest, EcAnswersTheCommandThatTheAmlPollsForWhileTheMethodRuns) {
    open(realfw::kIdeapad330S);
    uint64_t result = 0, start = host::nowMicros();
    ASSERT_EQ(call("SBMC", {3}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 3u);
    // MALW's wait for an idle EC sleeps once before it reads; its wait for the answer reads the
    // command, sleeps, and reads 0 after one more sleep.
    EXPECT_EQ(host::nowMicros() - start, 150000u);
    ASSERT_EQ(call("SBMC", {5}, result), host::kAcpiSuccess);
    EXPECT_EQ(result, 5u);
}

// What _INI and _REG write into EC memory at load (OS flags) is the model's state from then on.
// Their _REG writes the flags from the OSYS that _INI set from _OSI: on a Mac the 330 finds no
// OSYS it knows and writes none (its Local0 is left unset), and the Z580 writes its Windows 7
// flag (FVIS, 0x40) as 0, which its memory held: the model's register stays as it was.
TEST(RealFirmwareStart, TablesInitialisationWritesReachTheModel) {
    struct Row {
        std::string dump;
        sim::OsiAnswers osi;
        uint8_t reg, value;
    };
    const Row rows[] = {
        {kIdeapad330, sim::OsiAnswers::Windows, 0xa3, 0x06},
        {kIdeapad330, sim::OsiAnswers::MacOs, 0xa3, 0x5a},
        {kZ580, sim::OsiAnswers::Windows, 0x41, 0x40},
        {kZ580, sim::OsiAnswers::MacOs, 0x41, 0x5a},
    };
    for (const Row &row : rows) {
        sim::EmbeddedController ec;
        ec.setReg(row.reg, 0x5a); // not what either writes
        sim::AcpiExecFirmware firmware(kFirmwareDir / row.dump, ec, row.osi);
        EXPECT_EQ(ec.reg(row.reg), row.value) << row.dump << " with " << sim::osiAnswersName(row.osi) << "'s answers";
    }
}

// A table with a valid header around the given AML.
std::string amlTable(const std::string &signature, const std::string &aml) {
    std::string table = signature;
    uint32_t length = static_cast<uint32_t>(36 + aml.size());
    for (int i = 0; i < 4; ++i)
        table += static_cast<char>(length >> (8 * i));
    table += std::string("\x02\x00", 2) + "MARVANEMPTY   " + std::string("\x01\x00\x00\x00", 4) + "INTL" +
             std::string("\x01\x00\x00\x00", 4) + aml;
    uint8_t sum = 0;
    for (char c : table)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    table[9] = static_cast<char>(-sum);
    return table;
}

void writeFile(const std::filesystem::path &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct BadInput {
    const char *name;
    // Makes the input in the folder and returns its path.
    std::function<std::filesystem::path(const std::filesystem::path &)> make;
    const char *message;
};

TEST(RealFirmwareInput, BadInputIsAClearError) {
    const std::string nameXxxx = std::string("\x08XXXX\x00", 6);
    const BadInput cases[] = {
        {"missing file", [](const auto &dir) { return dir / "absent.acpidump"; }, "no such file or folder"},
        {"text that is no dump",
         [](const auto &dir) {
             writeFile(dir / "notes.txt", "hello, these are no tables\n");
             return dir / "notes.txt";
         },
         "not an acpidump text"},
        {"folder without a DSDT",
         [&](const auto &dir) {
             writeFile(dir / "ssdt1.dat", amlTable("SSDT", nameXxxx));
             return dir;
         },
         "no DSDT table"},
        {"truncated table",
         [&](const auto &dir) {
             writeFile(dir / "dsdt.dat", amlTable("DSDT", nameXxxx).substr(0, 38));
             return dir;
         },
         "the header gives 42 bytes, the file has 38"},
        {"damaged table",
         [&](const auto &dir) {
             std::string table = amlTable("DSDT", nameXxxx);
             table[37] = 'Y';
             writeFile(dir / "dsdt.dat", table);
             return dir;
         },
         "checksum mismatch"},
        {"tables without a VPC device",
         [&](const auto &dir) {
             writeFile(dir / "dsdt.dat", amlTable("DSDT", nameXxxx));
             return dir;
         },
         "no VPC device (_HID \"VPC2004\")"},
    };
    for (const BadInput &row : cases) {
        sim::TempFolder folder;
        std::filesystem::path input = row.make(folder.path());
        sim::EmbeddedController ec;
        try {
            sim::AcpiExecFirmware firmware(input, ec);
            ADD_FAILURE() << row.name << ": loaded";
        } catch (const sim::FirmwareError &error) {
            EXPECT_NE(std::string(error.what()).find(row.message), std::string::npos)
                << row.name << ": " << error.what();
        }
    }
}

TEST(RealFirmwareInput, DamagedDumpIsAClearError) {
    std::string dump = readText(kFirmwareDir / kZ580);
    size_t row = dump.find("    0100: ", dump.find("DSDT @"));
    size_t lineOfDsdt = static_cast<size_t>(std::count(dump.begin(), dump.begin() + dump.find("DSDT @"), '\n')) + 1;
    ASSERT_NE(row, std::string::npos);
    dump[row + 10] = dump[row + 10] == '0' ? '1' : '0';
    sim::TempFolder folder;
    writeFile(folder.path() / "damaged.acpidump", dump);
    sim::EmbeddedController ec;
    try {
        sim::AcpiExecFirmware firmware(folder.path() / "damaged.acpidump", ec);
        ADD_FAILURE() << "a damaged DSDT loaded";
    } catch (const sim::FirmwareError &error) {
        EXPECT_NE(std::string(error.what()).find("damaged.acpidump:" + std::to_string(lineOfDsdt) +
                                                 ": the table DSDT: checksum mismatch"),
                  std::string::npos)
            << error.what();
    }
}

TEST(RealFirmwareInput, MissingToolNamesThePackage) {
    sim::TempFolder empty;
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path().c_str(), 1);
    sim::EmbeddedController ec;
    try {
        sim::AcpiExecFirmware firmware(kFirmwareDir / kZ580, ec);
        ADD_FAILURE() << "ran without acpiexec";
    } catch (const sim::FirmwareError &error) {
        // iasl, which compiles the harness's _OSI table, is the first of the package's tools it runs.
        EXPECT_STREQ(error.what(), "iasl not found on PATH; install the acpica-tools package");
    }
    setenv("PATH", path.c_str(), 1);
}

// A program of that name that is no interpreter is refused for what it does, not for its
// release (tests/interpreter_check_test.cpp checks the releases).
TEST(RealFirmwareInput, AnAcpiexecThatIsNoInterpreterIsRefusedForWhatItDoes) {
    sim::TempFolder tools;
    std::filesystem::path fake = tools.path() / "acpiexec";
    std::ofstream(fake) << "#!/bin/sh\necho 'AML Execution/Debug Utility version 20230628'\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (tools.path().string() + ":" + path).c_str(), 1);
    sim::EmbeddedController ec;
    try {
        sim::AcpiExecFirmware firmware(kFirmwareDir / kZ580, ec);
        ADD_FAILURE() << "ran on it";
    } catch (const sim::FirmwareError &error) {
        EXPECT_EQ(std::string(error.what()).rfind(fake.string() + " (ACPICA of no release it names) broke down while the harness "
                                                  "checked it: acpiexec ended unexpectedly: it exited with status 0",
                                                  0),
                  0u)
            << error.what();
    }
    setenv("PATH", path.c_str(), 1);
}

// The processes whose parent is this test program.
std::set<pid_t> childProcesses() {
    std::set<pid_t> children;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        char state;
        pid_t parent;
        if (fields >> state >> parent && parent == getpid())
            children.insert(static_cast<pid_t>(std::stol(entry.path().filename().string())));
    }
    return children;
}

TEST(RealFirmwareBreakdown, DeadInterpreterFailsEveryEvaluationAndSaysWhy) {
    std::set<pid_t> before = childProcesses();
    sim::EmbeddedController ec;
    sim::AcpiExecFirmware firmware(kFirmwareDir / kZ580, ec);
    // Its own interpreter, and the one started for its twin, which works in a folder of its own.
    std::set<pid_t> ours;
    for (pid_t child : childProcesses())
        if (!before.count(child) &&
            std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/cwd").filename().string().rfind(
                "twin-", 0) != 0)
            ours.insert(child);
    ASSERT_EQ(ours.size(), 1u);
    kill(*ours.begin(), SIGKILL);

    uint64_t result = 0;
    EXPECT_EQ(firmware.evaluate("GBMD", {}, result), host::kAcpiError);
    EXPECT_NE(firmware.failure().find("acpiexec"), std::string::npos) << firmware.failure();
    EXPECT_EQ(firmware.evaluate("VPCR", {{1, 8}}, result), host::kAcpiError);
    EXPECT_TRUE(firmware.hasObject("VPCR"));
}

// A child that keeps printing is always ready to be read: its limit holds all the same, and
// what is kept of its output is bounded.
TEST(RealFirmwareBreakdown, ChildThatKeepsPrintingIsStopped) {
    const std::string yes = sim::findTool("yes", "coreutils").string();
    struct Row {
        const char *what;
        std::chrono::milliseconds limit;
        const char *message;
    };
    const Row rows[] = {
        {"no time left", std::chrono::milliseconds(0), "yes gave no answer within 0 ms"},
        {"time enough to print far more than any answer", std::chrono::minutes(10),
         "yes printed more than 16 MiB without finishing its answer"},
    };
    for (const Row &row : rows) {
        sim::ChildProcess child({yes, "a line that never ends the answer"});
        try {
            child.readUntil([](const std::string &) { return false; }, row.limit);
            ADD_FAILURE() << row.what << ": read to the end";
        } catch (const sim::FirmwareError &error) {
            EXPECT_EQ(std::string(error.what()).rfind(row.message, 0), 0u) << row.what << ": " << error.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmware, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return realfw::shortName(info.param); });

} // namespace
