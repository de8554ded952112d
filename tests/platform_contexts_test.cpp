// The host's virtual clock, its contexts, locks and timers.
#include <IOKit/IOLib.h>
#include <IOKit/IOTimerEventSource.h>
#include <IOKit/IOWorkLoop.h>
#include <kern/clock.h>

#include <host/Clock.h>
#include <host/Contexts.h>
#include <host/Objects.h>
#include <host/WorkLoops.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Checks that queues, sleeps, locks and timers all follow one virtual clock, which moves only when
// a test advances it or lets the contexts run. Each test starts with fresh contexts at time 0.
// Most post work that notes the time and a word in a shared list, then compare the whole list, so
// that order and time are checked together.
class Contexts : public ::testing::Test {
protected:
    void SetUp() override { host::resetContexts(); }
    std::vector<std::string> events;

    void note(const std::string &what) { events.push_back(std::to_string(host::nowMicros()) + " " + what); }
};

TEST_F(Contexts, WorkRunsAtItsDueTimeInPostingOrder)
{
    host::WorkQueue queue("q");
    queue.post([&] { note("b"); }, 200);
    // Posted second but due first, so it runs at 100; b and c tie at 200 and keep their posting
    // order.
    queue.post([&] { note("a"); }, 100);
    queue.post([&] { note("c"); }, 200);
    note("posted");
    // Runs what falls due up to 150, which is a alone, and leaves the clock at 150 although
    // nothing is due then.
    host::advance(150);
    note("main");
    host::runUntilIdle();
    note("idle");
    EXPECT_EQ(events, (std::vector<std::string>{"0 posted", "100 a", "150 main", "200 b", "200 c", "200 idle"}));
}

TEST_F(Contexts, SleepsInterleaveByVirtualTime)
{
    host::WorkQueue first("first"), second("second");
    // IOSleep takes milliseconds and IODelay microseconds: 10 ms is 10000 and 5000 us is 5000, so
    // the second queue wakes first.
    first.post([&] { note("first starts"); IOSleep(10); note("first wakes"); });
    second.post([&] { note("second starts"); IODelay(5000); note("second wakes"); });
    host::runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"0 first starts", "0 second starts", "5000 second wakes",
                                                "10000 first wakes"}));
}

TEST_F(Contexts, SettleFinishesWorkBegunAndLeavesLaterWorkPending)
{
    host::WorkQueue queue("q"), timer("timer");
    // Ends at 50 * 1000 + 100 = 50100, where settle() stops; the timer's work, due at 1000000, has
    // not begun and waits for runUntilIdle().
    queue.post([&] { note("starts"); IOSleep(50); IODelay(100); note("done"); });
    timer.post([&] { note("timer"); }, 1000000);
    host::settle();
    note("settled");
    host::runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"0 starts", "50100 done", "50100 settled", "1000000 timer"}));
}

TEST_F(Contexts, DeterministicContextsRunOnTheCallersThreadAndThreadedOnesOnTheirOwn)
{
    for (host::Mode mode : {host::Mode::Deterministic, host::Mode::Threaded}) {
        host::resetContexts(mode);
        std::thread::id ran;
        {
            host::WorkQueue queue("q");
            queue.post([&] { IOSleep(1); ran = std::this_thread::get_id(); });
            // Has to come before ran is read: in threaded mode another thread writes it.
            host::runUntilIdle();
        }
        EXPECT_EQ(ran == std::this_thread::get_id(), mode == host::Mode::Deterministic);
    }
    host::resetContexts();
}

TEST_F(Contexts, CancelledWorkNeitherRunsNorMovesTheClock)
{
    host::WorkQueue queue("q");
    uint64_t ticket = queue.post([&] { note("never"); }, 1000000);
    EXPECT_TRUE(queue.cancel(ticket));
    // The ticket is used up by the first cancel, so a second one reports that there was nothing to
    // cancel.
    EXPECT_FALSE(queue.cancel(ticket));
    host::runUntilIdle();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(host::nowMicros(), 0u);
}

