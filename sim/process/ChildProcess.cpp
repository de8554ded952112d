#include "sim/process/ChildProcess.h"

#include "sim/process/CleanUp.h"
#include "sim/process/ToolError.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sim {

namespace {

using Clock = std::chrono::steady_clock;

// More than any answer of the tools; a child that prints on and on is stopped there.
constexpr size_t kOutputLimit = size_t{16} << 20;

// Real time spent on the child, counted a step at a time: a step never counts for more than a
// slice, so that while this program is stopped (Ctrl-Z), and the child with it, no limit passes.
class WaitBudget {
public:
    explicit WaitBudget(std::chrono::milliseconds limit) : left_(limit), last_(Clock::now()) {}
    // Counts the time since the last step; true when the limit has passed.
    bool over() {
        auto now = Clock::now();
        left_ -= std::min(std::chrono::duration_cast<std::chrono::microseconds>(now - last_),
                          std::chrono::microseconds(kSlice));
        last_ = now;
        return left_.count() <= 0;
    }
    int sliceMs() const {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(left_);
        return static_cast<int>(std::min<std::chrono::milliseconds>(left, kSlice).count());
    }
    std::chrono::milliseconds left() const {
        return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left_), std::chrono::milliseconds(0));
    }

private:
    static constexpr std::chrono::milliseconds kSlice{100};
    std::chrono::microseconds left_;
    Clock::time_point last_;
};

// Waits for output within the budget: true when there is some (or the end of it) to read. A
// child that keeps printing is always ready: the budget is checked all the same.
bool awaitOutput(int fd, WaitBudget &budget) {
    while (!budget.over()) {
        pollfd entry{fd, POLLIN, 0};
        int ready = poll(&entry, 1, budget.sliceMs());
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true; // a failed poll: the read says what is wrong
    }
    return false;
}

std::string lastOutput(const std::string &text) {
    constexpr size_t kShown = 600;
    if (text.empty())
        return "";
    return "; last output: " + (text.size() <= kShown ? text : "..." + text.substr(text.size() - kShown));
}

} // namespace

