// The meter sender when the host disconnects and reconnects the components of an
// active instance: meters come back without a new activation, and a disconnection
// while the audio thread sends meter blocks is no race.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "plugin/meters/MeterBlock.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/plugin/meters/MeterFlowFixture.h"
#include "tests/plugin/processor/ProcessorTestSupport.h"

namespace KorvaneVX::test {
namespace {

void reconnect(MeterFlow& flow) {
    flow.connection.reset();
    Steinberg::FUnknownPtr<IConnectionPoint> controllerSide(flow.h.edit);
    flow.connection.emplace(controllerSide, static_cast<IConnectionPoint*>(flow.processor.get()));
    ASSERT_EQ(flow.connection->result(), kResultOk);
}

TEST(MeterReconnect, MetersArriveAgainAfterAReconnectWithoutANewActivation) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        SCOPED_TRACE(carrierName(carrier));
        MeterFlow flow(carrier);
        flow.start();
        flow.openEditor(true);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            block.run(*flow.processor, 4, 400);
            flow.deliver();
            EXPECT_TRUE(flow.h.controller->takeMeterSnapshot().fresh);
            flow.connection->disconnect();
            block.run(*flow.processor, 4, 400);
            flow.deliver();
            EXPECT_FALSE(flow.h.controller->takeMeterSnapshot().fresh);
            reconnect(flow);
        }
        if (flow.queue) {
            EXPECT_EQ(flow.queue->opens(), 4);
            EXPECT_EQ(flow.queue->closes(), 3);
        }
        // An instance connected while inactive opens no queue until it is activated.
        flow.stop();
        flow.connection->disconnect();
        reconnect(flow);
        block.run(*flow.processor, 4, 400);
        flow.deliver();
        EXPECT_FALSE(flow.h.controller->takeMeterSnapshot().fresh);
        if (flow.queue) {
            EXPECT_FALSE(flow.queue->queueOpen());
        }
    }
}

// What happens to the editor while the components are disconnected reaches the
// processor once they are connected again: the editor opened, closed, or its
// key-listen monitor switched on meanwhile.
TEST(MeterReconnect, TheEditorsStateReachesTheProcessorOnceConnectedAgain) {
    struct Case {
        const char* what;
        bool openBefore;
        bool openAfter;
        uint32 monitorAfter;
    };
    const Case cases[] = {{"opened while disconnected", false, true, 0},
                          {"closed while disconnected", true, false, 0},
                          {"key listen switched on while disconnected", true, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterFlow flow(Carrier::kHostQueue);
        flow.start();
        IPtr<IPlugView> view;
        if (c.openBefore) view = owned(flow.h.edit->createView(ViewType::kEditor));
        flow.connection->disconnect();
        if (c.openAfter && !view) view = owned(flow.h.edit->createView(ViewType::kEditor));
        if (!c.openAfter) view = nullptr;
        if (c.monitorAfter) flow.h.controller->setMonitorMode(c.monitorAfter);
        reconnect(flow);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        block.run(*flow.processor, 4, 400);
        flow.deliver();
        const MeterSnapshot s = flow.h.controller->takeMeterSnapshot();
        EXPECT_EQ(s.fresh, c.openAfter);
        EXPECT_EQ((s.statusFlags & MeterStatus::kKeyListenAudible) != 0, c.monitorAfter == 1);
    }
}

// Only the peer's own disconnection closes the queue: a stranger's leaves the meters on.
TEST(MeterReconnect, DisconnectingAStrangerKeepsTheMetersFlowing) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        SCOPED_TRACE(carrierName(carrier));
        MeterFlow flow(carrier);
        flow.start();
        flow.openEditor(true);
        auto stranger = owned(new kvxtest::ConnectionProxy(nullptr));
        EXPECT_NE(flow.processor->disconnect(stranger), kResultOk);
        EXPECT_NE(flow.processor->disconnect(nullptr), kResultOk);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        block.run(*flow.processor, 4, 400);
        flow.deliver();
        EXPECT_TRUE(flow.h.controller->takeMeterSnapshot().fresh);
    }
}

