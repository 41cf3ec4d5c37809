// Timer: on Linux on a host run loop, where it ticks only when the loop runs,
// stops cleanly, and cannot be made without a loop; on Windows on the thread's
// message loop.

#include "base/source/timer.h"

#include "kvx/TimerRunLoop.h"
#include "tests/host/TestRunLoop.h"

#include <gtest/gtest.h>

#include <vector>

#if SMTG_OS_WINDOWS
#include <windows.h>
#endif

using namespace Steinberg;

namespace {

#if SMTG_OS_LINUX
using kvxtest::TestRunLoop;

// On Linux the tests put a TestRunLoop into the kvx registry of timer loops, make timers with
// Timer::create and move the loop's clock with advance(). Each tick lands in a recorder that notes
// when and for which timer it came, and may stop or release that timer. The registry outlives a
// single test, so whoever adds a loop must remove it, or the tests that expect no loop would find
// one. On Windows the ticks come through the thread's message queue, which the test itself has to
// serve.
struct Ticks : ITimerCallback {
    std::vector<uint64> at;  // loop time of each tick
    std::vector<Timer*> timers;
    TestRunLoop* loop = nullptr;
    bool stopInside = false;
    bool releaseInside = false;
    void onTimer(Timer* timer) override {
        // Without a loop the time is recorded as 0, so only the number of ticks means anything.
        at.push_back(loop ? loop->nowMs() : 0);
        timers.push_back(timer);
        if (stopInside) timer->stop();
        // Comes last, since this may drop the last reference; the pointer kept in timers may then
        // only be counted, not followed.
        if (releaseInside) timer->release();
    }
};

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        loop = owned(new TestRunLoop);
        kvx::addTimerRunLoop(loop);
        ticks.loop = loop;
    }
    // Timers held in a test's body are gone by now, because its locals are destroyed before
    // TearDown runs.
    void TearDown() override { kvx::removeTimerRunLoop(loop); }
    IPtr<TestRunLoop> loop;
    Ticks ticks;
};

TEST_F(TimerTest, FiresEveryIntervalWhenTheLoopRuns) {
    IPtr<Timer> timer = owned(Timer::create(&ticks, 50));
    ASSERT_TRUE(timer);
    EXPECT_EQ(loop->timerCount(), 1);
    loop->pump();
    loop->advance(49);
    EXPECT_TRUE(ticks.at.empty());
    loop->advance(1);
    // The clock goes from 50 to 170, which passes 100 and 150 but not 200, so one long advance
    // must deliver two ticks, each at its own due time.
    loop->advance(120);
    EXPECT_EQ(ticks.at, (std::vector<uint64>{50, 100, 150}));
    for (Timer* t : ticks.timers) EXPECT_EQ(t, timer.get());
}

TEST_F(TimerTest, StopUnregistersAndNothingFiresAfterwards) {
    IPtr<Timer> timer = owned(Timer::create(&ticks, 10));
    ASSERT_TRUE(timer);
    loop->advance(10);
    timer->stop();
    EXPECT_EQ(loop->timerCount(), 0);
    // Ten more intervals pass, so a timer still registered would show up in the count.
    loop->advance(100);
    EXPECT_EQ(ticks.at.size(), 1u);
    timer->stop();  // a second stop is harmless
}

TEST_F(TimerTest, ReleasingTheLastReferenceUnregisters) {
    // Held as a plain pointer because the test gives up the creation reference by hand; an owning
    // pointer would release it a second time.
    Timer* timer = Timer::create(&ticks, 10);
    ASSERT_NE(timer, nullptr);
    timer->release();
    EXPECT_EQ(loop->timerCount(), 0);
    loop->advance(100);
    EXPECT_TRUE(ticks.at.empty());
}

TEST_F(TimerTest, CallbackMayStopOrReleaseItsOwnTimer) {
    ticks.stopInside = true;
    IPtr<Timer> stopped = owned(Timer::create(&ticks, 10));
    // Five intervals pass, but the stop inside the first tick leaves just that one.
    loop->advance(50);
    EXPECT_EQ(ticks.at.size(), 1u);
    EXPECT_EQ(loop->timerCount(), 0);

    // A second recorder, as the fixture's now stops its timers. It has no loop, so its ticks are
    // only counted.
    Ticks releasing;
    releasing.releaseInside = true;
    ASSERT_NE(Timer::create(&releasing, 10), nullptr);  // the callback drops this reference
    loop->advance(50);
    EXPECT_EQ(releasing.timers.size(), 1u);
    EXPECT_EQ(loop->timerCount(), 0);
}

TEST_F(TimerTest, TimersOnOneLoopFireInTimeOrder) {
    Ticks slow;
    slow.loop = loop;
    IPtr<Timer> a = owned(Timer::create(&ticks, 30));
    IPtr<Timer> b = owned(Timer::create(&slow, 45));
    // Both timers fall due at 90, and neither may lose its tick to the other.
    loop->advance(90);
    EXPECT_EQ(ticks.at, (std::vector<uint64>{30, 60, 90}));
    EXPECT_EQ(slow.at, (std::vector<uint64>{45, 90}));
}

