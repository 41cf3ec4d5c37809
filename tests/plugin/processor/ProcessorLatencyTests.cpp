// The latency the processor reports, and what setupProcessing prepares for.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include "plugin/processor/Latency.h"
#include "tests/support/EngineHarness.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::ProcessBlock;

// The tables below fill this by position, so {1.0, 1, kRoleReceive} sets lookahead, group and role
// and leaves the rest at these defaults. A field inserted in the middle would shift the values in
// those rows; add new ones at the end.
struct LatencySettings {
    double lookaheadMs = 1.0;
    int32 linkGroup = 0;
    int32 linkRole = kRoleSendReceive;
    bool multiband = false;
    int32 phase = kPhaseZeroLatency;
    int32 bands = 2;
};

// The store values for the settings, as a state the host restores. The range
// is 0 dB, so the gate passes everything and the output is the input delayed.
std::vector<uint8_t> latencyState(const LatencySettings& l) {
    GateSettings s;
    s.lookaheadMs = l.lookaheadMs;
    s.linkGroup = l.linkGroup;
    s.linkRole = l.linkRole;
    s.multiband = l.multiband;
    s.crossoverPhase = l.phase;
    s.bands = l.bands;
    s.rangeDb = 0.0;
    std::vector<StatePair> pairs;
    // Just these seven parameters go into the state. A field added to LatencySettings has no
    // effect until it is copied above and its id is listed here.
    for (ParamId id : {kLookahead, kLinkGroup, kLinkRole, kMultiband, kCrossoverPhase, kBands, kRange})
        pairs.push_back(floatPair(id, static_cast<float>(settingsToNormalized(id, s))));
    return processorState(pairs);
}

// Never activates the processor, so the result rests on the set-up and the restored settings
// alone. The checks are EXPECT because the ASSERT macros need a function that returns void.
uint32 latencyFor(double rate, int32 maxBlock, const LatencySettings& l) {
    HostedProcessor p;
    EXPECT_EQ(p.setup(rate, maxBlock), kResultOk);
    auto stream = owned(new kvxtest::RecordingStream(latencyState(l)));
    EXPECT_EQ(p.component().setState(stream), kResultOk);
    // Straight from the store: no block has run since the state arrived.
    return p.audio().getLatencySamples();
}

TEST(ProcessorLatency, TheSumOfLookaheadLinkAndLinearPhaseParts) {
    const LatencySettings all{1.0, 1, kRoleSendReceive, true, kPhaseLinear};
    struct Case {
        const char* name;
        double rate;
        int32 maxBlock;
        LatencySettings settings;
        uint32 expected;
    };
    // The first row adds up as 1 ms at 48 kHz = 48, link 512 + 32 = 544, and linear phase 2559,
    // together 3151. The link part is the block size rounded up plus 32: 8 becomes 16 + 32 = 48,
    // 17 becomes 32 + 32 = 64, and 10000 is capped to 4096 + 32 = 4128. The linear phase part
    // grows with the rate, and the rows for 63999 and 64000 pin its first step to the exact rate.
    const Case cases[] = {
        {"lookahead 48 + link 544 + linear phase 2559", 48000.0, 512, all, 3151},
        {"Send adds no link part", 48000.0, 512, {1.0, 1, kRoleSend, true, kPhaseLinear}, 48 + 2559},
        {"Receive adds it", 48000.0, 512, {1.0, 1, kRoleReceive, true, kPhaseLinear}, 3151},
        {"block of 8: link part 48", 48000.0, 8, all, 48 + 48 + 2559},
        {"block of 17 rounds up to 32", 48000.0, 17, {1.0, 8, kRoleReceive, false, kPhaseLinear}, 48 + 64},
        {"block above 4096 counts as 4096", 48000.0, 10000, {1.0, 1, kRoleSendReceive, false, 0}, 48 + 4128},
        {"defaults", 48000.0, 512, {}, 48},
        {"no lookahead", 48000.0, 512, {0.0, 0, 0, false, 0}, 0},
        {"10 ms lookahead at 44100", 44100.0, 512, {10.0, 0, 0, false, 0}, 441},
        {"linear phase only with multiband", 48000.0, 512, {1.0, 0, 0, false, kPhaseLinear}, 48},
        {"zero-latency crossover", 48000.0, 512, {1.0, 0, 0, true, kPhaseZeroLatency}, 48},
        {"just under 64 kHz", 63999.0, 512, {0.0, 0, 0, true, kPhaseLinear}, 2559},
        {"64 kHz", 64000.0, 512, {0.0, 0, 0, true, kPhaseLinear}, 5119},
        {"96 kHz", 96000.0, 512, {1.0, 0, 0, true, kPhaseLinear}, 96 + 5119},
        {"128 kHz", 128000.0, 512, {1.0, 0, 0, true, kPhaseLinear}, 128 + 10239},
        {"192 kHz", 192000.0, 512, {1.0, 0, 0, true, kPhaseLinear}, 192 + 10239},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(latencyFor(c.rate, c.maxBlock, c.settings), c.expected);
    }
}

