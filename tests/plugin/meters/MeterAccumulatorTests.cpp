// The controller's meter accumulator: what each block adds, what is refused,
// and what a take hands out and leaves behind.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "plugin/meters/MeterAccumulator.h"
#include "plugin/meters/MeterBlock.h"
#include "tests/plugin/controller/ControllerTestSupport.h"

namespace KorvaneVX::test {
namespace {

using Steinberg::Vst::DataExchangeBlock;

// Builds a block the accumulator accepts: current version, peaks at the -200 dB floor, every other
// field zero from the value initialization. The edit runs last, so it can override anything set
// here, the version included; an empty function is tested for and skipped.
MeterBlock block(std::function<void(MeterBlock&)> edit = {}) {
    MeterBlock b{};
    b.blockVersion = kMeterBlockVersion;
    b.sliceSeconds = 0.0025f;
    b.sampleRate = 48000.0f;
    // Zero-initialized peaks would read as 0 dB, louder than the -3 or -9 dB the tests set, and a
    // held maximum would then hide the values under test.
    for (float* f : {&b.inputPeakDb[0], &b.inputPeakDb[1], &b.keyPeakDb, &b.outputPeakDb[0], &b.outputPeakDb[1]})
        *f = -200.0f;
    b.bandCount = 3;
    if (edit) edit(b);
    return b;
}

// Folds the blocks, each delivered on its own as a host would, into acc.
void deliver(MeterAccumulator& acc, std::vector<MeterBlock> blocks, Steinberg::uint32 size = kMeterBlockBytes) {
    for (MeterBlock& b : blocks) {
        // The exchange block only points at the meter block, which lives in the by-value vector
        // until this function returns.
        DataExchangeBlock d{&b, size, 0};
        acc.receive(1, &d);
    }
}

TEST(MeterAccumulator, RefusedBlocksChangeNothing) {
    MeterAccumulator acc;
    // Both blocks carry three triggers, so accepting either of them by mistake would show up in
    // the snapshot's trigger count.
    MeterBlock wrongVersion = block([](MeterBlock& b) { b.blockVersion = 1; b.triggerCount = 3; });
    MeterBlock good = block([](MeterBlock& b) { b.triggerCount = 3; b.sliceCount = 1; });
    // One reason for refusal each: a size one byte short, a null data pointer and a wrong version.
    // The content of the first is otherwise valid, so its size alone must get it refused.
    DataExchangeBlock blocks[] = {{&good, kMeterBlockBytes - 1, 0}, {nullptr, kMeterBlockBytes, 1},
                                  {&wrongVersion, kMeterBlockBytes, 2}};
    acc.receive(3, blocks);
    // A count of one with no array behind it must be ignored as well.
    acc.receive(1, nullptr);
    const MeterSnapshot s = acc.take();
    EXPECT_FALSE(s.fresh);
    EXPECT_EQ(s.triggerCount, 0);
    EXPECT_TRUE(s.slices.empty());
    EXPECT_EQ(s.sampleRate, 0.0f);
    // Two is the default of an untouched snapshot. The helper's blocks say 3 bands and 48000 Hz,
    // so a refused block that leaked its state would change this value or the rate above.
    EXPECT_EQ(s.bandCount, 2);
}

TEST(MeterAccumulator, EachFieldFollowsItsRule) {
    struct Case {
        const char* what;
        std::vector<MeterBlock> blocks;
        std::function<void(const MeterSnapshot&)> check;
    };
    // Each case pairs the blocks with the check for one rule. In the overflow case INT32_MAX is
    // followed by 5 more triggers, and the sum must stay at INT32_MAX instead of wrapping to a
    // negative count.
    const Case cases[] = {
        {"velocity keeps the last non-zero",
         {block([](MeterBlock& b) { b.lastVelocity = 100; }), block(), block()},
         [](const MeterSnapshot& s) { EXPECT_EQ(s.lastVelocity, 100); }},
        {"triggers and link sums add up",
         {block([](MeterBlock& b) { b.triggerCount = 2; b.linkLate = 1; b.linkReads = 10; }),
          block([](MeterBlock& b) { b.triggerCount = 3; b.linkLate = 2; b.linkReads = 12; })},
         [](const MeterSnapshot& s) {
             EXPECT_EQ(s.triggerCount, 5);
             EXPECT_EQ(s.linkLate, 3);
             EXPECT_EQ(s.linkReads, 22);
         }},
        {"sums stop at the integer's end",
         {block([](MeterBlock& b) { b.triggerCount = INT32_MAX; }), block([](MeterBlock& b) { b.triggerCount = 5; })},
         [](const MeterSnapshot& s) { EXPECT_EQ(s.triggerCount, INT32_MAX); }},
        {"reduction holds its largest, state its latest",
         {block([](MeterBlock& b) { b.gainReductionDb = 12.0f; b.gateState = 1; b.bandGainReductionDb[2] = 4.0f; }),
          block([](MeterBlock& b) { b.gainReductionDb = 6.0f; b.gateState = 3; b.bandGainReductionDb[2] = 1.0f; })},
         [](const MeterSnapshot& s) {
             EXPECT_EQ(s.gainReductionDb, 12.0f);
             // The reduction keeps 12 over the later 6, but the gate state is simply the last one
             // received, 3.
             EXPECT_EQ(s.gateState, 3);
             EXPECT_EQ(s.bandGainReductionDb[2], 4.0f);
         }},
        {"peaks hold per channel",
         {block([](MeterBlock& b) { b.inputPeakDb[0] = -3.0f; b.outputPeakDb[1] = -20.0f; b.keyPeakDb = -9.0f; }),
          block([](MeterBlock& b) { b.inputPeakDb[1] = -6.0f; b.outputPeakDb[1] = -30.0f; })},
         [](const MeterSnapshot& s) {
             EXPECT_EQ(s.inputPeakDb[0], -3.0f);
             EXPECT_EQ(s.inputPeakDb[1], -6.0f);
             // Neither block touches this channel, so it stays at the floor even though the other
             // output channel holds -20.
             EXPECT_EQ(s.outputPeakDb[0], -200.0f);
             EXPECT_EQ(s.outputPeakDb[1], -20.0f);
             EXPECT_EQ(s.keyPeakDb, -9.0f);
         }},
        {"forty slices append thirty-two, none appends none but updates the rest",
         {block([](MeterBlock& b) { b.sliceCount = 40; }),
          block([](MeterBlock& b) { b.sliceCount = 0; b.latencySamples = 480; b.sidechainActive = 5; })},
         [](const MeterSnapshot& s) {
             // A block has 32 slice columns; a claimed count of 40 is cut to that, so nothing is
             // read beyond the arrays.
             EXPECT_EQ(s.slices.size(), 32u);
             EXPECT_EQ(s.latencySamples, 480);
             // The block sent 5 here: a non-zero value other than 1 also counts as active.
             EXPECT_TRUE(s.sidechainActive);
             EXPECT_TRUE(s.fresh);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeterAccumulator acc;
        deliver(acc, c.blocks);
        c.check(acc.take());
        // The first take consumed the sums and holds, so a second one without new blocks must find
        // them back at their starting values.
        const MeterSnapshot after = acc.take();
        EXPECT_EQ(after.triggerCount, 0);
        EXPECT_EQ(after.lastVelocity, 0);
        EXPECT_EQ(after.gainReductionDb, 0.0f);
    }
}

TEST(MeterAccumulator, HistoryKeepsTheNewest4096SlicesInArrivalOrder) {
    MeterAccumulator acc;
    std::vector<MeterBlock> blocks;
    // 130 blocks of 32 slices make 4160, which is 64 more than the history holds, so the slices of
    // the first two blocks must fall out.
    for (int k = 0; k < 130; ++k) {
        blocks.push_back(block([k](MeterBlock& b) {
            b.sliceCount = 32;
            for (int i = 0; i < 32; ++i) {
                // The key level doubles as a running index, which makes the position of every
                // slice checkable: block 2, column 0 holds 64.
                b.sliceKeyDb[i] = float(k * 32 + i);
                b.sliceGateState[i] = uint8_t(i % 4);
                b.sliceVelocity[i] = uint8_t(k % 128);
            }
        }));
    }
    deliver(acc, blocks);
    const MeterSnapshot s = acc.take();
    ASSERT_EQ(s.slices.size(), 4096u);
    // The oldest slice kept is number 64 and the newest 4159. Floats hold integers of this size
    // exactly, so equality is a fair test.
    for (size_t i = 0; i < s.slices.size(); ++i) ASSERT_EQ(s.slices[i].keyDb, float(4160 - 4096 + i)) << i;
    // The last slice is column 31 of block 129: 31 % 4 gives state 3, and 129 % 128 gives velocity
    // 1.
    EXPECT_EQ(s.slices.back().gateState, 3);
    EXPECT_EQ(s.slices.back().velocity, 129 % 128);
    EXPECT_TRUE(acc.take().slices.empty());
}

TEST(MeterAccumulator, ATakeWithNothingNewKeepsTheLatestStateOnly) {
    MeterAccumulator acc;
    deliver(acc, {block([](MeterBlock& b) {
        b.gateState = 2;
        b.statusFlags = 8 | 64;
        b.latencySamples = 3151;
        b.sidechainActive = 1;
        b.sliceSeconds = 0.0025f;
        b.sampleRate = 96000.0f;
        b.bandCount = 3;
        b.linkMembers = 4;
        b.linkSenders = 2;
        b.linkLate = 7;
        b.sliceCount = 3;
        b.inputPeakDb[0] = -1.0f;
        b.gainReductionDb = 30.0f;
    })});
    // This take uses up the only block delivered; whatever the next one still shows has been
    // carried over as state.
    const MeterSnapshot first = acc.take();
    const MeterSnapshot again = acc.take();
    EXPECT_FALSE(again.fresh);
    EXPECT_EQ(again.inputPeakDb[0], -200.0f);
    EXPECT_EQ(again.gainReductionDb, 0.0f);
    EXPECT_TRUE(again.slices.empty());
    // The late count is a sum and starts over, while the member and sender counts below describe
    // the present group and stay.
    EXPECT_EQ(again.linkLate, 0);
    EXPECT_EQ(again.gateState, first.gateState);
    EXPECT_EQ(again.statusFlags, first.statusFlags);
    EXPECT_EQ(again.latencySamples, 3151);
    EXPECT_TRUE(again.sidechainActive);
    EXPECT_EQ(again.sampleRate, 96000.0f);
    EXPECT_EQ(again.bandCount, 3);
    EXPECT_EQ(again.linkMembers, 4);
    EXPECT_EQ(again.linkSenders, 2);
}

TEST(MeterAccumulator, AFreshControllersFirstTakeIsTheDefault) {
    ControllerHost h(false);
    h.start();
    // No block has been delivered, so these are the values an editor would get before any audio
    // has run.
    const MeterSnapshot s = h.controller->takeMeterSnapshot();
    EXPECT_FALSE(s.fresh);
    EXPECT_EQ(s.bandCount, 2);
    EXPECT_EQ(s.sliceSeconds, 0.0025f);
    EXPECT_EQ(s.sampleRate, 0.0f);
    EXPECT_EQ(s.keyPeakDb, -200.0f);
    EXPECT_TRUE(s.slices.empty());
    // The controller answers as a receiver, and refuses no other interface for it.
    Steinberg::FUnknownPtr<Steinberg::Vst::IDataExchangeReceiver> receiver(h.edit);
    EXPECT_TRUE(receiver);
}

}  // namespace
}  // namespace KorvaneVX::test
