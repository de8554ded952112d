// However marvane-sim ends (a signal, a broken pipe, a file-size limit) it leaves no temporary
// folder and no child process behind; started with a standard descriptor closed, none of its own
// pipes or files takes that number.
#include "ScopedVariable.h"
#include "real_firmware_dumps.h"

#include "sim/process/ChildProcess.h"
#include "sim/process/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kZ580Dump = (realfw::kFirmwareDir / realfw::kZ580).string();

enum class Descriptor { Pipe, Closed, File };

struct Launch {
    std::vector<std::string> args;
    Descriptor in = Descriptor::Pipe, out = Descriptor::Pipe, err = Descriptor::File;
    rlim_t fileSizeLimit = RLIM_INFINITY;
};

// marvane-sim as a user's shell starts it, with TMPDIR a folder of the test's own, so that what it
// leaves there is seen. A Pipe is the test's to write (input) or read (output); standard error
// goes to a file unless closed.
class Simulator {
public:
    Simulator(const Launch &setup, const std::filesystem::path &tmpdir, const std::filesystem::path &errFile)
        : errFile_(errFile)
    {
        signal(SIGPIPE, SIG_IGN);  // a simulator gone early fails the test, not the test program
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC))
            std::abort();
        std::vector<std::string> args = setup.args;
        args.insert(args.begin(), MARVANE_SIM_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::string variable = "TMPDIR=" + tmpdir.string();
        std::vector<char *> envp;
        for (char **entry = environ; *entry; ++entry)
            if (std::string(*entry).rfind("TMPDIR=", 0) != 0)
                envp.push_back(*entry);
        envp.push_back(variable.data());
        envp.push_back(nullptr);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

        pid_ = fork();
        if (pid_ == 0) {
            signal(SIGPIPE, SIG_DFL);  // as a user's shell starts it
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err, 2);
            if (setup.in == Descriptor::Closed)
                close(0);
            if (setup.out == Descriptor::Closed)
                close(1);
            if (setup.out == Descriptor::File)
                dup2(err, 1);
            if (setup.err == Descriptor::Closed)
                close(2);
            rlimit limit{setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err);
        in_ = in[1];
        out_ = out[0];
    }

    ~Simulator()
    {
        if (pid_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        closeInput();
        closeOutput();
    }

    pid_t pid() const { return pid_; }
    void type(const std::string &text) { ASSERT_EQ(write(in_, text.data(), text.size()), ssize_t(text.size())); }
    void closeInput() { closeOnce(in_); }
    void closeOutput() { closeOnce(out_); }

    // Reads the transcript until `text` shows; false if it ends first (a guard, not a pause).
    bool waitFor(const std::string &text)
    {
        char buffer[4096];
        while (seen_.find(text) == std::string::npos) {
            pollfd entry{out_, POLLIN, 0};
            ssize_t got = poll(&entry, 1, 20000) > 0 ? read(out_, buffer, sizeof buffer) : 0;
            if (got <= 0)
                return false;
            seen_.append(buffer, size_t(got));
        }
        return true;
    }

    // The wait status once it has ended; -1 if it runs on (a guard against a simulator that
    // never ends, not a pause).
    int wait()
    {
        int process = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        pollfd entry{process, POLLIN, 0};
        bool ended = process >= 0 && poll(&entry, 1, 20000) > 0;
        if (process >= 0)
            close(process);
        if (!ended) {
            ADD_FAILURE() << "the simulator did not end";
            return -1;  // the destructor kills it
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return status;
    }

    std::string err() const
    {
        std::ifstream file(errFile_);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

private:
    static void closeOnce(int &fd)
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    std::filesystem::path errFile_;
    pid_t pid_ = 0;
    int in_ = -1, out_ = -1;
    std::string seen_;
};

// A test's own TMPDIR, and a check that nothing of a run is left in it or running on it.
class SimulatorEnding : public ::testing::Test {
protected:
    std::filesystem::path tmpdir() const { return folder_.path() / "tmp"; }
    std::filesystem::path errFile() const { return folder_.path() / "stderr"; }
    void SetUp() override { std::filesystem::create_directory(tmpdir()); }

    // What the run left: folders in TMPDIR, and processes whose command line names it.
    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(tmpdir()))
            found.push_back(entry.path().filename().string());
        std::error_code ignored;
        for (const auto &process : std::filesystem::directory_iterator("/proc", ignored)) {
            std::string text;
            try {
                std::ifstream cmdline(process.path() / "cmdline");
                text.assign(std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>());
            } catch (const std::ios_base::failure &) {
                continue;  // the process ended while its command line was read (ESRCH)
            }
            if (text.find(tmpdir().string()) != std::string::npos)
                found.push_back("process " + process.path().filename().string());
        }
        return found;
    }

    sim::TempFolder folder_;
};