// How long an impulse at sample 100 takes to its response's onset, rendered in
// blocks of maxBlock.
int64 heardLatency(HostedProcessor& p, double rate, int32 maxBlock, int64 length) {
    ProcessBlock block({2}, {2}, maxBlock, rate);
    std::vector<float> out;
    // Renders whole blocks, so the output may run past length by part of a block.
    for (int64 pos = 0; pos < length; pos += maxBlock) {
        block.next(maxBlock);
        // pos + i is the position in the whole stream, so the impulse occurs once: at offset 100
        // of the first block of 512, but at offset 36 of the second block when blocks are 64 long.
        for (int32 c = 0; c < 2; ++c)
            for (int32 i = 0; i < maxBlock; ++i) block.input(0, c)[i] = pos + i == 100 ? 1.0f : 0.0f;
        EXPECT_EQ(p.audio().process(block.data()), kResultOk);
        out.insert(out.end(), block.output(0, 1), block.output(0, 1) + maxBlock);
    }
    // The onset is an index into the whole output, so the impulse's own position is taken off.
    return static_cast<int64>(kvxtest::impulseOnset(out)) - 100;
}

TEST(ProcessorLatency, ReportedLatencyIsWhatAnImpulseTakes) {
    struct Case {
        const char* name;
        double rate;
        int32 maxBlock;
        LatencySettings settings;
    };
    const Case cases[] = {
        {"defaults", 48000.0, 512, {}},
        {"no lookahead", 44100.0, 256, {0.0}},
        {"10 ms lookahead", 96000.0, 512, {10.0}},
        {"receiver", 48000.0, 512, {1.0, 1, kRoleReceive}},
        {"send & receive, block 64", 48000.0, 64, {2.0, 2, kRoleSendReceive}},
        {"send only", 48000.0, 512, {1.0, 3, kRoleSend}},
        {"zero latency, 3 bands", 48000.0, 512, {1.0, 0, 0, true, kPhaseZeroLatency, 3}},
        {"linear phase", 44100.0, 512, {1.0, 0, 0, true, kPhaseLinear}},
        {"linear phase, 96 kHz", 96000.0, 1024, {0.0, 0, 0, true, kPhaseLinear, 3}},
        {"linear phase, 192 kHz", 192000.0, 2048, {5.0, 0, 0, true, kPhaseLinear}},
        {"receiver with linear phase", 48000.0, 512, {1.0, 1, kRoleReceive, true, kPhaseLinear, 3}},
        {"everything at 192 kHz, block 4096", 192000.0, 4096, {10.0, 8, kRoleSendReceive, true, kPhaseLinear, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        ASSERT_EQ(p.setup(c.rate, c.maxBlock), kResultOk);
        auto stream = owned(new kvxtest::RecordingStream(latencyState(c.settings)));
        // The state goes in before activation because activation makes the buffers those settings
        // need.
        ASSERT_EQ(p.component().setState(stream), kResultOk);
        ASSERT_EQ(p.component().setActive(true), kResultOk);
        // Held as a signed 64-bit value, so it compares directly with the measured difference,
        // which can be negative.
        const int64 reported = p.audio().getLatencySamples();
        // The length leaves room for the impulse's position and its delay. With the defaults it is
        // 48 + 1024 + 200 = 1272, rendered as three blocks, and the onset is expected at sample
        // 148.
        EXPECT_EQ(heardLatency(p, c.rate, c.maxBlock, reported + 2 * c.maxBlock + 200), reported);
        EXPECT_EQ(p.component().setActive(false), kResultOk);
    }
}

// linkRole is left at its default, which counts as receiving: the link part of 544 is expected
// without setting it. The two sums differ by the 48 samples of the default lookahead.
TEST(ProcessorLatency, ExtraLatencyLeavesOutTheLookahead) {
    GateSettings s;
    s.linkGroup = 1;
    s.multiband = true;
    s.crossoverPhase = kPhaseLinear;
    EXPECT_EQ(extraLatencySamples(48000.0, 512, s), 544 + 2559);
    EXPECT_EQ(totalLatencySamples(48000.0, 512, s), 48 + 544 + 2559);
    // This function has no fallback to 4096. A negative block counts as the smallest one, 16 + 32
    // = 48; the fallback for such sizes belongs to the set-up.
    EXPECT_EQ(linkLatencySamples(-5), 48);
    EXPECT_EQ(linkLatencySamples(4096), 4128);
    EXPECT_EQ(linkLatencySamples(512), 544);
}

TEST(ProcessorLatency, AutomationChangesTheReportedLatencyAtOnce) {
    HostedProcessor p;
    p.start(48000.0, 512);
    EXPECT_EQ(p.audio().getLatencySamples(), 48u);
    ProcessBlock block({2}, {2}, 512);
    // The change arrives through process, with no new state or activation. 5 ms at 48 kHz are 240
    // samples.
    applyParams(p.audio(), block, {{kLookahead, normalizedFor(kLookahead, [](GateSettings& s) { s.lookaheadMs = 5.0; })}});
    EXPECT_EQ(p.audio().getLatencySamples(), 240u);
}

TEST(ProcessorSetup, RatesAndBlockSizesThatAreNotPositiveFallBackTo48000And4096) {
    // Lookahead and link together reveal both fallbacks: 48 samples for 1 ms can only come from
    // 48000 Hz, and 4128 only from a block of 4096 or more.
    const LatencySettings link{1.0, 1, kRoleSendReceive, false, 0};
    const uint32 reference = latencyFor(48000.0, 4096, link);
    EXPECT_EQ(reference, 48u + 4128u);
    EXPECT_EQ(latencyFor(0.0, 0, link), reference);
    EXPECT_EQ(latencyFor(-44100.0, -1, link), reference);
    // NaN compares false with everything and infinity is positive, so a plain test for rate <= 0
    // would let both through.
    EXPECT_EQ(latencyFor(std::numeric_limits<double>::quiet_NaN(), 0, link), reference);
    EXPECT_EQ(latencyFor(std::numeric_limits<double>::infinity(), 0, link), reference);

    // A set-up that is refused changes nothing.
    HostedProcessor p;
    ASSERT_EQ(p.setup(96000.0, 256), kResultOk);
    auto stream = owned(new kvxtest::RecordingStream(latencyState(link)));
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    // 1 ms at 96 kHz is 96, and the block of 256 gives 256 + 32 = 288. Had the refused set-up been
    // adopted, the sum would become 48 + 4128.
    EXPECT_EQ(p.audio().getLatencySamples(), 96u + 288u);
    EXPECT_EQ(p.setup(48000.0, 4096, kSample64), kResultFalse);
    EXPECT_EQ(p.audio().getLatencySamples(), 96u + 288u);
}

TEST(ProcessorSetup, ProcessingRunsAtTheFallbackRate) {
    HostedProcessor p;
    ASSERT_EQ(p.setup(0.0, 0), kResultOk);
    ASSERT_EQ(p.component().setActive(true), kResultOk);
    // As large as the fallback block size, so the whole range promised after a set-up with 0 is
    // used.
    ProcessBlock block({2}, {2}, 4096);
    block.next(4096);
    fillSine(block, 0, 2, 0.5, 1000.0, 0);
    EXPECT_EQ(p.audio().process(block.data()), kResultOk);
    // Asks for clearly audible output, not an exact level: 0.1 against an input of 0.5 leaves room
    // for the gate to open within the block.
    EXPECT_GT(peak(block.output(0, 0), 4096), 0.1f);
    EXPECT_EQ(p.component().setActive(false), kResultOk);
}

}  // namespace
}  // namespace KorvaneVX::test
