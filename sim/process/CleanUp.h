#pragma once
// What the program leaves outside itself (temporary folders, child processes) is undone however
// it ends: by its owner on a return or an exception, and here when a signal, exit() or
// std::terminate ends the program first.
#include <csignal>
#include <filesystem>
#include <sys/types.h>

namespace sim::cleanup {

// An owner adds what it made as soon as it exists and forgets it once it has undone it itself.
// At most 32 at once: more is a fault of the program (std::length_error).
void addFolder(const std::filesystem::path &folder);
void forgetFolder(const std::filesystem::path &folder);
void addChild(pid_t child);
void forgetChild(pid_t child);

// Holds off the signals that end the program for its scope: an ending between a child's fork
// and addChild would leave the child running. restore() ends the hold early: in the child
// itself before its exec, which would keep the signals held (async-signal-safe).
class EndingSignalsHeld {
public:
    EndingSignalsHeld();
    ~EndingSignalsHeld() { restore(); }
    EndingSignalsHeld(const EndingSignalsHeld &) = delete;
    EndingSignalsHeld &operator=(const EndingSignalsHeld &) = delete;
    void restore() const;

private:
    sigset_t saved_;
};

// Kills a child that leads a process group of its own, with everything it started in the group
// (a wrapper script's own children). The caller reaps it afterwards: until then its pid, the
// group's id, is no other process's. Async-signal-safe.
void killGroup(pid_t child);

// Kills and reaps the children and removes the folders with everything in them, each only in the
// process that added it. Async-signal-safe.
void runNow();

// For the program's main: runNow() on SIGINT, SIGTERM and SIGHUP (which end the program with a
// message, then by the signal itself), on a broken pipe (silently, by SIGPIPE, as any filter
// ends), on a file-size limit (SIGXFSZ: exit 2 with a message), at exit() and in std::terminate.
void endCleanlyOnSignals();

} // namespace sim::cleanup
