#pragma once
// What the program leaves outside itself (temporary folders, child processes) is undone however
// it ends: by its owner on a return or an exception, and here when a signal, exit() or
// std::terminate ends the program first.
#include <filesystem>
#include <sys/types.h>

namespace sim::cleanup {

// An owner adds what it made as soon as it exists and forgets it once it has undone it itself.
// At most 32 at once: more is a fault of the program (std::length_error).
void addFolder(const std::filesystem::path &folder);
void forgetFolder(const std::filesystem::path &folder);
void addChild(pid_t child);
void forgetChild(pid_t child);

// Kills and reaps the children and removes the folders with everything in them, each only in the
// process that added it. Async-signal-safe.
void runNow();

// For the program's main: runNow() on SIGINT, SIGTERM and SIGHUP (which end the program with a
// message, then by the signal itself), on a broken pipe (silently, by SIGPIPE, as any filter
// ends), on a file-size limit (SIGXFSZ: exit 2 with a message), at exit() and in std::terminate.
void endCleanlyOnSignals();

} // namespace sim::cleanup