const char *signalName(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "SIGPIPE";
}

// A shell on a notebook's own tables has acpiexec running and its tables in a temporary folder.
TEST_F(SimulatorEnding, ASignalOrABrokenPipeRemovesTheTablesAndEndsAcpiexec)
{
    struct Row {
        int signal;
        const char *message;
    };
    const Row rows[] = {
        {SIGINT, "marvane-sim: interrupted (SIGINT); the transcript is incomplete\n"},
        {SIGTERM, "marvane-sim: ended by SIGTERM; the transcript is incomplete\n"},
        {SIGHUP, "marvane-sim: the terminal hung up (SIGHUP); the transcript is incomplete\n"},
        {SIGPIPE, ""},  // its reader stopped reading on purpose, as `| head -1` does
    };
    for (const Row &row : rows) {
        Simulator sim({{"shell", "--firmware", kZ580Dump}}, tmpdir(), errFile());
        sim.type("load\n");
        ASSERT_TRUE(sim.waitFor(" log Marvane: Hotkey mode")) << signalName(row.signal) << "\n" << sim.err();
        ASSERT_FALSE(leftovers().empty()) << "the tables and acpiexec are there while it runs";
        if (row.signal == SIGPIPE) {
            sim.closeOutput();
            sim.type("show\n");
        } else {
            kill(sim.pid(), row.signal);
        }
        int status = sim.wait();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << signalName(row.signal) << " " << status;
        EXPECT_EQ(sim.err(), row.message) << signalName(row.signal);
        EXPECT_EQ(leftovers(), std::vector<std::string>()) << signalName(row.signal);
    }
}

// Whether `pid` is still the wrapper's child below and has not ended.
bool waitingChildRuns(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat"), cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string fields((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::string command((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    size_t state = fields.rfind(") ");
    return command == std::string("sleep\0" "3600\0", 11) && state != std::string::npos && fields[state + 2] != 'Z';
}