std::filesystem::path findTool(const std::string &name, const std::string &package) {
    const char *path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        std::filesystem::path candidate = std::filesystem::path(folder.empty() ? "." : folder) / name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    throw ToolError(name + " not found on PATH; install the " + package + " package");
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::filesystem::path &folder,
                           const std::string &name, const std::vector<std::string> &environment,
                           const std::vector<ResourceLimit> &limits)
    : name_(name.empty() ? std::filesystem::path(argv.at(0)).filename().string() : name) {
    // The input is a socket so that writing to a child that has died fails with EPIPE
    // (MSG_NOSIGNAL) instead of raising SIGPIPE in the whole program.
    int in[2], out[2], failure[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw ToolError(name_ + ": cannot create a pipe: " + std::strerror(errno));
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(failure, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw ToolError(name_ + ": cannot create a pipe: " + std::strerror(errno));
    }
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // The given entries replace the caller's of the same names.
    auto named = [](const char *variable, const std::string &entry) {
        size_t equals = entry.find('=');
        return std::strncmp(variable, entry.c_str(), equals + 1) == 0;
    };
    std::vector<char *> variables;
    for (char **variable = environ; *variable; ++variable)
        if (std::none_of(environment.begin(), environment.end(),
                         [&](const std::string &entry) { return named(*variable, entry); }))
            variables.push_back(*variable);
    for (const std::string &variable : environment)
        variables.push_back(const_cast<char *>(variable.c_str()));
    variables.push_back(nullptr);
    const char *where = folder.empty() ? nullptr : folder.c_str();

    cleanup::EndingSignalsHeld held;
    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec. A process group of its own: the
        // terminal's Ctrl-C and Ctrl-Z are the simulator's to handle, not the child's, and
        // ending the child ends what it started. Set here and in the parent, so that the group
        // exists whichever runs first.
        setpgid(0, 0);
        held.restore();
        for (const ResourceLimit &limit : limits) {
            rlimit current{};
            if (getrlimit(limit.resource, &current) == 0 && current.rlim_cur > limit.value) {
                current.rlim_cur = limit.value;
                setrlimit(limit.resource, &current);
            }
        }
        dup2(in[1], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(out[1], STDERR_FILENO);
        if (where && chdir(where) != 0) {
            int error = errno;
            (void)!::write(failure[1], &error, sizeof error);
            _exit(127);
        }
        execve(args[0], args.data(), variables.data());
        int error = errno;
        (void)!::write(failure[1], &error, sizeof error);
        _exit(127);
    }
    if (pid_ > 0) {
        setpgid(pid_, pid_);
        cleanup::addChild(pid_);
    }
    held.restore();
    close(in[1]);
    close(out[1]);
    close(failure[1]);
    input_ = in[0];
    output_ = out[0];
    if (pid_ < 0) {
        int error = errno;
        close(failure[0]);
        close(input_);
        close(output_);
        throw ToolError(name_ + ": cannot start: " + std::strerror(error));
    }
    // The failure pipe closes unread on a successful exec (close-on-exec).
    int error = 0;
    ssize_t got;
    do
        got = read(failure[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    close(failure[0]);
    if (got == sizeof error) {
        closeInput();
        reap(std::chrono::milliseconds(1000));
        close(output_);
        output_ = -1;
        throw ToolError(name_ + ": cannot start: " + std::strerror(error));
    }
}

// Nothing is read any more: a child still printing ends on the closed pipe, not at the bound.
ChildProcess::~ChildProcess() {
    closeInput();
    if (output_ >= 0)
        close(output_);
    if (pid_ > 0)
        reap(std::chrono::milliseconds(2000));
}

void ChildProcess::write(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t sent = send(input_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            std::string error = std::strerror(errno), ended = ending();
            throw ToolError(name_ + " stopped reading its input: " + (ended.empty() ? error : ended) +
                                lastOutput(leftOver()));
        }
        done += static_cast<size_t>(sent);
    }
}

std::string ChildProcess::readUntil(const std::function<bool(const std::string &)> &done,
                                    std::chrono::milliseconds limit) {
    std::string text;
    WaitBudget budget(limit);
    char buffer[65536];
    while (!done(text)) {
        if (!awaitOutput(output_, budget))
            throw ToolError(name_ + " gave no answer within " + std::to_string(limit.count()) +
                                " ms" + lastOutput(text));
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            std::string ended = ending();
            throw ToolError(name_ + " ended unexpectedly" + (ended.empty() ? "" : ": " + ended) + lastOutput(text));
        }
        text.append(buffer, static_cast<size_t>(got));
        if (text.size() > kOutputLimit)
            throw ToolError(name_ + " printed more than " + std::to_string(kOutputLimit >> 20) +
                                " MiB without finishing its answer" + lastOutput(text));
    }
    return text;
}

int ChildProcess::finish(std::string &output, std::chrono::milliseconds limit) {
    closeInput();
    WaitBudget budget(limit);
    char buffer[65536];
    for (;;) {
        bool tooMuch = output.size() > kOutputLimit;
        if (tooMuch || !awaitOutput(output_, budget)) {
            reap(std::chrono::milliseconds(0));
            throw ToolError(name_ + (tooMuch ? " printed more than " + std::to_string(kOutputLimit >> 20) + " MiB"
                                                 : " did not finish within " + std::to_string(limit.count()) + " ms"));
        }
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    reap(budget.left() + std::chrono::milliseconds(100));
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::closeInput() {
    if (input_ >= 0)
        close(input_);
    input_ = -1;
}

// Waits for the child to end by itself, then kills it; the wait after SIGKILL cannot hang.
// Either way what it left running in its group is ended before it is reaped (WNOWAIT: a
// child that has ended keeps its pid, the group's id, until then).
void ChildProcess::reap(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return;
    auto deadline = Clock::now() + limit;
    bool ours = true;
    for (;;) {
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            ours = false;
            break;
        }
        if (ended.si_pid == pid_ || Clock::now() >= deadline)
            break;
        poll(nullptr, 0, 5);
    }
    if (ours) {
        cleanup::killGroup(pid_);
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
    }
    cleanup::forgetChild(pid_);
    pid_ = -1;
}

void ChildProcess::kill() { reap(std::chrono::milliseconds(0)); }

std::string ChildProcess::leftOver() {
    std::string text;
    char buffer[65536];
    for (pollfd entry{output_, POLLIN, 0}; text.size() <= kOutputLimit && poll(&entry, 1, 0) > 0;) {
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

std::string ChildProcess::ending() {
    // Its output closed or its input refused: it is ending, if it has not ended.
    pid_t ended = -1;
    for (int wait = 0; wait < 100 && pid_ > 0; ++wait) {
        ended = waitpid(pid_, &status_, WNOHANG);
        if (ended != 0)
            break;
        poll(nullptr, 0, 10);
    }
    if (ended != pid_)
        return "";
    cleanup::forgetChild(pid_);
    pid_ = -1;
    if (WIFSIGNALED(status_))
        return "it was killed by signal " + std::to_string(WTERMSIG(status_)) + " (" + strsignal(WTERMSIG(status_)) + ")";
    return "it exited with status " + std::to_string(WEXITSTATUS(status_));
}

ToolRun runTool(const std::vector<std::string> &argv, const std::filesystem::path &folder,
                std::chrono::milliseconds limit) {
    ChildProcess child(argv, folder);
    ToolRun run{0, {}};
    run.exitCode = child.finish(run.output, limit);
    return run;
}

} // namespace sim
