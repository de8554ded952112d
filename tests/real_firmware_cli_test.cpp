// marvane-sim on a notebook's own tables: `inspect DUMP`, runs with `--firmware DUMP`, and the
// profile's EC status commands that such runs need.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/process/AslCompiler.h"
#include "sim/process/TempFolder.h"
#include "sim/profiles/Profile.h"
#include "sim/scenario/Runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using realfw::kIdeapad330;
using realfw::kZ580;

std::string dumpPath(const std::string &dump) { return (realfw::kFirmwareDir / dump).string(); }

bool contains(const std::vector<std::string> &lines, const std::string &line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class RealFirmwareCommand : public testing::TestWithParam<std::string> {
protected:
    bool z580() const { return GetParam() == kZ580; }
};

TEST_P(RealFirmwareCommand, InspectPrintsTheReport) {
    SimulatorRun run = simulate({"inspect", dumpPath(GetParam())});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind("VPC device: \\_SB.PCI0.LPCB.EC0.VPC0\nmethods present: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\nnotebook series: 0, the default (no GNBM)\nboot: "), std::string::npos) << run.out;
}

// The battery key twice: GBMD's bit 5 follows the notebook's own SBMC, on the Z580 by the
// profile's EC status commands.
TEST_P(RealFirmwareCommand, FirmwareRunTakesTheNotebooksOwnMethods) {
    std::string profile = z580() ? realfw::kZ580Profile : "series0";
    SimulatorRun run = simulate({"--firmware", dumpPath(GetParam()), "--profile", profile, "--pref",
                                 "DualFunctionKeysConfig=2", "-"},
                                "press radio\npress conservation\npress conservation\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = untimed(run.out);
    EXPECT_TRUE(contains(lines, "sim firmware " + dumpPath(GetParam()) +
                                    ": VPC device \\_SB.PCI0.LPCB.EC0.VPC0, its methods in place of the profile's"))
        << run.out;
    EXPECT_FALSE(contains(lines, "log Marvane: Notebook model is Lenovo Series Gxxx/Zxxx.")) << "no GNBM";
    for (const char *line : {"log Marvane: Bluetooth device Off (0x0)", "log Marvane: WiFi device Off (0x0)",
                             "log Marvane: Hotkey mode Disabled (0x0)"})
        EXPECT_TRUE(contains(lines, line)) << line << "\n" << run.out;
    std::string on = z580() ? "0x10000020" : "0x10040020";
    EXPECT_TRUE(contains(lines, "log Marvane: Current battery conservation mode State Enabled (Status " + on +
                                    "), State found Enabled"))
        << run.out;
}

// On the Z580 as its owner's boot loader answers _OSI, as Windows: only then do its brightness
// queries notify the panel (and _Q90 notify more than the VPC device).
TEST_P(RealFirmwareCommand, KeysRunTheNotebooksOwnQueries) {
    SimulatorRun run = simulate({"--firmware", dumpPath(GetParam()), "--osi", z580() ? "windows" : "darwin", "-"},
                                "press radio\npress brightness-up\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = untimed(run.out);
    std::string ec = "\\_SB.PCI0.LPCB.EC0.";
    EXPECT_TRUE(contains(lines, z580() ? "sim radio runs " + ec + "_Q41 (DSDT IVB-CPT): 0x80 to the VPC device"
                                       : "sim radio runs " + ec + "_Q44 (DSDT CB-01): 0x80 to the VPC device"))
        << run.out;
    // The brightness key goes to the panel's display output, which the driver hears.
    EXPECT_TRUE(contains(lines, z580() ? "sim brightness-up runs " + ec + "_Q70 (DSDT IVB-CPT): 0x86 to \\_SB.PCI0.GFX0.DD02"
                                       : "sim brightness-up runs " + ec + "_Q12 (DSDT CB-01): 0x86 to "
                                         "\\_SB.PCI0.GFX0.DD1F, 0x80 to the VPC device"))
        << run.out;
    EXPECT_TRUE(contains(lines, "key 77 down")) << run.out;
    EXPECT_TRUE(contains(lines, "sim still modelled: the registry and display, the OS's brightness handling, the EC "
                                "registers that the AML never reaches (the profile's), and AC power at start (the "
                                "EC's own firmware sets the bit that the adapter's _PSR reads)"))
        << run.out;
}

TEST(RealFirmwareCommandJson, InspectGivesTheVerdictAsJson) {
    // Its brightness keys work only where _OSI answers as Windows.
    SimulatorRun run = simulate({"inspect", dumpPath(kZ580), "--format", "json", "--osi", "windows"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"report\":[\"VPC device: ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("{\"feature\":\"radio key\",\"outcome\":\"works\",\"why\":\"\"}"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"feature\":\"brightness up\",\"outcome\":\"works\",\"why\":\"\"}"), std::string::npos)
        << run.out;

    SimulatorRun bad = simulate({"inspect", dumpPath(kZ580), "--format", "jsonl"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("inspect --format takes text or json"), std::string::npos) << bad.err;
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealFirmwareCommand, testing::Values(kIdeapad330, kZ580),
                         [](const auto &info) { return realfw::shortName(info.param); });

// Every real notebook the project has, as its owner would try it: inspect, then a boot, the
// radio key and the diagnostic dump on its own tables. The only failures are those of methods
// whose AML returns no value, which inspect names.
class EveryRealNotebook : public testing::TestWithParam<std::string> {};

TEST_P(EveryRealNotebook, InspectsBootsAndAnswersTheRadioKeyAndTheDump) {
    SimulatorRun inspect = simulate({"inspect", dumpPath(GetParam())});
    ASSERT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_EQ(inspect.err, "");
    EXPECT_NE(inspect.out.find("\nverdict:\n  WiFi at boot"), std::string::npos) << inspect.out;
    const std::map<std::string, std::string> failureOf{
        {"SBMC", "log Marvane: Failed to enable battery conservation mode"},
        {"SALS", "log Marvane: Failed to Toggle Hotkey mode"},
    };
    std::set<std::string> explained;
    for (const auto &[method, line] : failureOf)
        if (inspect.out.find("\n" + method + " returns no value: ") != std::string::npos)
            explained.insert(line);

    SimulatorRun run = simulate({"--firmware", dumpPath(GetParam()), "-"}, "load\npress radio\ndump\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = untimed(run.out);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.rfind("log Marvane: WiFi status ", 0) == 0; }))
        << "the dump ran\n" << run.out;
    for (const char *line : {"log Marvane: Bluetooth device Off (0x0)", "log Marvane: WiFi device Off (0x0)"})
        EXPECT_TRUE(contains(lines, line)) << line << "\n" << run.out;
    // The adapter's _PSR, which the driver reads at start, aborts under the interpreter (the Yoga's).
    bool psrAborts = inspect.out.find("._PSR aborts with ") != std::string::npos;
    const std::string powerSourceFailure = "log Marvane: Failed to read the power source from ";
    for (const std::string &line : lines) {
        bool trouble = line.find("Timeout") != std::string::npos || line.find("Failed") != std::string::npos;
        bool psr = psrAborts && line.rfind(powerSourceFailure, 0) == 0;
        EXPECT_TRUE(!trouble || explained.count(line) || psr) << line << "\n" << inspect.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Dumps, EveryRealNotebook, testing::ValuesIn(realfw::kAllDumps),
                         [](const auto &info) { return realfw::shortName(info.param); });

// The 330S's SBMC waits twice for its EC, sleeping 50 ms a poll, three polls in all: notebook
// time in the transcript.
TEST(RealFirmwareTranscript, AmlSleepsAppearInTheTimes) {
    SimulatorRun run = simulate({"--firmware", dumpPath(realfw::kIdeapad330S), "-"}, "load\n");
    ASSERT_EQ(run.status, 0) << run.err;
    auto timeOf = [&](const std::string &text) {
        size_t at = run.out.find(" log Marvane: " + text + "\n");
        EXPECT_NE(at, std::string::npos) << text << "\n" << run.out;
        size_t start = at == std::string::npos ? 0 : run.out.rfind('\n', at) + 1;
        return std::stod(run.out.substr(start, at - start));
    };
    double asked = timeOf("Lenovo Toggle for Battery conservation mode...");
    double done = timeOf("Battery conservation mode Disabled");
    EXPECT_NEAR(done - asked, 0.15, 1e-9) << run.out;
}

TEST(RealFirmwareCommandInput, BadDumpsExitWith2AndSaySo) {
    sim::TempFolder folder;
    std::string notes = (folder.path() / "notes.txt").string();
    std::ofstream(notes) << "not a dump\n";
    std::string absent = (folder.path() / "absent.acpidump").string();
    struct Row {
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {{"inspect", notes}, "marvane-sim: " + notes + ": not an acpidump text (no tables found)\n"},
        {{"inspect", absent}, "marvane-sim: " + absent + ": no such file or folder\n"},
        {{"dump", "--firmware", notes}, "marvane-sim: " + notes + ": not an acpidump text (no tables found)\n"},
        {{"dump", "--firmware", absent}, "marvane-sim: " + absent + ": no such file or folder\n"},
        {{"inspect", "/dev/zero"}, "marvane-sim: /dev/zero: not a regular file or folder\n"},
    };
    for (const Row &row : rows) {
        SimulatorRun run = simulate(row.args);
        EXPECT_EQ(run.status, 2) << row.message;
        EXPECT_EQ(run.err, row.message);
        EXPECT_EQ(run.out, "") << row.message;
    }
}

// A hostile environment: each is exit status 2 with a message, and no temporary folder stays.
TEST(RealFirmwareCommandInput, HostileFoldersExitWith2AndLeaveNoTemporaryFolder) {
    sim::TempFolder tables, temporary;
    std::filesystem::create_directory_symlink("loop", tables.path() / "loop");
    std::filesystem::create_directory(tables.path() / "nested");
    std::filesystem::create_directory_symlink("../nested", tables.path() / "nested" / "up");
    std::string z580 = dumpPath(kZ580);
    struct Row {
        const char *name;
        std::string dump;
        std::string tmpdir;
        std::string message;
    };
    const Row rows[] = {
        {"a symbolic-link loop in the folder", tables.path().string(), temporary.path().string(),
         (tables.path() / "loop").string() + ": cannot be read: Too many levels of symbolic links"},
        {"the dump a symbolic-link loop", (tables.path() / "loop").string(), temporary.path().string(),
         (tables.path() / "loop").string() + ": cannot be read: Too many levels of symbolic links"},
        {"TMPDIR nowhere", z580, "/nonexistent/marvane", "cannot create a temporary folder"},
        {"TMPDIR a file", z580, z580, "cannot create a temporary folder"},
    };
    const char *saved = std::getenv("TMPDIR");
    std::string savedValue = saved ? saved : "";
    for (const Row &row : rows) {
        setenv("TMPDIR", row.tmpdir.c_str(), 1);
        SimulatorRun run = simulate({"inspect", row.dump});
        saved ? setenv("TMPDIR", savedValue.c_str(), 1) : unsetenv("TMPDIR");
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_NE(run.err.find(row.message), std::string::npos) << row.name << ": " << run.err;
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << row.name;
    }
}

TEST(RealFirmwareCommandInput, InspectTakesOneDumpAndNoOptions) {
    const std::vector<std::string> rows[] = {
        {"inspect"},
        {"inspect", "a.acpidump", "b.acpidump"},
        {"inspect", "a.acpidump", "--trace", "ec"},
        {"--firmware"},
    };
    for (const auto &args : rows) {
        SimulatorRun run = simulate(args);
        EXPECT_EQ(run.status, 2) << args.back();
        EXPECT_NE(run.err.find("usage: marvane-sim"), std::string::npos) << args.back() << ": " << run.err;
    }
}

// An output that takes no more than its first `room` bytes, as a disk that fills up.
class FillingOutput : public std::streambuf {
public:
    explicit FillingOutput(size_t room) : room_(room) {}

protected:
    int overflow(int c) override {
        if (c == traits_type::eof())
            return 0;
        if (room_ == 0)
            return traits_type::eof();
        --room_;
        return c;
    }

private:
    size_t room_;
};

// The patch's folder is written only once its description is out, so a full output leaves no
// folder that nobody was told of; one that fills at the last line says that the folder is whole.
TEST(PatchCommandOutput, AnOutputThatRefusesSaysWhatWasWritten) {
    sim::TempFolder folder;
    // A notebook with a query left to patch: its adapter hears a code the driver does not.
    const std::filesystem::path tables = folder.path() / "tables";
    std::filesystem::create_directory(tables);
    std::ifstream source(realfw::kFirmwareDir / "classes" / "patch-adapter-unheard.asl");
    sim::compileAsl(std::string(std::istreambuf_iterator<char>(source), {}), tables, "dsdt");
    const std::string dump = tables.string();
    const std::string patch = (folder.path() / "patch").string();
    SimulatorRun whole = simulate({"patch", dump, "-o", patch});
    ASSERT_EQ(whole.status, 0) << whole.err;
    std::filesystem::remove_all(patch);
    struct Row {
        const char *name;
        size_t room;
        std::string message;
        bool written;
    };
    const Row rows[] = {
        {"full from the start", 0, "nothing was written to " + patch, false},
        {"full at the last line", whole.out.rfind("wrote "),
         "the patch is in " + patch + "; only the line that lists its files is missing", true},
    };
    for (const Row &row : rows) {
        FillingOutput filling(row.room);
        std::ostream out(&filling);
        std::istringstream in;
        std::ostringstream err;
        EXPECT_EQ(sim::runCommandLine({"patch", dump, "-o", patch}, in, out, err), 2) << row.name;
        EXPECT_EQ(err.str(), "marvane-sim: the standard output could not be written: " + row.message + "\n") << row.name;
        EXPECT_EQ(std::filesystem::exists(patch + "/README.md"), row.written) << row.name;
        std::filesystem::remove_all(patch);
    }
}

TEST(ProfileStatusCommands, ReachTheEcModel) {
    sim::Profile profile = sim::parseProfile("[ec]\nstatus-commands = [\n"
                                             "  { register = 0x60, command = 3, status = 0x61, set = 0x20 },\n"
                                             "  { register = 0x60, command = 5, status = 0x61, clear = 0x20 },\n]\n",
                                             "p.toml");
    ASSERT_EQ(profile.statusCommands.size(), 2u);
    std::ostringstream out, err;
    sim::Transcript transcript(out, sim::TranscriptFormat::Text);
    sim::Runner runner({profile, {}, false, false}, transcript, err);
    sim::EmbeddedController &ec = runner.notebook().ec;
    ec.change(0x60, 3);
    EXPECT_EQ(ec.reg(0x61), 0x20);
    ec.change(0x60, 5);
    EXPECT_EQ(ec.reg(0x61), 0);
}

} // namespace
