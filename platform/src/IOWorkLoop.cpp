// Work loops and their event sources over the host's work-queue contexts.
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>

#include <host/Contexts.h>
#include <host/WorkLoops.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

OSDefineMetaClassAndStructors(IOEventSource, OSObject)
OSDefineMetaClassAndStructors(IOWorkLoop, OSObject)
OSDefineMetaClassAndStructors(IOTimerEventSource, IOEventSource)

struct IOWorkLoop::LoopData {
    std::unique_ptr<host::WorkQueue> thread;
    // Held while a timer's action runs, so actions on one loop do not overlap.
    IOLock *gate = nullptr;
    // Guards only the list. It is separate from the gate so that an action, which runs with the
    // gate closed, can still add a source.
    std::mutex sourcesMutex;
    // Each entry holds one reference and appears once.
    std::vector<IOEventSource *> sources;
};

struct HostWorkLoopAccess {
    static IOWorkLoop::LoopData &data(IOWorkLoop *loop) { return *loop->fLoop; }
};

// ---- IOEventSource

bool IOEventSource::init(OSObject *inOwner, Action inAction)
{
    if (!OSObject::init())
        return false;
    owner = inOwner;
    action = inAction;
    return true;
}

void IOEventSource::setWorkLoop(IOWorkLoop *loop)
{
    workLoop = loop;
}

// ---- IOWorkLoop

IOWorkLoop *IOWorkLoop::workLoop()
{
    IOWorkLoop *loop = OSDynamicCast(IOWorkLoop, IOWorkLoop::gMetaClass.alloc());
    if (loop && !loop->init()) {
        loop->release();
        return nullptr;
    }
    return loop;
}

bool IOWorkLoop::init()
{
    if (!OSObject::init())
        return false;
    fLoop = new LoopData;
    fLoop->gate = IOLockAlloc();
    fLoop->thread = std::make_unique<host::WorkQueue>("workloop");
    return true;
}

// The order matters. Sources are detached while the queue still exists, because a timer cancels
// its pending firing there; the queue goes before the gate, because a firing closes and opens it.
void IOWorkLoop::free()
{
    if (fLoop) {
        std::vector<IOEventSource *> left;
        {
            std::lock_guard<std::mutex> lock(fLoop->sourcesMutex);
            // Emptied under the lock but released outside it, since a source's release can run its
            // free().
            left.swap(fLoop->sources);
        }
        for (IOEventSource *source : left) {
            source->setWorkLoop(nullptr);
            source->release();
        }
        fLoop->thread.reset();
        IOLockFree(fLoop->gate);
        delete fLoop;
    }
    OSObject::free();
}

IOReturn IOWorkLoop::addEventSource(IOEventSource *newEvent)
{
    if (!newEvent)
        return kIOReturnBadArgument;
    {
        std::lock_guard<std::mutex> lock(fLoop->sourcesMutex);
        // Adding a source twice succeeds without a second reference, so one removal is enough.
        if (std::find(fLoop->sources.begin(), fLoop->sources.end(), newEvent) != fLoop->sources.end())
            return kIOReturnSuccess;
        newEvent->retain();
        fLoop->sources.push_back(newEvent);
    }
    newEvent->setWorkLoop(this);
    return kIOReturnSuccess;
}

IOReturn IOWorkLoop::removeEventSource(IOEventSource *toRemove)
{
    {
        // The list lock is dropped before the gate is closed. A running action holds the gate and
        // may want the list, so holding both here could deadlock.
        std::lock_guard<std::mutex> lock(fLoop->sourcesMutex);
        auto found = std::find(fLoop->sources.begin(), fLoop->sources.end(), toRemove);
        if (found == fLoop->sources.end())
            return kIOReturnNotFound;
        fLoop->sources.erase(found);
    }
    // Under the gate: an action that is running finishes before the source leaves.
    closeGate();
    // For a timer this also cancels the pending timeout.
    toRemove->setWorkLoop(nullptr);
    openGate();
    // Drops the list's reference last, since this may free the source.
    toRemove->release();
    return kIOReturnSuccess;
}

void IOWorkLoop::closeGate()
{
    IOLockLock(fLoop->gate);
}

void IOWorkLoop::openGate()
{
    IOLockUnlock(fLoop->gate);
}

// ---- IOTimerEventSource

struct IOTimerEventSource::TimerData {
    std::mutex mutex;
    uint64_t ticket = 0;  // the pending firing on the loop's queue, 0 when none
    uint64_t armed = 0;   // the arming whose firing is pending, 0 when none
    // Only grows, and is raised before use, so each arming has its own number from 1 up and 0 can
    // mean none.
    uint64_t armings = 0;
    uint64_t deadline = 0;
};