TEST_F(TimerTest, UsesTheLoopAddedLastAndFallsBackWhenItIsRemoved) {
    auto second = owned(new TestRunLoop);
    kvx::addTimerRunLoop(second);
    IPtr<Timer> onSecond = owned(Timer::create(&ticks, 10));
    EXPECT_EQ(second->timerCount(), 1);
    EXPECT_EQ(loop->timerCount(), 0);
    kvx::removeTimerRunLoop(second);
    // A timer already made keeps its loop.
    second->advance(10);
    EXPECT_EQ(ticks.at.size(), 1u);
    IPtr<Timer> onFirst = owned(Timer::create(&ticks, 10));
    EXPECT_EQ(loop->timerCount(), 1);
}

TEST(TimerWithoutLoop, NoRunLoopOrNoCallbackGivesNoTimer) {
    Ticks ticks;
    EXPECT_EQ(Timer::create(&ticks, 50), nullptr);
    auto loop = owned(new TestRunLoop);
    kvx::addTimerRunLoop(loop);
    // A loop is present now, so the missing callback alone must be the reason for the refusal.
    EXPECT_EQ(Timer::create(nullptr, 50), nullptr);
    EXPECT_EQ(loop->timerCount(), 0);
    kvx::removeTimerRunLoop(loop);
    kvx::removeTimerRunLoop(loop);  // removing more often than added is ignored
    kvx::addTimerRunLoop(nullptr);
    // The null added above must not count as a loop.
    EXPECT_EQ(Timer::create(&ticks, 50), nullptr);
}

TEST(TimerWithoutLoop, RunLoopRegistryHoldsAReferenceUntilRemoved) {
    auto loop = owned(new TestRunLoop);
    const int32 before = loop->getRefCount();
    kvx::addTimerRunLoop(loop);
    // Adding the same loop twice takes two references, and each removal gives one back, so the
    // loop stays current until the second removal.
    kvx::addTimerRunLoop(loop);
    EXPECT_EQ(loop->getRefCount(), before + 2);
    kvx::removeTimerRunLoop(loop);
    EXPECT_TRUE(kvx::currentTimerRunLoop());
    kvx::removeTimerRunLoop(loop);
    EXPECT_EQ(loop->getRefCount(), before);
    EXPECT_FALSE(kvx::currentTimerRunLoop());
}

// What found no loop hears when one comes and goes, on the thread that adds or
// removes it, and may make its timer then; an unwatched watcher hears nothing more.
TEST(TimerRunLoopWatcher, HearsEveryAdditionAndRemovalAndMayMakeItsTimerThen) {
    struct Watcher : kvx::TimerRunLoopWatcher {
        void timerRunLoopsChanged() override {
            ++told;
            // The guard keeps the later call, on removal, from making a second timer; that call
            // only raises the count.
            if (!timer) timer = owned(Timer::create(&ticks, 10));
        }
        int told = 0;
        Ticks ticks;
        IPtr<Timer> timer;
    } watcher;
    kvx::watchTimerRunLoops(&watcher);
    auto loop = owned(new TestRunLoop);
    watcher.ticks.loop = loop;
    kvx::addTimerRunLoop(loop);
    EXPECT_EQ(watcher.told, 1);
    EXPECT_TRUE(kvx::isTimerRunLoopAdded(loop));
    loop->advance(10);
    EXPECT_EQ(watcher.ticks.at.size(), 1u);
    kvx::removeTimerRunLoop(loop);
    EXPECT_EQ(watcher.told, 2);
    EXPECT_FALSE(kvx::isTimerRunLoopAdded(loop));
    // The watcher lives on this stack frame, so it has to be taken off the list before the test
    // returns.
    kvx::unwatchTimerRunLoops(&watcher);
    kvx::addTimerRunLoop(loop);
    kvx::removeTimerRunLoop(loop);
    EXPECT_EQ(watcher.told, 2);
    // The loop is declared after the watcher and would be destroyed first; dropping the timer here
    // lets it unregister while the test still holds the loop.
    watcher.timer = nullptr;
}

#endif  // SMTG_OS_LINUX

#if SMTG_OS_WINDOWS
struct Counter : ITimerCallback {
    int ticks = 0;
    bool stopAtThree = false;
    void onTimer(Timer* timer) override {
        // The count rises before the test of stopAtThree, so ticks are counted whether or not the
        // timer is to stop.
        if (++ticks == 3 && stopAtThree) timer->stop();
    }
};

// Serves the thread's message queue until done() or the time is up.
template <class Done>
void serveMessages(Done done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero. done() is asked only
    // between rounds, after the queue has been emptied.
    while (!done() && GetTickCount() - start < milliseconds) {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
        // Gives up the processor between rounds instead of spinning.
        Sleep(1);
    }
}

TEST(TimerOnWindows, TicksThroughTheMessageLoopUntilStopped) {
    Counter counter;
    counter.stopAtThree = true;
    IPtr<Timer> timer = owned(Timer::create(&counter, 5));
    ASSERT_TRUE(timer);
    // Ends at the third tick; the 5000 ms only bound the wait if ticks fail to come.
    serveMessages([&] { return counter.ticks >= 3; }, 5000);
    EXPECT_EQ(counter.ticks, 3);
    serveMessages([] { return false; }, 100);  // nothing more after stop
    EXPECT_EQ(counter.ticks, 3);
    EXPECT_EQ(Timer::create(nullptr, 5), nullptr);
}
#endif

}  // namespace
