#pragma once
// A child process with its input and output on pipes. Every wait has a bound: a child that
// stops answering, or never stops printing, is a ToolError, never a hang.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <vector>

namespace sim {

// The full path of a program on PATH; throws ToolError naming the package when absent.
std::filesystem::path findTool(const std::string &name, const std::string &package);

struct ToolRun {
    int exitCode;       // -1 when the tool was killed by a signal
    std::string output; // standard output and error, interleaved
};

// Runs a program to its end in the given folder, with no input.
ToolRun runTool(const std::vector<std::string> &argv, const std::filesystem::path &folder,
                std::chrono::milliseconds limit);

// A limit of setrlimit's, which the child gets where the caller's own is higher.
struct ResourceLimit {
    int resource; // RLIMIT_AS, ...
    rlim_t value;
};

class ChildProcess {
public:
    // name: what messages call the child; the program's file name when empty. environment:
    // "NAME=value" entries that the child gets in place of the caller's of those names.
    explicit ChildProcess(const std::vector<std::string> &argv, const std::filesystem::path &folder = {},
                          const std::string &name = {}, const std::vector<std::string> &environment = {},
                          const std::vector<ResourceLimit> &limits = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    void write(const std::string &text);
    // Reads until done(output so far) holds, returning everything read. Throws ToolError
    // when the child ends first, the limit passes (real time spent waiting, which a stop of
    // this program does not use up) or it prints far more than any answer.
    std::string readUntil(const std::function<bool(const std::string &)> &done,
                          std::chrono::milliseconds limit);
    // Reads to the end of the child's output and reaps it; returns its exit code.
    int finish(std::string &output, std::chrono::milliseconds limit);
    // Ends the child at once and reaps it, for one that keeps nothing but its memory: no wait
    // for its own clean-up.
    void kill();

private:
    void closeInput();
    void reap(std::chrono::milliseconds limit);
    // Once its pipes broke: how the child ended ("it was killed by signal 11 (Segmentation
    // fault)"), or empty when it has not ended within a second.
    std::string ending();
    // What it printed that nobody read yet, without waiting.
    std::string leftOver();

    std::string name_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    int status_ = 0;
};

} // namespace sim
