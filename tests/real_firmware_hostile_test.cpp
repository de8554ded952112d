// A notebook's own tables given by a careless or a hostile user: every mistake is told in the
// user's terms (the dump and its line, the file, the full disk), firmware that answers what the
// kernel refuses fails as on a Mac, and a run on tables whose interpreter died stops at once.
#include "ScopedVariable.h"
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/acpica/FirmwareError.h"
#include "sim/firmware/EmbeddedController.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <host/AcpiFirmware.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::filesystem::path kClasses = MARVANE_TESTS_DIR "/firmware/classes";
const std::string kZ580 = (realfw::kFirmwareDir / realfw::kZ580).string();

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeText(const std::filesystem::path &file, const std::string &text) {
    std::ofstream(file, std::ios::binary) << text;
}

// A folder of tables compiled from one class of firmware, as an owner's SysReport/ACPI.
std::filesystem::path compiledClass(const std::string &name, const std::filesystem::path &folder) {
    std::filesystem::path tables = folder / name;
    std::filesystem::create_directory(tables);
    sim::compileAsl(readText(kClasses / (name + ".asl")), tables, name);
    return tables;
}

// A file that says it holds `size` bytes and holds none on disk.
void writeSparse(const std::filesystem::path &file, const std::string &start, uintmax_t size) {
    writeText(file, start);
    std::filesystem::resize_file(file, size);
}

// The 1-based line at which `text` holds `what` at the start of a line.
size_t lineOf(const std::string &text, const std::string &what, size_t from = 0) {
    size_t at = text.find("\n" + what, from);
    return static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at) + 1, '\n')) + 1;
}

TEST(HostileFirmwareInput, EachMistakeNamesTheUsersFileAndLine) {
    sim::TempFolder inputs, temporary;
    const std::filesystem::path dir = inputs.path();
    const std::string z580 = readText(kZ580);
    const size_t dsdtAt = z580.find("DSDT @ ");
    const size_t dsdtLine = lineOf(z580, "DSDT @ ");
    const size_t dsdtEnd = z580.find("\n\n", dsdtAt) + 2;
    const std::string dsdtText = z580.substr(dsdtAt, dsdtEnd - dsdtAt);

    // Cut in the middle of the DSDT, after a whole row.
    writeText(dir / "cut.acpidump", z580.substr(0, z580.find('\n', z580.find("    0400: ", dsdtAt)) + 1));
    writeText(dir / "two-dsdts.acpidump", z580 + "\n" + dsdtText);
    const size_t secondLine = lineOf(z580 + "\n" + dsdtText, "DSDT @ ", dsdtEnd);
    // The second DSDT's header line edited, so that it would pass for an SSDT.
    writeText(dir / "dsdt-as-ssdt.acpidump", z580 + "\n" + "S" + dsdtText.substr(1));
    writeText(dir / "no-dsdt.acpidump", z580.substr(0, dsdtAt) + z580.substr(dsdtEnd));
    writeSparse(dir / "huge.acpidump", "", uintmax_t{30} << 30);
    std::filesystem::create_directory(dir / "huge-table");
    writeSparse(dir / "huge-table" / "DSDT.aml", "DSDT", uintmax_t{30} << 30);
    std::filesystem::create_directory(dir / "unreadable-table");
    std::filesystem::create_symlink("/proc/self/mem", dir / "unreadable-table" / "DSDT.aml");
    std::filesystem::path twoTables = compiledClass("narrow-integers", dir);
    std::filesystem::copy_file(twoTables / "narrow-integers.aml", twoTables / "copy.aml");
    writeSparse(dir / "huge.toml", "", uintmax_t{30} << 30);

    struct Row {
        const char *name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string prefix = "marvane-sim: " + dir.string() + "/";
    const Row rows[] = {
        {"a dump cut short", {"inspect", (dir / "cut.acpidump").string()},
         prefix + "cut.acpidump:" + std::to_string(dsdtLine) +
             ": the table DSDT: cut short: the header gives 44352 bytes, the dump has 1040\n"},
        {"two DSDTs in a dump", {"inspect", (dir / "two-dsdts.acpidump").string()},
         prefix + "two-dsdts.acpidump:" + std::to_string(secondLine) + ": the table DSDT: a second DSDT (the first is at line " +
             std::to_string(dsdtLine) + "): a notebook has one, so which to run is not known\n"},
        {"a DSDT's bytes under an SSDT's header line", {"inspect", (dir / "dsdt-as-ssdt.acpidump").string()},
         prefix + "dsdt-as-ssdt.acpidump:" + std::to_string(secondLine) +
             ": the header line says SSDT, but the table's bytes begin with DSDT\n"},
        {"two DSDTs in a folder", {"inspect", twoTables.string()},
         "marvane-sim: " + twoTables.string() +
             ": more than one DSDT table (copy.aml and narrow-integers.aml): a notebook has one, so which to run is "
             "not known\n"},
        {"a dump without a DSDT", {"inspect", (dir / "no-dsdt.acpidump").string()},
         prefix + "no-dsdt.acpidump: no DSDT table\n"},
        {"a dump of 30 GB", {"--firmware", (dir / "huge.acpidump").string()},
         prefix + "huge.acpidump: 32212254720 bytes, more than an acpidump text may have (64 MiB)\n"},
        {"a table of 30 GB", {"inspect", (dir / "huge-table").string()},
         prefix + "huge-table/DSDT.aml: 32212254720 bytes, more than a table may have (64 MiB)\n"},
        {"a dump that cannot be read", {"inspect", "/proc/self/mem"},
         "marvane-sim: /proc/self/mem: cannot be read: Input/output error\n"},
        {"a table that cannot be read", {"inspect", (dir / "unreadable-table").string()},
         prefix + "unreadable-table/DSDT.aml: cannot be read: Input/output error\n"},
        {"a profile of 30 GB", {"--profile", (dir / "huge.toml").string()},
         dir.string() + "/huge.toml: this profile is longer than 4194304 bytes\n"},
    };
    ScopedVariable tmpdir("TMPDIR", temporary.path().string());
    for (const Row &row : rows) {
        SimulatorRun run = simulate(row.args);
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.err, row.message) << row.name;
        EXPECT_EQ(run.out, "") << row.name;
        EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << row.name;
    }
}

