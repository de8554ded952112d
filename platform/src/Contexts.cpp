// The host's execution contexts and its one clock (see host/Contexts.h).
//
// Deterministic mode runs every context as a fiber on the driving caller's thread: exactly one
// context is `running`, and a context that gives way picks its successor (earliest wake time,
// then the order in which contexts became ready) and switches to it. Nothing else ever runs,
// so a run is repeatable to the microsecond. The scheduler's mutex guards its state for the
// threaded mode; a fiber lets go of it before it switches, since the next one takes it on the
// same thread.
#include <host/Contexts.h>

#include "Fiber.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

struct Context {
    enum class State { Ready, Blocked, Done };

    ContextId id = 0;
    std::string name;
    std::unique_ptr<Fiber> fiber;  // deterministic mode
    State state = State::Ready;
    uint64_t wake = 0;
    uint64_t order = 0;
    bool waitingForIdle = false;  // the driving caller in runUntilIdle
    bool waitingForWork = false;  // a work queue between items (it has begun nothing)
};

struct Scheduler {
    std::mutex mutex;
    Mode mode = Mode::Deterministic;
    std::atomic<uint64_t> now{0};
    Context main;
    std::vector<Context *> contexts{&main};
    Context *running = &main;
    uint64_t order = 0;
    ContextId nextId = 1;
    // Threaded mode: work items queued or running anywhere, for runUntilIdle.
    long outstanding = 0;
    std::condition_variable idle;
    // The context in settle(), while it waits for the others to finish what they have begun.
    Context *settler = nullptr;

    Scheduler()
    {
        main.name = "main";
        main.fiber = std::make_unique<Fiber>();
    }
};

Scheduler &scheduler()
{
    static Scheduler *instance = new Scheduler;  // outlives every context thread
    return *instance;
}

// Threaded mode: the context of the calling thread. Deterministic contexts share one thread
// and are told apart by the scheduler's `running`.
thread_local Context *self = nullptr;

Context &me()
{
    Scheduler &s = scheduler();
    if (s.mode == Mode::Deterministic)
        return *s.running;
    return self ? *self : s.main;
}

void makeReady(Context &context, uint64_t wake)
{
    Scheduler &s = scheduler();
    context.state = Context::State::Ready;
    context.wake = wake;
    context.order = ++s.order;
}

[[noreturn]] void deadlock()
{
    std::fprintf(stderr, "host scheduler: every context is waiting and no time can pass:\n");
    for (Context *context : scheduler().contexts)
        std::fprintf(stderr, "  %s: %s\n", context->name.c_str(),
                     context->state == Context::State::Blocked ? "blocked" : "ready");
    std::abort();
}

Context *pickNext()
{
    Context *best = nullptr;
    Context *idleWaiter = nullptr;
    for (Context *context : scheduler().contexts) {
        if (context->state != Context::State::Ready)
            continue;
        if (context->waitingForIdle) {
            idleWaiter = context;
            continue;
        }
        // While a caller settles, work that has not begun and is due later stays pending.
        if (scheduler().settler && context->waitingForWork && context->wake > scheduler().now.load())
            continue;
        if (!best || context->wake < best->wake || (context->wake == best->wake && context->order < best->order))
            best = context;
    }
    return best ? best : idleWaiter;
}

// Picks the context to run next, moves the clock to its wake time and makes it the running one.
Context &handOver()
{
    Scheduler &s = scheduler();
    Context *next = pickNext();
    if (!next)
        deadlock();
    if (!next->waitingForIdle && next->wake > s.now.load())
        s.now.store(next->wake);
    s.running = next;
    return *next;
}

// Gives way to the next context; the caller has already set its own state. Returns when the
// caller runs again.
void giveWay(std::unique_lock<std::mutex> &lock)
{
    Context &current = me();
    Context &next = handOver();
    if (&next == &current)
        return;
    lock.unlock();
    Fiber::switchTo(*current.fiber, *next.fiber);
    lock.lock();
}

} // namespace

