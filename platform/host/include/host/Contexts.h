#pragma once
// Execution contexts and the one host clock.
//
// Deterministic mode (the default, used by tests and the simulator): time is virtual and the
// contexts (the caller that drives a scenario, the ACPI notification thread, each work loop,
// power management) are threads of which exactly one runs at a time. A context gives way only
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

// Resets the clock to zero and selects the mode; no context may be running.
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

// A long-lived context that serves a queue of work items, one at a time, in order.
class WorkQueue {
public:
    explicit WorkQueue(std::string name);
    ~WorkQueue();  // finishes queued work, then ends the context
    WorkQueue(const WorkQueue &) = delete;
    WorkQueue &operator=(const WorkQueue &) = delete;

    // Queues fn to run on this context at virtual time now + delayMicros.
    void post(std::function<void()> fn, uint64_t delayMicros = 0);
    ContextId id() const;

    struct Impl;
private:
    Impl *impl_;
};

} // namespace host
