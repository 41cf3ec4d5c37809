// MIDI notes and meter slices as GateEngine::process produces them.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/GateEngine.h"
#include "tests/support/EngineHarness.h"

using kvxtest::StereoBuffer;

namespace {

// Drives a whole gate engine with synthetic drum hits and checks the MIDI notes and meter slices
// that come out, to the sample. Tests configure the engine with applySettings and then reset it
// before feeding audio. Whole signals go through kvxtest::render, while runBlock feeds one block
// at a time, so a test can change settings or reset between two blocks. Expected note positions
// come from firstCrossing, which runs a separate key filter over the same input.
constexpr double kRate = 48000.0;

// Decaying 200 Hz hits at the given starts, with quiet bleed between them.
StereoBuffer drumPattern(size_t length, const std::vector<size_t>& hits) {
    // Each hit lasts 4800 samples (100 ms), by when its envelope has dropped from 0.7 to about
    // 0.013. Hits closer than that overlap and add up.
    StereoBuffer b(length);
    for (size_t n = 0; n < length; ++n)
        b.left[n] = b.right[n] = 0.002f * static_cast<float>(std::sin(2 * M_PI * 2300 * static_cast<double>(n) / kRate));
    for (size_t h : hits)
        for (size_t i = 0; i < 4800 && h + i < length; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const auto v = static_cast<float>(0.7 * std::exp(-t * 40) * std::sin(2 * M_PI * 200 * t));
            b.left[h + i] += v;
            b.right[h + i] += v;
        }
    return b;
}

// First sample at or after `from` where the high-passed key reaches the level.
size_t firstCrossing(const StereoBuffer& in, size_t from, double level) {
    // A fresh chain run from sample 0 carries the same history as an engine that was just reset.
    // Only the left channel is read, which is enough because drumPattern writes both channels
    // alike.
    KeyFilterChain chain;
    chain.setSampleRate(kRate);
    chain.configure(KeyFilterConfig{});
    // The filter call stands before the `n >= from` test, so it runs for samples ahead of `from`
    // too; swapping the two would skip them and change the filter state. Without a crossing the
    // result is in.size().
    for (size_t n = 0; n < in.size(); ++n)
        if (std::fabs(chain.process(0, in.left[n]).output) >= level && n >= from) return n;
    return in.size();
}

GateSettings midiOn() {
    GateSettings s;
    s.midiOut = true;
    return s;
}

TEST(TriggerEndToEnd, OneNotePerHitDelayedByTheLookahead) {
    // Hits lie 12000 samples apart, which is 575 whole cycles of the 2300 Hz bleed. Every hit thus
    // meets the bleed at the same phase, which the equal-velocity check at the end relies on.
    const std::vector<size_t> hits = {2000, 14000, 26000, 38000};
    const StereoBuffer in = drumPattern(50000, hits);
    // Positions are compared with the whole signal, so the same numbers must come out whether a
    // note falls inside a block or on its edge.
    for (int block : {1, 64, 512}) {
        GateEngine e;
        e.applySettings(midiOn(), true);
        e.reset();
        const auto r = kvxtest::render(e, in, block);
        std::vector<MidiOutEvent> ons, offs;
        for (const auto& ev : r.events) (ev.noteOn ? ons : offs).push_back(ev);
        ASSERT_EQ(ons.size(), hits.size()) << "block " << block;
        ASSERT_EQ(offs.size(), hits.size());
        for (size_t k = 0; k < hits.size(); ++k) {
            const size_t crossing = firstCrossing(in, hits[k], e.openThreshold());
            // The 48 samples are 1 ms at 48 kHz, and the 960 below are a note length of 20 ms.
            // Both come from default settings, so changing those defaults moves these numbers.
            EXPECT_EQ(ons[k].sampleOffset, static_cast<int32_t>(crossing) + 48) << k;
            EXPECT_EQ(offs[k].sampleOffset, ons[k].sampleOffset + 960) << k;
            EXPECT_EQ(ons[k].pitch, 36);
            EXPECT_EQ(ons[k].channel, 9);
            EXPECT_GE(ons[k].velocity, 1);
            EXPECT_EQ(offs[k].velocity, 0);
        }
        // Same peaks, same velocities.
        EXPECT_EQ(ons[0].velocity, ons[3].velocity);
    }
}

TEST(TriggerEndToEnd, RetriggerTimeRefusesCloseHits) {
    struct Case {
        size_t gap;
        size_t notes;
    };
    // The hits must also fall below the close threshold between them, which
    // the quick 200 Hz decay does within ~15 ms.
    for (const Case c : {Case{960, 1}, Case{2400, 2}}) {  // 20 ms refused, 50 ms accepted
        GateEngine e;
        GateSettings s = midiOn();
        // -12 dB is a level of about 0.25. After 50 ms the first hit's envelope is down to 0.7 *
        // exp(-2), about 0.09, so the second hit rises through the threshold again.
        s.thresholdDb = -12;
        e.applySettings(s, true);
        e.reset();
        const auto r = kvxtest::render(e, drumPattern(20000, {2000, 2000 + c.gap}), 128);
        size_t ons = 0;
        for (const auto& ev : r.events) ons += ev.noteOn;
        EXPECT_EQ(ons, c.notes) << "gap " << c.gap;
    }
}

// Runs blocks and returns the events of the last one.
std::vector<MidiOutEvent> runBlock(GateEngine& e, const StereoBuffer& in, size_t pos, int32_t n) {
    // A new queue per call keeps earlier blocks' events out of the result, and offsets count from
    // `pos`. The engine keeps its state between calls, so callers pass adjoining ranges and keep
    // pos + n within the input.
    auto queue = std::make_unique<MidiOutQueue>();
    const float* ins[2] = {in.left.data() + pos, in.right.data() + pos};
    StereoBuffer out(static_cast<size_t>(n));
    float* outs[2] = {out.left.data(), out.right.data()};
    BlockResult br;
    e.process(ins, outs, 2, nullptr, 0, n, *queue, br);
    return {queue->events, queue->events + queue->count};
}

TEST(TriggerEndToEnd, SoundingNotesEndAtOffsetZeroWhenTheTriggerChanges) {
    const StereoBuffer in = drumPattern(8000, {1000});
    enum Change { kNote, kChannel, kMidiOff, kBypass };
    for (Change change : {kNote, kChannel, kMidiOff, kBypass}) {
        GateEngine e;
        GateSettings s = midiOn();
        e.applySettings(s, true);
        e.reset();
        // The hit at 1000 sounds soon after 1048 and its note-off is due 960 samples later, beyond
        // 2000. The next block covers 1200 to 1455, so a note-off there can only come from the
        // change.
        runBlock(e, in, 0, 1200);  // the note-on has gone out, its note-off is due later
        ASSERT_EQ(e.trigger().soundingCount(), 1);
        if (change == kNote) s.midiNote = 38;
        if (change == kChannel) s.midiChannel = 2;
        if (change == kMidiOff) s.midiOut = false;
        if (change == kBypass) s.bypass = true;
        e.applySettings(s, false);
        const auto ev = runBlock(e, in, 1200, 256);
        ASSERT_FALSE(ev.empty()) << change;
        EXPECT_FALSE(ev[0].noteOn);
        EXPECT_EQ(ev[0].sampleOffset, 0);
        // The note-off must carry the pitch and channel the note began with, not the new 38 or 2,
        // or the receiver would keep the old note sounding.
        EXPECT_EQ(ev[0].pitch, 36);
        EXPECT_EQ(ev[0].channel, 9);
        EXPECT_EQ(e.trigger().soundingCount(), 0);
    }
}

TEST(TriggerEndToEnd, ResetDropsPendingTriggers) {
    GateEngine e;
    GateSettings s = midiOn();
    s.lookaheadMs = 10;  // the note-on waits 480 samples
    e.applySettings(s, true);
    e.reset();
    const StereoBuffer in = drumPattern(8000, {1000});
    const size_t crossing = firstCrossing(in, 1000, e.openThreshold());
    // Stops 10 samples after the crossing, well inside the 480-sample wait, so the trigger exists
    // but its note has not gone out.
    runBlock(e, in, 0, static_cast<int32_t>(crossing + 10));
    ASSERT_EQ(e.trigger().pendingCount(), 1);
    e.reset();
    const StereoBuffer silence(8000);  // a loud key after the reset would rightly trigger anew
    size_t ons = 0;
    // 31 blocks make 7936 samples, far more than the 480 a surviving trigger would need to show
    // itself.
    for (size_t pos = 0; pos + 256 <= silence.size(); pos += 256)
        for (const auto& ev : runBlock(e, silence, pos, 256)) ons += ev.noteOn;
    EXPECT_EQ(ons, 0u);
}

TEST(TriggerEndToEnd, BleedRejectBlockingArmsNothing) {
    const StereoBuffer bleed = kvxtest::swellingBleed(kRate);
    GateEngine e;
    GateSettings s = midiOn();
    s.bleedRejectOn = true;
    s.rejectHz = 250;
    s.rejectMarginDb = 6;
    e.applySettings(s, true);
    e.reset();
    const auto r = kvxtest::render(e, bleed, 512);
    EXPECT_TRUE(r.events.empty());
    EXPECT_FALSE(e.trigger().armed());
}

TEST(MetersEndToEnd, SlicesFollowTheBlocksOnlyWhileEnabled) {
    GateEngine e;
    e.applySettings(midiOn(), true);
    e.reset();
    const StereoBuffer in = drumPattern(4096, {100});
    runBlock(e, in, 0, 512);
    EXPECT_EQ(e.meters().sliceCount(), 0);  // editor closed: nothing recorded

    e.setMetersEnabled(true);
    runBlock(e, in, 512, 512);
    EXPECT_EQ(e.meters().sliceCount(), 4);  // 512 = 4 x 120 + 32
    runBlock(e, in, 1024, 448);
    EXPECT_EQ(e.meters().sliceCount(), 8);  // the open 32 plus 448 close four more
    // Slice 0 starts at sample 512, where metering was switched on. The hit from sample 100 still
    // has an envelope of about 0.5 there, near -6 dB.
    const MeterSlice& s = e.meters().slices()[0];
    EXPECT_GT(s.inDb, -20.0f);
    EXPECT_EQ(s.gateState, kStateOpen);
    EXPECT_GT(e.meters().blockKeyPeak(), 0.01);

    // The hit's note-on lands in a slice with its velocity.
    GateEngine t;
    t.applySettings(midiOn(), true);
    t.reset();
    t.setMetersEnabled(true);
    const auto ev = runBlock(t, in, 0, 1024);
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(t.meters().triggerCount(), 1);
    // Dividing by 120 gives the slice index only because metering was on from the first sample and
    // this is the first block. The note-off falls after sample 1108, outside the block, so ev[0]
    // is the note-on.
    const int slice = ev[0].sampleOffset / 120;
    EXPECT_EQ(t.meters().slices()[slice].trigger, 1);
    EXPECT_EQ(t.meters().slices()[slice].velocity, ev[0].velocity);
}

}  // namespace