// acpiexec behind a wrapper script (first on PATH) that starts a child of its own, which waits
// in real time (free of the clock preloaded into acpiexec): however the run ends, that child
// ends with the interpreter, its group's, and none outlives the run.
TEST_F(SimulatorEnding, AnInterpretersOwnChildrenEndWithIt)
{
    std::filesystem::path bin = folder_.path() / "bin", pids = folder_.path() / "pids";
    std::filesystem::create_directory(bin);
    std::ofstream(bin / "acpiexec") << "#!/bin/sh\n"
                                       "env -u LD_PRELOAD sleep 3600 </dev/null >/dev/null 2>&1 &\n"
                                       "echo $! >> '" << pids.string() << "'\n"
                                       "exec '" << sim::findTool("acpiexec", "acpica-tools").string() << "' \"$@\"\n";
    std::filesystem::permissions(bin / "acpiexec", std::filesystem::perms::owner_all);
    ScopedVariable path("PATH", bin.string() + ":" + std::getenv("PATH"));
    struct Row {
        const char *name;
        bool terminated;
    };
    for (const Row &row : {Row{"SIGTERM", true}, Row{"the end of its input", false}}) {
        std::filesystem::remove(pids);
        Simulator sim({{"shell", "--firmware", kZ580Dump}}, tmpdir(), errFile());
        sim.type("load\n");
        ASSERT_TRUE(sim.waitFor(" log Marvane: Hotkey mode")) << row.name << "\n" << sim.err();
        if (row.terminated)
            kill(sim.pid(), SIGTERM);
        else
            sim.closeInput();
        int status = sim.wait();
        EXPECT_TRUE(row.terminated ? WIFSIGNALED(status) : WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << row.name << " " << status << "\n" << sim.err();
        std::ifstream started(pids);
        std::vector<pid_t> children{std::istream_iterator<pid_t>(started), std::istream_iterator<pid_t>()};
        EXPECT_GE(children.size(), 2u) << row.name << ": the notebook's interpreter and the probe's twin";
        for (pid_t child : children) {
            // SIGKILL has been sent by the time the run ends; its delivery is the kernel's.
            for (int poll = 0; poll < 1000 && waitingChildRuns(child); ++poll)
                ::poll(nullptr, 0, 5);
            EXPECT_FALSE(waitingChildRuns(child)) << row.name << ": the child " << child << " of an acpiexec outlives the run";
            if (waitingChildRuns(child))
                kill(child, SIGKILL);
        }
    }
}

TEST_F(SimulatorEnding, AFileSizeLimitIsExit2WithAMessage)
{
    Launch setup{{"--firmware", kZ580Dump}};
    setup.out = Descriptor::File;
    setup.fileSizeLimit = 4096;  // less than the tables the run writes to its temporary folder
    Simulator sim(setup, tmpdir(), errFile());
    int status = sim.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(sim.err().find("marvane-sim: a file reached the file-size limit (SIGXFSZ, ulimit -f); the transcript "
                             "is incomplete\n"),
              std::string::npos)
        << sim.err();
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

TEST_F(SimulatorEnding, AClosedStandardInputOrOutputIsExit2AtOnce)
{
    struct Row {
        std::vector<std::string> args;
        bool inputClosed;
        const char *message;
    };
    const char *const outputClosed = "marvane-sim: the standard output is closed: there is nowhere to write the transcript\n";
    const char *const inputUnreadable = "<stdin>:1: cannot be read: Bad file descriptor\n";
    const Row rows[] = {
        {{"--firmware", kZ580Dump}, false, outputClosed},
        {{"shell", "--firmware", kZ580Dump}, false, outputClosed},
        {{}, false, outputClosed},
        {{"profiles"}, false, outputClosed},
        {{"shell", "--firmware", kZ580Dump}, true, inputUnreadable},
        {{"shell"}, true, inputUnreadable},
        {{"-", "--firmware", kZ580Dump}, true, inputUnreadable},
    };
    for (const Row &row : rows) {
        Launch setup{row.args};
        (row.inputClosed ? setup.in : setup.out) = Descriptor::Closed;
        Simulator sim(setup, tmpdir(), errFile());
        int status = sim.wait();
        std::string name = row.inputClosed ? "<&-" : ">&-";
        for (const std::string &arg : row.args)
            name += " " + (arg == kZ580Dump ? "DUMP" : arg);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << name << " " << status;
        EXPECT_NE(sim.err().find(row.message), std::string::npos) << name << "\n" << sim.err();
        EXPECT_EQ(leftovers(), std::vector<std::string>()) << name;
    }
}

// With standard error closed, descriptor 2 is /dev/null, not one of acpiexec's pipes, and the run
// is the same as with it open.
TEST_F(SimulatorEnding, AClosedStandardErrorIsHeldByDevNull)
{
    Launch setup{{"shell", "--firmware", kZ580Dump}};
    setup.err = Descriptor::Closed;
    Simulator sim(setup, tmpdir(), errFile());
    sim.type("press radio\n");
    ASSERT_TRUE(sim.waitFor(" log Marvane: WiFi device Off (0x0)\n"));
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(sim.pid()) + "/fd/2", error), "/dev/null");
    sim.closeInput();
    ASSERT_TRUE(sim.waitFor(" sim unloaded, 0 objects alive\n"));
    int status = sim.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(leftovers(), std::vector<std::string>());
}

} // namespace
