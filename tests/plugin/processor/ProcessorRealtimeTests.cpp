// The audio thread's rule: process allocates nothing, whatever the block carries.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <limits>

#include "plugin/ProcessorMessages.h"
#include "tests/plugin/meters/MeterFlowFixture.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/EngineHarness.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::ProcessBlock;

TEST(ProcessorRealtime, ProcessAllocatesNothingWithAutomationMidiSidechainAndMeters) {
    HostedProcessor p;
    ASSERT_EQ(p.component().activateBus(kAudio, kInput, 1, true), kResultTrue);
    p.start(48000.0, 512);
    ASSERT_EQ(sendMessage(p.connection(), kEditorOpenMessage, kEditorOpenAttr, 1), kResultOk);
    ASSERT_EQ(sendMessage(p.connection(), kMonitorMessage, kMonitorModeAttr, 2), kResultOk);
    ProcessBlock block({2, 2}, {2}, 512);
    applyParams(p.audio(), block, {{kMidiOut, 1.0}, {kBleedReject, 1.0}});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    int events = 0;
    int32 ok = 0;
    {
        kvxtest::AllocCounter counter;
        ok = block.run(
            p.audio(), 400, 512,
            [nan](ProcessBlock& b, int32 i) {
                const bool hit = i % 16 < 3;
                fillSine(b, 0, 2, hit ? 0.5 : 0.0005, 220.0, int64{i} * 512);
                fillSine(b, 1, 2, 0.05, 3000.0, int64{i} * 512);
                // Automation every block: a moving threshold, a switch, and points to drop.
                b.inputParameters().add(kThreshold, 0, 0.3 + 0.002 * (i % 50));
                b.inputParameters().add(kThreshold, 256, 0.31 + 0.002 * (i % 50));
                b.inputParameters().add(kKeySource, 0, (i / 40) % 2 ? 1.0 : 0.0);
                b.inputParameters().add(kRejectSource, 0, (i / 60) % 2 ? 1.0 : 0.0);
                b.inputParameters().add(kRange, 0, nan);
                b.inputParameters().add(kGateOpen, 0, 0.5);
                if (i % 100 == 99) b.data().numSamples = 0;
            },
            [&events](ProcessBlock& b, int32) { events += b.outputEvents().getEventCount(); });
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(ok, 400);
    EXPECT_GT(events, 0);  // the notes path was exercised
}

// With the editor open, meter blocks go out on either carrier and a full queue
// turns blocks away, and still nothing on the audio thread allocates.
TEST(ProcessorRealtime, ProcessAllocatesNothingWhileSendingMeterBlocksOnEitherCarrier) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        SCOPED_TRACE(carrierName(carrier));
        MeterFlow flow(carrier);
        ASSERT_EQ(flow.component->activateBus(kAudio, kInput, 1, true), kResultTrue);
        flow.start(48000.0, 512);
        flow.openEditor(true);
        ProcessBlock block({2, 2}, {2}, 512);
        applyParams(*flow.processor, block, {{kMidiOut, 1.0}, {kLinkGroup, 0.2}});
        block.context().state = ProcessContext::kPlaying;
        int64_t allocations = 0;
        for (int32 round = 0; round < 20; ++round) {
            {
                kvxtest::AllocCounter counter;
                block.run(*flow.processor, 40, 512, [round](ProcessBlock& b, int32 i) {
                    fillSine(b, 0, 2, i % 8 < 2 ? 0.5 : 0.0005, 220.0, int64{round * 40 + i} * 512);
                    fillSine(b, 1, 2, 0.05, 3000.0, int64{i} * 512);
                }, [](ProcessBlock&, int32) {});
                allocations += counter.count();
            }
            // Every other round nothing is delivered, so the queue fills up.
            if (round % 2) flow.deliver();
        }
        EXPECT_EQ(allocations, 0);
        EXPECT_GT(flow.h.controller->takeMeterSnapshot().triggerCount, 0);  // blocks did arrive
    }
}

// Linear phase switched on while playing, then three bands, off and on again,
// in an instance activated with the default settings: the buffers come from
// the process's spares, nothing allocates, and an impulse afterwards is heard
// with the latency reported.
TEST(ProcessorRealtime, SwitchingToLinearPhaseWhilePlayingAllocatesNothing) {
    HostedProcessor p;
    p.start(48000.0, 512);
    ProcessBlock block({2}, {2}, 512);
    block.context().state = ProcessContext::kPlaying;
    applyParams(p.audio(), block, {{kRange, normalizedFor(kRange, [](GateSettings& s) { s.rangeDb = 0.0; })}});
    ASSERT_FALSE(p.concrete().gateEngine().holdsLinearPhase());
    constexpr int32 kBlocks = 60, kImpulseBlock = 50;
    std::vector<float> heard;
    heard.reserve(static_cast<size_t>(kBlocks) * 512);
    int32 ok = 0;
    {
        kvxtest::AllocCounter counter;
        ok = block.run(
            p.audio(), kBlocks, 512,
            [](ProcessBlock& b, int32 i) {
                for (int32 c = 0; c < 2; ++c)
                    for (int32 n = 0; n < 512; ++n) b.input(0, c)[n] = i == kImpulseBlock && n == 100 ? 1.0f : 0.0f;
                if (i == 4) {
                    b.inputParameters().add(kMultiband, 0, 1.0);
                    b.inputParameters().add(kCrossoverPhase, 0, 1.0);
                }
                if (i == 12) b.inputParameters().add(kBands, 0, 1.0);
                if (i == 20) b.inputParameters().add(kMultiband, 0, 0.0);
                if (i == 28) b.inputParameters().add(kMultiband, 0, 1.0);
            },
            [&heard](ProcessBlock& b, int32) { heard.insert(heard.end(), b.output(0, 1), b.output(0, 1) + 512); });
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(ok, kBlocks);
    EXPECT_TRUE(p.concrete().gateEngine().holdsLinearPhase());
    EXPECT_EQ(p.audio().getLatencySamples(), 48u + 2559u);
    EXPECT_EQ(kvxtest::impulseOnset(heard), static_cast<size_t>(kImpulseBlock * 512 + 100 + 48 + 2559));
}

}  // namespace
}  // namespace KorvaneVX::test