struct HostTimerAccess {
    static IOTimerEventSource::TimerData &data(const IOTimerEventSource *timer) { return *timer->fTimer; }
};

IOTimerEventSource *IOTimerEventSource::timerEventSource(OSObject *inOwner, Action inAction)
{
    IOTimerEventSource *timer = OSDynamicCast(IOTimerEventSource, IOTimerEventSource::gMetaClass.alloc());
    if (timer && !timer->init(inOwner, inAction)) {
        timer->release();
        return nullptr;
    }
    return timer;
}

bool IOTimerEventSource::init(OSObject *inOwner, Action inAction)
{
    // The action is stored under the base type and must be cast back to the timer's type before it
    // is called, as the firing in setTimeoutUS does.
    if (!IOEventSource::init(inOwner, reinterpret_cast<IOEventSource::Action>(inAction)))
        return false;
    fTimer = new TimerData;
    return true;
}

void IOTimerEventSource::free()
{
    cancelTimeout();
    delete fTimer;
    IOEventSource::free();
}

void IOTimerEventSource::setWorkLoop(IOWorkLoop *loop)
{
    // Must come before the base call clears workLoop, which cancelTimeout needs to reach the
    // queue.
    if (!loop)
        cancelTimeout();
    IOEventSource::setWorkLoop(loop);
}

IOReturn IOTimerEventSource::setTimeoutMS(UInt32 ms)
{
    return setTimeoutUS(ms * 1000);
}

IOReturn IOTimerEventSource::setTimeoutUS(UInt32 us)
{
    IOWorkLoop *loop = workLoop;
    if (!loop)
        return kIOReturnNotReady;
    // A timer has at most one live timeout; arming it again replaces the earlier one.
    cancelTimeout();
    auto &loopData = HostWorkLoopAccess::data(loop);
    // Held until the ticket is stored. A short timeout may fire before post() returns, and it then
    // waits here instead of clearing a ticket that would be written after it.
    std::lock_guard<std::mutex> lock(fTimer->mutex);
    uint64_t arming = ++fTimer->armings;
    // A queued firing holds a reference, so that the timer outlives it.
    retain();
    fTimer->armed = arming;
    fTimer->deadline = host::nowMicros() + us;
    fTimer->ticket = loopData.thread->post(
        [this, loop, arming] {
            // The gate is closed before the check, so a cancel or removal made by whoever held it
            // is seen. If arming 1 waits here while the timer is armed again as 2, it finds armed
            // == 2 and does nothing.
            loop->closeGate();
            bool due;
            {
                std::lock_guard<std::mutex> guard(fTimer->mutex);
                // Cancelled or re-armed while this firing waited for the gate: it does not happen.
                due = fTimer->armed == arming && workLoop == loop;
                if (due) {
                    // Cleared before the action runs, so an action that arms the timer again does
                    // not have its new timeout wiped.
                    fTimer->armed = 0;
                    fTimer->ticket = 0;
                    fTimer->deadline = 0;
                }
            }
            // Called with the gate closed but the timer's mutex free, so the action may call
            // setTimeoutUS or cancelTimeout.
            if (due && action)
                reinterpret_cast<Action>(action)(owner, this);
            loop->openGate();
            // Gives back the reference taken when this firing was queued, whether or not the
            // action ran.
            release();
        },
        us);
    return kIOReturnSuccess;
}

void IOTimerEventSource::cancelTimeout()
{
    bool takenBack;
    {
        std::lock_guard<std::mutex> lock(fTimer->mutex);
        // A firing the queue gives back will not run its own release(), so its reference is
        // dropped below. One that has already begun releases itself and finds armed changed.
        takenBack = fTimer->ticket && workLoop && HostWorkLoopAccess::data(workLoop).thread->cancel(fTimer->ticket);
        fTimer->ticket = 0;
        fTimer->armed = 0;
        fTimer->deadline = 0;
    }
    // Outside the lock, because the last release would destroy the mutex being held.
    if (takenBack)
        release();
}

namespace host {

// Turns false once a firing has been accepted, even while its action is still running.
bool timerArmed(const IOTimerEventSource *timer)
{
    std::lock_guard<std::mutex> lock(HostTimerAccess::data(timer).mutex);
    return HostTimerAccess::data(timer).armed != 0;
}

unsigned long long timerDeadline(const IOTimerEventSource *timer)
{
    std::lock_guard<std::mutex> lock(HostTimerAccess::data(timer).mutex);
    return HostTimerAccess::data(timer).deadline;
}

} // namespace host
