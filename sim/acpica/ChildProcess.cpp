#include "sim/acpica/ChildProcess.h"

#include "sim/acpica/FirmwareError.h"
#include "sim/process/CleanUp.h"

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

int remainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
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
    throw FirmwareError(name + " not found on PATH; install the " + package + " package");
}

ChildProcess::ChildProcess(const std::vector<std::string> &argv, const std::filesystem::path &folder,
                           const std::string &name, const std::vector<std::string> &environment)
    : name_(name.empty() ? std::filesystem::path(argv.at(0)).filename().string() : name) {
    // The input is a socket so that writing to a child that has died fails with EPIPE
    // (MSG_NOSIGNAL) instead of raising SIGPIPE in the whole program.
    int in[2], out[2], failure[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        throw FirmwareError(name_ + ": cannot create a pipe: " + std::strerror(errno));
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(failure, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        throw FirmwareError(name_ + ": cannot create a pipe: " + std::strerror(errno));
    }
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> variables;
    for (char **variable = environ; *variable; ++variable)
        variables.push_back(*variable);
    for (const std::string &variable : environment)
        variables.push_back(const_cast<char *>(variable.c_str()));
    variables.push_back(nullptr);
    const char *where = folder.empty() ? nullptr : folder.c_str();

    pid_ = fork();
    if (pid_ == 0) {
        // Only async-signal-safe calls between fork and exec. A process group of its own: the
        // terminal's Ctrl-C and Ctrl-Z are the simulator's to handle, not the child's.
        setpgid(0, 0);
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
    if (pid_ > 0)
        cleanup::addChild(pid_);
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
        throw FirmwareError(name_ + ": cannot start: " + std::strerror(error));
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
        throw FirmwareError(name_ + ": cannot start: " + std::strerror(error));
    }
}

ChildProcess::~ChildProcess() {
    closeInput();
    if (pid_ > 0)
        reap(std::chrono::milliseconds(2000));
    if (output_ >= 0)
        close(output_);
}

void ChildProcess::write(const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t sent = send(input_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            throw FirmwareError(name_ + " stopped reading its input: " + std::strerror(errno));
        done += static_cast<size_t>(sent);
    }
}

std::string ChildProcess::readUntil(const std::function<bool(const std::string &)> &done,
                                    std::chrono::milliseconds limit) {
    std::string text;
    auto deadline = Clock::now() + limit;
    char buffer[65536];
    while (!done(text)) {
        pollfd entry{output_, POLLIN, 0};
        int ready = poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            throw FirmwareError(name_ + " gave no answer within " + std::to_string(limit.count()) +
                                " ms" + lastOutput(text));
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            throw FirmwareError(name_ + " ended unexpectedly" + lastOutput(text));
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

int ChildProcess::finish(std::string &output, std::chrono::milliseconds limit) {
    closeInput();
    auto deadline = Clock::now() + limit;
    char buffer[65536];
    for (;;) {
        pollfd entry{output_, POLLIN, 0};
        int ready = poll(&entry, 1, remainingMs(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            reap(std::chrono::milliseconds(0));
            throw FirmwareError(name_ + " did not finish within " + std::to_string(limit.count()) + " ms");
        }
        ssize_t got = read(output_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        output.append(buffer, static_cast<size_t>(got));
    }
    reap(std::chrono::milliseconds(remainingMs(deadline) + 100));
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

void ChildProcess::closeInput() {
    if (input_ >= 0)
        close(input_);
    input_ = -1;
}

// Waits for the child to end by itself, then kills it; the wait after SIGKILL cannot hang.
void ChildProcess::reap(std::chrono::milliseconds limit) {
    if (pid_ <= 0)
        return;
    auto deadline = Clock::now() + limit;
    for (;;) {
        pid_t ended = waitpid(pid_, &status_, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR))
            break;
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        poll(nullptr, 0, 5);
    }
    cleanup::forgetChild(pid_);
    pid_ = -1;
}

ToolRun runTool(const std::vector<std::string> &argv, const std::filesystem::path &folder,
                std::chrono::milliseconds limit) {
    ChildProcess child(argv, folder);
    ToolRun run{0, {}};
    run.exitCode = child.finish(run.output, limit);
    return run;
}

} // namespace sim