TEST_F(Contexts, AContendedLockMakesTheWaiterGiveWay)
{
    IOLock *lock = IOLockAlloc();
    host::WorkQueue queue("q");
    // Taken before the queue's work has run, so that the work blocks on it during the advance and
    // goes on only after main unlocks, still at 40.
    IOLockLock(lock);
    queue.post([&] { IOLockLock(lock); note("queue has the lock"); IOLockUnlock(lock); });
    host::advance(40);
    note("main unlocks");
    IOLockUnlock(lock);
    host::runUntilIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"40 main unlocks", "40 queue has the lock"}));
    EXPECT_TRUE(IOLockTryLock(lock));
    IOLockUnlock(lock);
    IOLockFree(lock);
}

// The kernel panics when a lock is released by a thread that does not hold it; so does the
// stand-in, so that such a fault fails the test that makes it.
TEST_F(Contexts, ReleasingALockTheContextDoesNotHoldPanics)
{
    // This style runs the test program afresh for the dying statement instead of only forking,
    // which matters where threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    IOLock *lock = IOLockAlloc();
    EXPECT_DEATH(IOLockUnlock(lock), "panic: IOLockUnlock: .* released by main, which does not hold it \\(not held\\)");
    {
        host::WorkQueue queue("q");
        // Ends with the lock still taken, so that main's unlock below meets a lock held by another
        // context, not a free one.
        queue.post([&] { IOLockLock(lock); });
        host::runUntilIdle();
    }
    EXPECT_DEATH(IOLockUnlock(lock), "released by main, which does not hold it \\(held by another context\\)");
    IOLockFree(lock);
}

TEST_F(Contexts, ClocksReadTheVirtualTime)
{
    // 5.95 s of base and 0.08 s of advance make 6.03 s: the microseconds carry over into the
    // seconds, 6 and 30000.
    host::setSystemClockBase(5 * 1000000 + 950000);
    host::advance(80000);
    clock_sec_t secs;
    clock_usec_t micros;
    clock_get_system_microtime(&secs, &micros);
    EXPECT_EQ(secs, 6u);
    EXPECT_EQ(micros, 30000u);
    uint64_t uptime;
    clock_get_uptime(&uptime);
    // Uptime is in nanoseconds and leaves the base out: 80000 us is 80000000.
    EXPECT_EQ(uptime, 80000u * 1000);
    host::setSystemClockBase(0);
}

struct TimerOwner : OSObject {
    std::vector<uint64_t> firings;
    static void fired(OSObject *owner, IOTimerEventSource *) { static_cast<TimerOwner *>(owner)->firings.push_back(host::nowMicros()); }
};

TEST_F(Contexts, TimerFiresOnceAtItsDeadlineAndReArmingReplaces)
{
    long before = host::liveObjectCount();
    {
        TimerOwner owner;
        IOWorkLoop *loop = IOWorkLoop::workLoop();
        IOTimerEventSource *timer = IOTimerEventSource::timerEventSource(&owner, &TimerOwner::fired);
        EXPECT_EQ(timer->setTimeoutMS(1), kIOReturnNotReady);  // on no work loop yet
        ASSERT_EQ(loop->addEventSource(timer), kIOReturnSuccess);

        timer->setTimeoutMS(100);
        host::advance(50000);
        // The first deadline was 100000; armed again at 50000, the timer is due at 50000 + 100000
        // = 150000, and the old deadline must not fire as well.
        timer->cancelTimeout();
        timer->setTimeoutMS(100);  // replaces: one firing, 100 ms after the re-arm
        EXPECT_TRUE(host::timerArmed(timer));
        EXPECT_EQ(host::timerDeadline(timer), 150000u);
        host::runUntilIdle();
        EXPECT_EQ(owner.firings, (std::vector<uint64_t>{150000}));
        EXPECT_FALSE(host::timerArmed(timer));

        timer->setTimeoutMS(10);
        // The timer is armed for 10 ms here, yet the list of firings stays at one entry.
        loop->removeEventSource(timer);  // a pending firing goes with it
        host::runUntilIdle();
        EXPECT_EQ(owner.firings.size(), 1u);
        timer->release();
        loop->release();
    }
    EXPECT_EQ(host::liveObjectCount(), before);
}

} // namespace