void resetContexts(Mode mode)
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.contexts.size() != 1 || s.outstanding != 0) {
        std::fprintf(stderr, "host scheduler: reset while work queues exist\n");
        std::abort();
    }
    s.mode = mode;
    s.now.store(0);
    s.order = 0;
    s.running = &s.main;
    makeReady(s.main, 0);
}

Mode contextMode()
{
    return scheduler().mode;
}

uint64_t nowMicros()
{
    return scheduler().now.load();
}

ContextId currentContext()
{
    return me().id;
}

const std::string &currentContextName()
{
    return me().name;
}

void advance(uint64_t micros)
{
    Scheduler &s = scheduler();
    if (s.mode == Mode::Threaded) {
        s.now.fetch_add(micros);
        std::this_thread::yield();
        return;
    }
    std::unique_lock<std::mutex> lock(s.mutex);
    makeReady(me(), s.now.load() + micros);
    giveWay(lock);
}

namespace {

// Gives way until no other context has anything to do; settling, only until none has work it
// has begun and not finished.
void waitForOthers(bool settling)
{
    Scheduler &s = scheduler();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.mode == Mode::Threaded) {
        s.idle.wait(lock, [&] { return s.outstanding == 0; });
        return;
    }
    Context &current = me();
    makeReady(current, s.now.load());
    current.waitingForIdle = true;
    if (settling)
        s.settler = &current;
    giveWay(lock);
    current.waitingForIdle = false;
    s.settler = nullptr;
}

} // namespace

void runUntilIdle()
{
    waitForOthers(false);
}

void settle()
{
    waitForOthers(true);
}

// ---- Blocker

struct Blocker::Impl {
    std::vector<Context *> waiters;
    std::condition_variable threadedWake;
};

Blocker::Blocker() : impl_(new Impl) {}

Blocker::~Blocker()
{
    delete impl_;
}

void Blocker::wait(const std::function<bool()> &ready)
{
    Scheduler &s = scheduler();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!ready()) {
        if (s.mode == Mode::Threaded) {
            impl_->threadedWake.wait(lock);
            continue;
        }
        impl_->waiters.push_back(&me());
        me().state = Context::State::Blocked;
        giveWay(lock);
    }
}

void Blocker::wakeAll(const std::function<void()> &change)
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    change();
    impl_->threadedWake.notify_all();
    for (Context *waiter : impl_->waiters)
        makeReady(*waiter, s.now.load());
    impl_->waiters.clear();
}

// ---- WorkQueue

struct WorkQueue::Impl {
    struct Item {
        uint64_t due;
        uint64_t ticket;
        std::function<void()> fn;
    };

    Context context;
    std::thread thread;  // threaded mode
    std::vector<Item> items;
    uint64_t nextTicket = 1;
    bool stopping = false;
    Context *joiner = nullptr;
    std::condition_variable threadedWork;

    // The item due first; among equals, the one posted first (tickets rise).
    std::vector<Item>::iterator earliest()
    {
        return std::min_element(items.begin(), items.end(), [](const Item &a, const Item &b) {
            return a.due != b.due ? a.due < b.due : a.ticket < b.ticket;
        });
    }

    void runItem(std::unique_lock<std::mutex> &lock, std::vector<Item>::iterator item)
    {
        std::function<void()> fn = std::move(item->fn);
        items.erase(item);
        lock.unlock();
        fn();
        lock.lock();
    }

    // Serves items until the queue stops; answers the fiber to hand over to.
    Fiber &serveDeterministic();
    void serveThreaded();
};

Fiber &WorkQueue::Impl::serveDeterministic()
{
    Scheduler &s = scheduler();
    std::unique_lock<std::mutex> lock(s.mutex);
    while (!stopping) {
        context.waitingForWork = true;
        if (items.empty()) {
            context.state = Context::State::Blocked;
            giveWay(lock);
            continue;
        }
        auto item = earliest();
        if (item->due > s.now.load()) {
            makeReady(context, item->due);
            giveWay(lock);
            continue;
        }
        context.waitingForWork = false;
        runItem(lock, item);
    }
    context.state = Context::State::Done;
    s.contexts.erase(std::find(s.contexts.begin(), s.contexts.end(), &context));
    if (joiner)
        makeReady(*joiner, s.now.load());
    return *handOver().fiber;
}

