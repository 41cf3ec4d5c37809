// The debounced latency restart: the host hears of latency changes once, 150 to
// 200 ms after the last one, on the host's run loop (on Windows on the thread's
// timer); at once where no timer can be made.

#include <gtest/gtest.h>

#include <vector>

#include "tests/plugin/controller/ControllerTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace KorvaneVX {
namespace {

using Steinberg::kResultOk;
using Steinberg::Vst::kLatencyChanged;
using Steinberg::Vst::ParamID;
using test::ControllerHost;

#if SMTG_OS_LINUX

class LatencyRestart : public ::testing::Test {
protected:
    void SetUp() override { h.start(); }
    // Steps the clock one millisecond at a time; the loop times at which the host
    // was asked to restart.
    std::vector<Steinberg::uint64> runFor(Steinberg::uint64 ms) {
        std::vector<Steinberg::uint64> at;
        for (Steinberg::uint64 i = 0; i < ms; ++i) {
            const int before = h.restarts();
            h.loop->advance(1);
            for (int k = before; k < h.restarts(); ++k) at.push_back(h.loop->nowMs());
        }
        return at;
    }
    ControllerHost h{true};
};

struct LatencyChange {
    ParamID id;
    double value;
};

TEST_F(LatencyRestart, EachLatencyParameterRestartsOnceWithLatencyChanged) {
    const LatencyChange changes[] = {
        {kLookahead, 0.5}, {kLinkGroup, 0.25}, {kLinkRole, 1.0}, {kMultiband, 1.0}, {kCrossoverPhase, 1.0}};
    for (const auto& c : changes) {
        h.handler->clear();
        const Steinberg::uint64 changedAt = h.loop->nowMs();
        ASSERT_EQ(h.edit->setParamNormalized(c.id, c.value), kResultOk) << c.id;
        EXPECT_EQ(h.restarts(), 0) << c.id;
        const auto at = runFor(400);
        ASSERT_EQ(at.size(), 1u) << c.id;
        EXPECT_GE(at[0] - changedAt, 150u) << c.id;
        EXPECT_LE(at[0] - changedAt, 200u) << c.id;
        EXPECT_EQ(h.handler->calls().back().flags, kLatencyChanged);
        // The timer stops once the host is told.
        EXPECT_EQ(h.loop->timerCount(), 0) << c.id;
    }
}

TEST_F(LatencyRestart, UnchangedValuesAndOtherParametersScheduleNothing) {
    const double lookahead = h.edit->getParamNormalized(kLookahead);
    EXPECT_EQ(h.edit->setParamNormalized(kLookahead, lookahead), kResultOk);
    // Clamped to 0 by the parameter object, which is its value already.
    EXPECT_EQ(h.edit->setParamNormalized(kLinkGroup, -3.0), kResultOk);
    EXPECT_EQ(h.edit->setParamNormalized(kThreshold, 0.9), kResultOk);
    EXPECT_EQ(h.edit->setParamNormalized(kBands, 1.0), kResultOk);
    EXPECT_EQ(h.edit->setParamNormalized(kGainReduction, 0.7), kResultOk);
    EXPECT_EQ(h.edit->setParamNormalized(kGateOpen, 1.0), kResultOk);
    EXPECT_EQ(h.loop->timerCount(), 0);
    runFor(500);
    EXPECT_EQ(h.restarts(), 0);
}

TEST_F(LatencyRestart, TwoChangesHundredMillisecondsApartGiveOneRestartAfterTheSecond) {
    h.edit->setParamNormalized(kLookahead, 0.5);
    runFor(100);
    const Steinberg::uint64 second = h.loop->nowMs();
    h.edit->setParamNormalized(kLookahead, 0.7);
    EXPECT_EQ(h.loop->timerCount(), 1);
    const auto at = runFor(600);
    ASSERT_EQ(at.size(), 1u);
    EXPECT_GE(at[0] - second, 150u);
    EXPECT_LE(at[0] - second, 200u);

    // A later change starts a new round.
    h.edit->setParamNormalized(kMultiband, 1.0);
    EXPECT_EQ(runFor(300).size(), 1u);
}

TEST_F(LatencyRestart, TerminateCancelsAPendingRestart) {
    h.edit->setParamNormalized(kLookahead, 0.5);
    runFor(100);
    h.stop();
    EXPECT_EQ(h.loop->timerCount(), 0);
    runFor(500);
    EXPECT_EQ(h.restarts(), 0);
}

TEST_F(LatencyRestart, WithoutComponentHandlerTheRestartIsDropped) {
    h.edit->setComponentHandler(nullptr);
    h.edit->setParamNormalized(kLookahead, 0.5);
    runFor(300);
    EXPECT_EQ(h.loop->timerCount(), 0);
    h.edit->setComponentHandler(h.handler);
    runFor(300);
    EXPECT_EQ(h.restarts(), 0);
}

#endif  // SMTG_OS_LINUX

#if SMTG_OS_WINDOWS

// The debounce on the thread's timer: its ticks come through the thread's
// messages, while the deadline follows the test's clock.
TEST(LatencyRestartOnWindows, ChangesRestartOnceOnATimerTickAfterTheDelay) {
    ControllerHost h(false);
    h.start();
    h.edit->setParamNormalized(kLookahead, 0.5);
    h.nowNs += 100000000;
    h.edit->setParamNormalized(kCrossoverPhase, 1.0);
    EXPECT_EQ(h.restarts(), 0);
    // 1 ms before the deadline, 150 ms after the second change: ticks do nothing.
    h.nowNs += 149000000;
    ASSERT_EQ(kvxtest::serveTimerTicks(2), 2);
    EXPECT_EQ(h.restarts(), 0);
    h.nowNs += 1000000;
    ASSERT_EQ(kvxtest::serveTimerTicks(1), 1);
    ASSERT_EQ(h.restarts(), 1);
    EXPECT_EQ(h.handler->calls().back().flags, kLatencyChanged);
    // The timer stopped once the host was told.
    EXPECT_EQ(kvxtest::serveTimerTicks(1, 300), 0);

    // Terminate cancels a pending restart and its timer.
    h.edit->setParamNormalized(kLookahead, 0.7);
    h.stop();
    h.nowNs += 1000000000;
    EXPECT_EQ(kvxtest::serveTimerTicks(1, 300), 0);
    EXPECT_EQ(h.restarts(), 1);
}

#else  // Windows always has a timer; elsewhere there is none without a run loop.

TEST(LatencyRestartWithoutRunLoop, EveryChangeRestartsAtOnce) {
    ControllerHost h(false);
    h.start();
    h.edit->setParamNormalized(kLookahead, 0.5);
    EXPECT_EQ(h.restarts(), 1);
    h.edit->setParamNormalized(kLookahead, 0.5);
    EXPECT_EQ(h.restarts(), 1);
    h.edit->setParamNormalized(kCrossoverPhase, 1.0);
    ASSERT_EQ(h.restarts(), 2);
    EXPECT_EQ(h.handler->calls().back().flags, kLatencyChanged);
}

#endif  // SMTG_OS_WINDOWS

}  // namespace
}  // namespace KorvaneVX