// A relative TMPDIR is taken from the current directory, as any relative path is, though the
// tools the harness starts work in folders of their own.
TEST(HostileFirmwareInput, ARelativeTemporaryDirectoryIsTakenFromTheCurrentOne) {
    sim::TempFolder temporary;
    std::filesystem::path relative = std::filesystem::relative(temporary.path());
    ASSERT_TRUE(relative.is_relative()) << relative;
    ScopedVariable tmpdir("TMPDIR", relative.string());
    SimulatorRun run = simulate({"inspect", kZ580});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("VPC device: ", 0), 0u) << run.out;
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path()));
}

// A disk that is full, in a mount namespace of the test's own: whichever file finds it full
// (the dump's tables, acpiexec's clock, the harness's table that iasl writes, each in its turn
// as the disk has less room), the run says so, and no program ends with SIGBUS.
TEST(HostileFirmwareInput, AFullTemporaryDirectoryIsToldAsSuch) {
    sim::TempFolder inputs;
    std::filesystem::path tables = compiledClass("narrow-integers", inputs.path());
    std::filesystem::path tmp = inputs.path() / "tmp";
    std::filesystem::create_directory(tmp);
    struct Row {
        std::string dump;
        const char *size;
        const char *filled;  // by another file, beforehand
    };
    const Row rows[] = {
        {kZ580, "16k", "0"}, {tables.string(), "8k", "8192"}, {tables.string(), "8k", "4096"},
        {tables.string(), "8k", "0"}, {tables.string(), "12k", "0"},
    };
    for (const Row &row : rows) {
        std::string name = row.dump + " on " + row.size + ", " + row.filled + " bytes taken";
        sim::ToolRun run = sim::runTool(
            {sim::findTool("unshare", "util-linux").string(), "--user", "--map-root-user", "--mount", "sh", "-c",
             "mount -t tmpfs -o size=$1 tmpfs \"$3\" || exit 99; head -c $2 /dev/zero > \"$3/filled\"; "
             "TMPDIR=\"$3\" exec \"$4\" inspect \"$5\"",
             "sh", row.size, row.filled, tmp.string(), MARVANE_SIM_PATH, row.dump},
            {}, std::chrono::seconds(60));
        if (run.exitCode == 99 || run.output.find("unshare: ") == 0)
            GTEST_SKIP() << "no tmpfs of the test's own can be mounted here: " << run.output;
        EXPECT_EQ(run.exitCode, 2) << name << ": " << run.output;
        EXPECT_NE(run.output.find("No space left on device: the temporary directory " + tmp.string() +
                                  " is full (make room there, or set TMPDIR to another one)\n"),
                  std::string::npos)
            << name << ": " << run.output;
    }
}

