// Logging, delays, clocks and locks of the kernel, over the host's contexts.
#include <IOKit/IOLib.h>
#include <kern/clock.h>

#include <host/Clock.h>
#include <host/Contexts.h>
#include <host/Log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Where IOLog() gathers its output; the mutex guards all the other fields.
struct LogSink {
    std::mutex mutex;
    // Text after the last newline, waiting for a later IOLog() call to finish the line.
    std::string partial;
    std::vector<std::string> lines;
    bool keep = true;
    std::function<void(const std::string &)> observer;
};

LogSink &sink()
{
    // Allocated once and not destroyed, so code that logs during static destruction still finds
    // it.
    static LogSink *instance = new LogSink;
    return *instance;
}

std::atomic<uint64_t> systemClockBase{0};

} // namespace

void IOLog(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // Measuring the length uses up an argument list, so the first pass runs on a copy and the
    // second on the original. A format error gives a negative length and logs no text.
    va_list copy;
    va_copy(copy, args);
    int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0)
        vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);

    std::vector<std::string> complete;
    std::function<void(const std::string &)> observer;
    {
        LogSink &log = sink();
        std::lock_guard<std::mutex> lock(log.mutex);
        log.partial += text;
        size_t end;
        // Splits off finished lines: "a\nb" completes "a" and leaves "b" in partial.
        while ((end = log.partial.find('\n')) != std::string::npos) {
            complete.push_back(log.partial.substr(0, end));
            log.partial.erase(0, end + 1);
        }
        if (log.keep)
            log.lines.insert(log.lines.end(), complete.begin(), complete.end());
        // The observer is copied here and called after the lock is released, so it may itself log
        // or change the log's settings. One that has just been replaced can therefore still get
        // lines from a call under way.
        observer = log.observer;
    }
    if (observer)
        for (const std::string &line : complete)
            observer(line);
}

void IODelay(unsigned microseconds)
{
    host::advance(microseconds);
}

void IOSleep(unsigned milliseconds)
{
    // Widened before multiplying: 5,000,000 ms is 5,000,000,000 microseconds, more than 32 bits
    // hold.
    host::advance(static_cast<uint64_t>(milliseconds) * 1000);
}

void clock_get_system_microtime(clock_sec_t *secs, clock_usec_t *microsecs)
{
    // Read once so that both parts belong to the same instant; 1,500,000 splits into 1 second and
    // 500,000 microseconds.
    uint64_t now = host::systemMicros();
    *secs = static_cast<clock_sec_t>(now / 1000000);
    *microsecs = static_cast<clock_usec_t>(now % 1000000);
}

void clock_get_uptime(uint64_t *result)
{
    // Absolute time counts nanoseconds on x86_64.
    *result = host::nowMicros() * 1000;
}

// ---- Locks: a context that cannot take one gives way until it is free.

struct _IOLock {
    host::Blocker released;
    // -1 means free. The owner changes only inside the callables given to released, in the three
    // functions below.
    host::ContextId owner = -1;
};

IOLock *IOLockAlloc(void)
{
    return new _IOLock;
}

void IOLockFree(IOLock *lock)
{
    delete lock;
}

void IOLockLock(IOLock *lock)
{
    host::ContextId me = host::currentContext();
    // The test takes the lock as it succeeds, leaving no gap for another context between the two.
    // A lock the caller already holds fails the test as well, so these locks are not recursive.
    lock->released.wait([&] {
        if (lock->owner != -1)
            return false;
        lock->owner = me;
        return true;
    });
}

boolean_t IOLockTryLock(IOLock *lock)
{
    bool taken = false;
    host::ContextId me = host::currentContext();
    lock->released.wait([&] {
        taken = lock->owner == -1;
        if (taken)
            lock->owner = me;
        // Answers true either way, so that the wait ends at once; taken carries the real result.
        return true;
    });
    return taken;
}

// As strict as the kernel, which panics when a lock is released by a thread that does not hold it.
void IOLockUnlock(IOLock *lock)
{
    host::ContextId me = host::currentContext();
    host::ContextId owner = -1;
    // The owner is noted and cleared in one step, and cleared only for its holder; the panic below
    // reports what was seen then.
    lock->released.wakeAll([&] {
        owner = lock->owner;
        if (owner == me)
            lock->owner = -1;
    });
    if (owner != me) {
        std::fprintf(stderr, "panic: IOLockUnlock: lock %p released by %s, which does not hold it (%s)\n",
                     static_cast<void *>(lock), host::currentContextName().c_str(),
                     owner == -1 ? "not held" : "held by another context");
        std::abort();
    }
}

namespace host {

std::vector<std::string> logLines()
{
    std::lock_guard<std::mutex> lock(sink().mutex);
    return sink().lines;
}

std::vector<std::string> takeLog()
{
    std::lock_guard<std::mutex> lock(sink().mutex);
    // An unfinished line stays in partial and appears once it is completed, whereas clearLog()
    // drops it too.
    return std::move(sink().lines);
}

void clearLog()
{
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().lines.clear();
    sink().partial.clear();
}

void setLogObserver(std::function<void(const std::string &)> observer)
{
    std::lock_guard<std::mutex> lock(sink().mutex);
    sink().observer = std::move(observer);
}

void keepLogLines(bool keep)
{
    std::lock_guard<std::mutex> lock(sink().mutex);
    // Turning this off stops the storing of lines; the observer still gets them.
    sink().keep = keep;
}

void setSystemClockBase(uint64_t micros)
{
    systemClockBase.store(micros);
}

uint64_t systemMicros()
{
    // The base shifts the system time alone; clock_get_uptime() does not include it.
    return systemClockBase.load() + nowMicros();
}

} // namespace host
