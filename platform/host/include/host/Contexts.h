#pragma once
// Execution contexts and the one host clock.
//
// Deterministic mode (the default, used by tests and the simulator): time is virtual and the
// contexts (the caller that drives a scenario, the ACPI notification thread, each work loop,
// power management) are fibers on the caller's thread, of which exactly one runs at a time; a
// context must not hold a std::mutex where it may give way. A context gives way only
// where a kernel thread could be preempted by a wait: IOSleep, IODelay, a lock it cannot take,
// or waiting for work. The next to run is the one whose wake time is earliest (ties in the order
// they became ready), and the clock jumps to that time. Every run is exactly repeatable.
//
// Threaded mode (stress tests under ThreadSanitizer): the same contexts run freely on real
// threads; sleeps and delays only move the virtual clock forward and yield the processor.
#include <cstdint>
#include <functional>
#include <string>

namespace host {

using ContextId = int;

enum class Mode { Deterministic, Threaded };

// Resets the clock to zero and selects the mode; no work queue may exist.
void resetContexts(Mode mode = Mode::Deterministic);
Mode contextMode();

// Virtual time since reset, in microseconds.
uint64_t nowMicros();

// The context the caller runs on: 0 for the driving caller, others from 1 on.
ContextId currentContext();
const std::string &currentContextName();

// Lets virtual time pass for the caller; other contexts run meanwhile.
void advance(uint64_t micros);
// Runs every other context until none has anything to do at any time (no timer pending,
// no work queued); the clock stops at the last thing done.
void runUntilIdle();
// Runs every other context until each has finished the work it has begun and none has work
// due now: what a command set going is done, while a timer armed for later stays pending. The
// clock moves as far as the work begun needs. Threaded mode: as runUntilIdle.
void settle();

// A long-lived context that serves a queue of work items, one at a time, in order.
class WorkQueue {
public:
    explicit WorkQueue(std::string name);
    // Drops work not yet started, waits for the item that runs, then ends the context.
    ~WorkQueue();
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    // Queues fn to run on this context at virtual time now + delayMicros; items due at the
    // same time run in the order they were posted. The ticket lets the poster take it back.
    uint64_t post(std::function<void()> fn, uint64_t delayMicros = 0);
    // Removes an item that has not started; false when it has run or is running.
    bool cancel(uint64_t ticket);
    ContextId id() const;

    struct Impl;
private:
    Impl *impl_;
};

// A place where contexts wait for something another context does (the scheduler-aware
// condition under the stand-in's locks and work queues). Internal to the stand-in.
class Blocker {
public:
    Blocker();
    ~Blocker();
    Blocker(const Blocker &) = delete;
    Blocker &operator=(const Blocker &) = delete;
    // Deterministic: gives way until wakeOne or wakeAll. Threaded: waits on a real condition.
    // `ready` is tested under the scheduler's own lock before waiting and after each wake.
    void wait(const std::function<bool()> &ready);
    // Runs `change` under the scheduler's lock, then wakes every waiter to test again.
    void wakeAll(const std::function<void()> &change);

    struct Impl;
private:
    Impl *impl_;
};

} // namespace host
