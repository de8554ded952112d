#include "sim/process/CleanUp.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fcntl.h>
#include <limits.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace sim::cleanup {

namespace {

// The signal handler reads this table while the program may be changing it, so it is a fixed
// array of slots, each published by one atomic store: no lock, no allocation.
enum class Kind : int { Free, Claimed, Folder, Child };

struct Slot {
    std::atomic<Kind> kind{Kind::Free};
    pid_t owner = 0;
    pid_t child = 0;
    char folder[PATH_MAX] = {};
};

// A notebook on its own tables holds three (its folder, its acpiexec and the probe's); untouched
// slots cost no memory.
constexpr size_t kSlots = 128;
Slot slots[kSlots];

void add(pid_t child, const std::filesystem::path &folder)
{
    if (folder.native().size() >= PATH_MAX)
        throw std::length_error("a temporary folder's path is too long to remove at exit");
    for (Slot &slot : slots) {
        Kind expected = Kind::Free;
        if (!slot.kind.compare_exchange_strong(expected, Kind::Claimed))
            continue;
        slot.owner = getpid();
        slot.child = child;
        std::memcpy(slot.folder, folder.c_str(), folder.native().size() + 1);
        slot.kind.store(child ? Kind::Child : Kind::Folder, std::memory_order_release);
        return;
    }
    throw std::length_error("more than " + std::to_string(kSlots) + " temporary folders and child processes at once");
}

void forget(Kind kind, pid_t child, const std::filesystem::path &folder)
{
    for (Slot &slot : slots)
        if (slot.kind.load(std::memory_order_acquire) == kind && slot.owner == getpid() &&
            (kind == Kind::Child ? slot.child == child : folder == slot.folder)) {
            slot.kind.store(Kind::Free, std::memory_order_release);
            return;
        }
}

// Removes `name` under the folder `parent`, with whatever it holds, without following links.
void removeTree(int parent, const char *name, int depth)
{
    if (unlinkat(parent, name, 0) == 0 || errno != EISDIR || depth == 0)
        return;
    int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0)
        return;
    char entries[2048];
    for (ssize_t got; (got = getdents64(folder, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(entries + at);
            at += entry->d_reclen;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                removeTree(folder, entry->d_name, depth - 1);
        }
    }
    close(folder);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void say(const char *text)
{
    (void)!write(STDERR_FILENO, text, std::strlen(text));
}

pid_t mainProcess = 0;

// What endCleanlyOnSignals handles.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// A signal that ends the program: clean up, say why, then end as the signal itself would, so that a
// shell or `timeout` sees what ended it.
void ending(int signal)
{
    int savedErrno = errno;
    if (getpid() == mainProcess) {
        runNow();
        switch (signal) {
        case SIGINT: say("marvane-sim: interrupted (SIGINT); the transcript is incomplete\n"); break;
        case SIGTERM: say("marvane-sim: ended by SIGTERM; the transcript is incomplete\n"); break;
        case SIGHUP: say("marvane-sim: the terminal hung up (SIGHUP); the transcript is incomplete\n"); break;
        case SIGXFSZ:
            say("marvane-sim: a file reached the file-size limit (SIGXFSZ, ulimit -f); the transcript is "
                "incomplete\n");
            _exit(2);
        default: break;  // a broken pipe: its reader has stopped on purpose
        }
    }
    std::signal(signal, SIG_DFL);
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, signal);
    sigprocmask(SIG_UNBLOCK, &just, nullptr);
    raise(signal);
    errno = savedErrno;
    _exit(128 + signal);
}

std::terminate_handler previousTerminate = nullptr;

} // namespace

void addFolder(const std::filesystem::path &folder) { add(0, folder); }
void forgetFolder(const std::filesystem::path &folder) { forget(Kind::Folder, 0, folder); }
void addChild(pid_t child) { add(child, {}); }
void forgetChild(pid_t child) { forget(Kind::Child, child, {}); }

EndingSignalsHeld::EndingSignalsHeld()
{
    sigset_t endings;
    sigemptyset(&endings);
    for (int signal : kEndingSignals)
        sigaddset(&endings, signal);
    pthread_sigmask(SIG_BLOCK, &endings, &saved_);
}

void EndingSignalsHeld::restore() const { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void killGroup(pid_t child)
{
    // A group that does not exist: the child could not be given one of its own.
    if (kill(-child, SIGKILL) != 0)
        kill(child, SIGKILL);
}

void runNow()
{
    int savedErrno = errno;
    // The children first: they may hold files in the folders.
    for (Kind kind : {Kind::Child, Kind::Folder})
        for (Slot &slot : slots) {
            if (slot.kind.load(std::memory_order_acquire) != kind || slot.owner != getpid())
                continue;
            if (kind == Kind::Child) {
                killGroup(slot.child);
                while (waitpid(slot.child, nullptr, 0) < 0 && errno == EINTR) {
                }
            } else {
                removeTree(AT_FDCWD, slot.folder, 8);
            }
            slot.kind.store(Kind::Free, std::memory_order_release);
        }
    errno = savedErrno;
}

void endCleanlyOnSignals()
{
    mainProcess = getpid();
    struct sigaction action = {};
    action.sa_handler = ending;
    sigfillset(&action.sa_mask);  // one ending at a time
    for (int signal : kEndingSignals)
        sigaction(signal, &action, nullptr);
    std::atexit(runNow);
    previousTerminate = std::set_terminate([] {
        runNow();
        previousTerminate();
    });
}

} // namespace sim::cleanup