// The kernel's integer evaluation refuses a String or a Buffer: the driver's EC read fails
// with its own line, and the run goes on.
TEST(HostileFirmware, AVpcrThatAnswersNoIntegerFailsTheReadAndTheRunGoesOn) {
    sim::TempFolder folder;
    std::filesystem::path tables = compiledClass("vpcr-not-integer", folder.path());
    sim::EmbeddedController ec;
    sim::AcpiExecFirmware firmware(tables, ec);
    struct Row {
        uint8_t value;
        int status;
    };
    for (const Row &row : {Row{0xAA, host::kAcpiNotAnInteger}, Row{0xBB, host::kAcpiNotAnInteger},
                           Row{0x42, host::kAcpiSuccess}}) {
        ec.setReg(27, row.value);
        uint64_t result = 0;
        ASSERT_EQ(firmware.evaluate("VPCW", {{1, 64}, {27, 64}}, result), host::kAcpiSuccess);
        ASSERT_EQ(firmware.evaluate("VPCR", {{1, 64}}, result), host::kAcpiSuccess);
        ASSERT_EQ(result, 0u) << "the EC is done";
        EXPECT_EQ(firmware.evaluate("VPCR", {{0, 64}}, result), row.status) << int(row.value);
        if (row.status == host::kAcpiSuccess) {
            EXPECT_EQ(result, row.value);
        }
    }
    uint64_t mode = 0;
    EXPECT_EQ(firmware.evaluate("GBMD", {}, mode), host::kAcpiNotAnInteger);
    EXPECT_EQ(firmware.failure(), "");

    std::filesystem::path profile = folder.path() / "registers.toml";
    writeText(profile, "[ec]\nregisters = { 27 = 0xAA, 43 = 0xBB }\n");
    SimulatorRun run = simulate({"dump", "--firmware", tables.string(), "--profile", profile.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::vector<std::string> lines = untimed(run.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log Marvane: Failed read from VPC"), 2) << run.out;
    EXPECT_EQ(lines.back(), "sim unloaded, 0 objects alive") << run.out;
}

// As the OS publishes devices: one whose _STA says not present gets no driver, and of several,
// the run says which one the driver runs on and why.
TEST(HostileFirmware, OnlyAPresentVpcDeviceGetsTheDriverAndAChoiceIsSaid) {
    sim::TempFolder folder;
    std::filesystem::path absent = compiledClass("vpc-not-present", folder.path());
    const std::string refusal = "marvane-sim: the VPC device \\_SB.EC0.VPC0 (its _STA answers 0xe) is not present, "
                                "so the OS publishes no device for the driver, which does not load\n";
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"inspect", absent.string()}, {"--firmware", absent.string(), "-"}}) {
        SimulatorRun run = simulate(args, "load\n");
        EXPECT_EQ(run.status, 2) << args[0];
        EXPECT_EQ(run.err, refusal) << args[0];
    }

    std::filesystem::path three = compiledClass("vpc-devices-present-and-not", folder.path());
    SimulatorRun run = simulate({"--firmware", three.string(), "-"}, "press radio\n");
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = untimed(run.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "sim of the tables' 3 VPC devices, the driver runs on \\_SB.EC0.VPCB, the first present one in "
                        "namespace order; present too, where a Mac would start a driver of its own: \\_SB.EC0.VPCC; "
                        "not present: \\_SB.EC0.VPCA (its _STA answers 0x0)"),
              lines.end())
        << run.out;
    SimulatorRun inspect = simulate({"inspect", three.string()});
    EXPECT_EQ(inspect.status, 0) << inspect.err;
    EXPECT_EQ(inspect.out.rfind("VPC device: \\_SB.EC0.VPCB\nof the tables' 3 VPC devices, ", 0), 0u) << inspect.out;
}