// A block too small for the meters goes back at once: it is neither kept for later
// (which would stop the meters for good) nor left for a close to wait on.
TEST(MeterReconnect, ABlockTooSmallForTheMetersGoesBackAtOnce) {
    MeterFlow flow(Carrier::kHostQueue);
    flow.start();
    flow.openEditor(true);
    kvxtest::ProcessBlock block({2}, {2}, 512);
    flow.queue->reportBlockSize(700);
    block.run(*flow.processor, 4, 400);
    flow.deliver();
    EXPECT_FALSE(flow.h.controller->takeMeterSnapshot().fresh);
    flow.queue->reportBlockSize(0);
    block.run(*flow.processor, 4, 400);
    flow.deliver();
    EXPECT_TRUE(flow.h.controller->takeMeterSnapshot().fresh);
    flow.connection->disconnect();
    EXPECT_FALSE(flow.queue->queueOpen());
}

// A host that terminates an active, connected instance without disconnecting it
// leaves no queue open and no timer sending to the controller.
TEST(MeterReconnect, TerminatingWithoutADisconnectionClosesTheQueue) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        SCOPED_TRACE(carrierName(carrier));
        MeterFlow flow(carrier);
        flow.start();
        flow.openEditor(true);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        block.run(*flow.processor, 4, 400);
        ASSERT_EQ(flow.component->terminate(), kResultOk);
        if (flow.queue) {
            EXPECT_FALSE(flow.queue->queueOpen());
        }
        EXPECT_TRUE(flow.h.controller->takeMeterSnapshot().fresh);  // what was sent still came
        const size_t sent = flow.connection->fromB().messages().size();
        flow.deliver();
        EXPECT_EQ(flow.connection->fromB().messages().size(), sent);
    }
}

// One thread processes with the editor open while the host's thread disconnects
// and reconnects, over and over. The sanitizer runs see any race on the queue or
// use of its freed memory; each reconnection opens the queue again, and meters
// still arrive at the end.
TEST(MeterReconnect, DisconnectingWhileTheAudioThreadSendsIsNoRace) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        SCOPED_TRACE(carrierName(carrier));
        MeterFlow flow(carrier);
        // At 6 kHz the meter period is 100 samples: every call of 100 sends a block,
        // so the audio thread holds one much of the time.
        flow.start(6000.0, 100);
        flow.openEditor(true);
        kvxtest::ProcessBlock block({2}, {2}, 100, 6000.0);
        std::atomic<bool> done{false};
        std::atomic<int> processed{0};
        std::thread audio([&] {
            while (!done.load(std::memory_order_relaxed)) {
                block.run(*flow.processor, 1, 100);
                processed.fetch_add(1, std::memory_order_relaxed);
            }
        });
        constexpr int kRounds = 3000;
        for (int round = 0; round < kRounds; ++round) {
            const int before = processed.load(std::memory_order_relaxed);
            while (processed.load(std::memory_order_relaxed) == before) std::this_thread::yield();
            // Now and then what was sent is carried meanwhile (a tick of a thread
            // timer on Windows takes milliseconds).
            if (round % 10 == 0) flow.deliver();
            flow.connection->disconnect();
            reconnect(flow);
        }
        // Meters flow on the last connection.
        flow.h.controller->takeMeterSnapshot();
        const int before = processed.load(std::memory_order_relaxed);
        while (processed.load(std::memory_order_relaxed) < before + 20) std::this_thread::yield();
        done.store(true, std::memory_order_relaxed);
        audio.join();
        flow.deliver();
        EXPECT_TRUE(flow.h.controller->takeMeterSnapshot().fresh);
        if (flow.queue) {
            EXPECT_EQ(flow.queue->opens(), kRounds + 1);
            EXPECT_EQ(flow.queue->closes(), kRounds);
        }
    }
}

}  // namespace
}  // namespace KorvaneVX::test