void WorkQueue::Impl::serveThreaded()
{
    Scheduler &s = scheduler();
    std::unique_lock<std::mutex> lock(s.mutex);
    self = &context;
    for (;;) {
        threadedWork.wait(lock, [&] { return stopping || !items.empty(); });
        if (stopping)
            break;
        auto item = earliest();
        // Nobody waits in real time: the clock jumps to the item's due time.
        if (item->due > s.now.load())
            s.now.store(item->due);
        runItem(lock, item);
        if (--s.outstanding == 0)
            s.idle.notify_all();
    }
    s.contexts.erase(std::find(s.contexts.begin(), s.contexts.end(), &context));
}

WorkQueue::WorkQueue(std::string name) : impl_(new Impl)
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    impl_->context.id = s.nextId++;
    impl_->context.name = std::move(name);
    impl_->context.state = Context::State::Blocked;
    impl_->context.waitingForWork = true;
    s.contexts.push_back(&impl_->context);
    if (s.mode == Mode::Threaded)
        impl_->thread = std::thread([impl = impl_] { impl->serveThreaded(); });
    else
        impl_->context.fiber = std::make_unique<Fiber>(
            [](void *impl) -> Fiber & { return static_cast<Impl *>(impl)->serveDeterministic(); }, impl_);
}

WorkQueue::~WorkQueue()
{
    Scheduler &s = scheduler();
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        if (&me() == &impl_->context) {
            std::fprintf(stderr, "host scheduler: %s destroyed from its own context\n", impl_->context.name.c_str());
            std::abort();
        }
        if (s.mode == Mode::Threaded)
            s.outstanding -= static_cast<long>(impl_->items.size());
        impl_->items.clear();
        impl_->stopping = true;
        if (s.mode == Mode::Threaded) {
            impl_->threadedWork.notify_all();
            if (s.outstanding == 0)
                s.idle.notify_all();
        } else {
            // A queue waiting for work wakes to see that it is stopping; one in the middle of
            // an item (asleep or waiting for a lock) finishes the item first.
            if (impl_->context.waitingForWork)
                makeReady(impl_->context, s.now.load());
            impl_->joiner = &me();
            me().state = Context::State::Blocked;
            giveWay(lock);
        }
    }
    // Deterministic: the context has finished, and its fiber goes with it.
    if (impl_->thread.joinable())
        impl_->thread.join();
    delete impl_;
}

uint64_t WorkQueue::post(std::function<void()> fn, uint64_t delayMicros)
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    uint64_t due = s.now.load() + delayMicros;
    uint64_t ticket = impl_->nextTicket++;
    impl_->items.push_back({due, ticket, std::move(fn)});
    if (s.mode == Mode::Threaded) {
        ++s.outstanding;
        impl_->threadedWork.notify_one();
        return ticket;
    }
    Context &context = impl_->context;
    if (impl_->context.waitingForWork &&
        (context.state == Context::State::Blocked || (context.state == Context::State::Ready && due < context.wake)))
        makeReady(context, due);
    return ticket;
}

bool WorkQueue::cancel(uint64_t ticket)
{
    Scheduler &s = scheduler();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto &items = impl_->items;
    auto found = std::find_if(items.begin(), items.end(), [&](const Impl::Item &item) { return item.ticket == ticket; });
    if (found == items.end())
        return false;
    items.erase(found);
    if (s.mode == Mode::Threaded) {
        if (--s.outstanding == 0)
            s.idle.notify_all();
        return true;
    }
    // A queue waiting for the removed item must not move the clock to its due time.
    Context &context = impl_->context;
    if (impl_->context.waitingForWork && context.state == Context::State::Ready) {
        if (items.empty())
            context.state = Context::State::Blocked;
        else
            makeReady(context, impl_->earliest()->due);
    }
    return true;
}

ContextId WorkQueue::id() const
{
    return impl_->context.id;
}

} // namespace host
