// The interpreter's own breakdowns (its memory, a signal) are told as its own, with the
// resource or the signal, never as a fact of the notebook ("the tables have no VPC device");
// tables that ask for far more memory than a notebook's meet the bound that the harness sets.
#include "SimulatorRun.h"
#include "real_firmware_dumps.h"

#include "sim/acpica/AcpiExecFirmware.h"
#include "sim/process/AslCompiler.h"
#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"
#include "sim/firmware/EmbeddedController.h"

#include <host/AcpiFirmware.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>

// A sanitizer's runtime reserves far more address space than any limit below.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARVANE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MARVANE_SANITIZED 1
#endif
#endif

namespace {

const std::string kZ580 = (realfw::kFirmwareDir / realfw::kZ580).string();

std::string readText(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The acpiexec processes whose parent is this program, but the twins' (which work in folders
// of their own).
std::set<pid_t> notebookInterpreters() {
    std::set<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string stat = readText(entry.path() / "stat");
        size_t open = stat.find(" ("), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || stat.substr(open + 2, close - open - 2) != "acpiexec")
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state;
        pid_t parent;
        std::error_code error;
        std::string folder = std::filesystem::read_symlink(entry.path() / "cwd", error).filename().string();
        if (fields >> state >> parent && parent == getpid() && folder.rfind("twin-", 0) != 0)
            found.insert(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The notebook's own interpreter (not its twin's) ended by `signal`: the next evaluation fails
// and the failure says `told`.
void interpreterKilled(int signal, const std::string &told) {
    std::set<pid_t> before = notebookInterpreters();
    sim::EmbeddedController ec;
    sim::AcpiExecFirmware firmware(kZ580, ec);
    std::set<pid_t> ours;
    for (pid_t pid : notebookInterpreters())
        if (!before.count(pid))
            ours.insert(pid);
    ASSERT_EQ(ours.size(), 1u);
    kill(*ours.begin(), signal);
    uint64_t result = 0;
    EXPECT_EQ(firmware.evaluate("GBMD", {}, result), host::kAcpiError);
    EXPECT_NE(firmware.failure().find(told), std::string::npos) << firmware.failure();
}

// acpiexec's own handler catches a segmentation fault, says so and exits with status 0; any
// other signal ends it as it ends any program.
TEST(InterpreterBreakdown, AnInterpreterKilledByASignalIsToldSo) {
    struct Row {
        int signal;
        std::string told;
    };
    const Row rows[] = {
        {SIGSEGV, "acpiexec met a segmentation fault (SIGSEGV) and stopped: the interpreter broke down, which says "
                  "nothing of the notebook"},
        {SIGTERM, "it was killed by signal 15 (Terminated)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.told);
        interpreterKilled(row.signal, row.told);
    }
}

// Whether the bound is the harness's or a lower one of the user's, running out of it is the
// interpreter's failure, told as such and with the bound.
TEST(InterpreterBreakdown, MemoryThatRunsOutIsToldWithItsBound) {
    sim::TempFolder folder;
    std::filesystem::path huge = folder.path() / "huge-buffer";
    std::filesystem::create_directory(huge);
    sim::compileAsl(readText(MARVANE_TESTS_DIR "/firmware/classes/huge-buffer.asl"), huge, "huge-buffer");
    struct Row {
        const char *name;
        std::string limitKiB; // the user's ulimit -v, or "unlimited"
        std::string dump;
        std::string message;
    };
    const Row rows[] = {
        {"tables that ask for 256 MiB", "unlimited", huge.string(),
         "marvane-sim: acpiexec could not allocate 268435456 bytes within the 256 MiB of address space that the "
         "harness gives it: the tables ask for far more than a notebook's do\n"},
        {"a limit of the user's too low for the interpreter", "14000", kZ580,
         " within the 13 MiB of address space that its limit (ulimit -v) gives it: the interpreter broke down, "
         "which says nothing of the notebook"},
    };
    for (const Row &row : rows) {
#ifdef MARVANE_SANITIZED
        if (row.limitKiB != "unlimited")
            continue;
#endif
        sim::ChildProcess sim({"/bin/sh", "-c", "ulimit -v \"$2\" && exec \"$0\" inspect \"$1\"", MARVANE_SIM_PATH,
                               row.dump, row.limitKiB},
                              {}, "marvane-sim");
        std::string output;
        EXPECT_EQ(sim.finish(output, std::chrono::seconds(120)), 2) << row.name << "\n" << output;
        if (row.message.back() == '\n')
            EXPECT_EQ(output, row.message) << row.name;
        else
            EXPECT_NE(output.find(row.message), std::string::npos) << row.name << "\n" << output;
        EXPECT_EQ(output.find("VPC device"), std::string::npos) << row.name << ": told as the notebook's";
    }
}

} // namespace