// The processes whose parent is `parent` and whose command is `name`.
std::vector<pid_t> childrenNamed(pid_t parent, const std::string &name) {
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        if (entry.path().filename().string().find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = readText(entry.path() / "stat");
        size_t open = stat.find(" ("), close = stat.rfind(") ");
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent && stat.substr(open + 2, close - open - 2) == name)
            found.push_back(static_cast<pid_t>(std::stol(stat)));
    }
    return found;
}

// acpiexec killed in the middle of a long script, run or fed to the shell: the run stops at
// the command it broke down in, with the cause, not one failure line per press that remains.
TEST(HostileFirmware, ARunStopsAtOnceWhenTheInterpreterDies) {
    sim::TempFolder folder;
    std::filesystem::path script = folder.path() / "long.scenario";
    std::string lines;
    for (int i = 0; i < 100000; ++i)
        lines += "event 0x2000\n";
    writeText(script, lines);
    auto events = [](const std::string &text) {
        size_t count = 0;
        for (size_t at = text.find(" sim event "); at != std::string::npos; at = text.find(" sim event ", at + 1))
            ++count;
        return count;
    };
    struct Row {
        const char *name;
        const char *command;  // $0 the simulator, $1 the script, $2 the dump
        std::string place;
    };
    const Row rows[] = {
        {"a script", "exec \"$0\" \"$1\" --firmware \"$2\"", script.string() + ":"},
        {"the shell", "exec \"$0\" shell --firmware \"$2\" < \"$1\"", "<stdin>:"},
    };
    for (const Row &row : rows) {
        sim::ChildProcess sim({"/bin/sh", "-c", std::string("echo $$; ") + row.command, MARVANE_SIM_PATH,
                               script.string(), kZ580},
                              {}, "marvane-sim");
        std::string output = sim.readUntil([&](const std::string &text) { return events(text) >= 10; },
                                           std::chrono::seconds(120));
        // The notebook's own interpreter; the one started for the probe's twin works in a
        // folder of its own.
        std::vector<pid_t> interpreters = childrenNamed(static_cast<pid_t>(std::stol(output)), "acpiexec");
        interpreters.erase(std::remove_if(interpreters.begin(), interpreters.end(),
                                          [](pid_t pid) {
                                              return std::filesystem::read_symlink("/proc/" + std::to_string(pid) +
                                                                                   "/cwd")
                                                         .filename()
                                                         .string()
                                                         .rfind("twin-", 0) == 0;
                                          }),
                           interpreters.end());
        ASSERT_EQ(interpreters.size(), 1u) << row.name << "\n" << output;
        kill(interpreters[0], SIGKILL);
        std::string rest;
        int status = sim.finish(rest, std::chrono::seconds(120));
        output += rest;
        std::string end = output.substr(output.size() > 2000 ? output.size() - 2000 : 0);
        EXPECT_EQ(status, 2) << row.name << "\n" << end;
        EXPECT_LT(events(output), 10000u) << row.name << ": the script ran on";
        size_t told = output.find(": the notebook's firmware broke down, so the run stops: acpiexec ");
        ASSERT_NE(told, std::string::npos) << row.name << "\n" << end;
        EXPECT_EQ(output.rfind(row.place, told), output.rfind('\n', told) + 1) << row.name << ": the script's line";
        EXPECT_EQ(output.find("firmware broke down", told + 20), std::string::npos) << row.name << ": told once";
    }
}

} // namespace
