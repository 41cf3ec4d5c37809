/*
 * Checks a MIDI trigger generator that turns a level and a short-term peak, fed one sample at a
 * time or in blocks, into note-on and note-off events in a fixed-size queue. The timing and
 * velocity tests mostly go through a rig that keeps a running sample clock and turns block offsets
 * back into absolute times. The limit tests call the generator directly and treat the whole run as
 * one long block, so an event's offset is also its time. The last two tests take one detect call
 * per sample as the reference and require the block forms to give identical events and identical
 * internal state. Time must advance sample by sample for notes to fall due, since pending and
 * sounding notes are served inside the detect calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/midi/MidiTrigger.h"
#include "tests/support/AllocCounter.h"

namespace {

// What the engine derives from the default settings at 48 kHz (1 ms lookahead, 3 ms velocity window).
MidiTriggerConfig config48k() {
    MidiTriggerConfig c;
    c.noteOnDelay = 48;
    c.velocityWindow = 144;
    return c;
}

// A fast, dense configuration for the limit tests: no delay, one-sample retrigger, long notes.
MidiTriggerConfig denseConfig(int32_t noteLength = 1000000) {
    MidiTriggerConfig c;
    // With no delay the note-on leaves on the very sample of the trigger, so a test can read the
    // queue right after the call.
    c.noteOnDelay = 0;
    c.velocityWindow = 0;
    // One sample is short enough that hits two samples apart, the closest that fire() can make,
    // are all accepted.
    c.retriggerSamples = 1;
    // The default of 1000000 samples outlasts the clock of the tests that use it, so there a note
    // ends only when something forces it to.
    c.noteLengthSamples = noteLength;
    return c;
}

// Amplitude decibels: 20 dB is a factor of ten, so -20 gives 0.1 and -40 gives 0.01.
double dbToLin(double db) { return std::pow(10.0, db / 20.0); }

// An event together with its absolute time, because the sampleOffset inside it counts from the
// start of its block and repeats from block to block.
struct TimedEvent {
    int64_t time;  // sample clock of the event
    MidiOutEvent e;
};

// Drives the generator as the engine does: one detect per sample, the queue emptied at every block start.
class TriggerRig {
public:
    explicit TriggerRig(const MidiTriggerConfig& c = config48k(), int32_t blockSize = 64) : block_(blockSize) {
        gen.configure(c);
        queue_ = std::make_unique<MidiOutQueue>();
    }

    // Feeds one sample. At offset 0 the finished block is collected before blockStart_ moves on;
    // the other way round, its events would be dated one block too late.
    void step(double level, double peak, bool allowed = true) {
        const int32_t offset = static_cast<int32_t>(clock_ % block_);
        if (offset == 0) {
            collect();
            blockStart_ = clock_;
        }
        // The generator gets the absolute clock to measure delays and lengths, and the block
        // offset to stamp events that leave on this sample.
        gen.detect(clock_, offset, level, peak, allowed, *queue_);
        ++clock_;
    }
    void run(int64_t n, double level, double peak, bool allowed = true) {
        for (int64_t i = 0; i < n; ++i) step(level, peak, allowed);
    }
    void runSilence(int64_t n) { run(n, 0.0, 0.0); }

    // Also collects the block still in progress. That is harmless in mid-block, because
    // blockStart_ stays put and later events of the same block still get the right base. The
    // reference is to the rig's own vector, which grows as more samples are run.
    const std::vector<TimedEvent>& events() {
        collect();
        return events_;
    }
    // Returns a copy, so the result does not change when the rig runs on.
    std::vector<TimedEvent> noteOns() {
        std::vector<TimedEvent> out;
        for (const TimedEvent& t : events())
            if (t.e.noteOn) out.push_back(t);
        return out;
    }
    int64_t clock() const { return clock_; }

    MidiTriggerGenerator gen;

private:
    // Moves queued events into the history and empties the queue. Resetting the count keeps an
    // event from being collected twice when events() is called several times within a block.
    void collect() {
        for (int32_t i = 0; i < queue_->count; ++i)
            events_.push_back({blockStart_ + queue_->events[i].sampleOffset, queue_->events[i]});
        queue_->count = 0;
    }

    int32_t block_;
    // Time of the next sample to be fed, so clock() read just before a run is the time of that
    // run's first sample.
    int64_t clock_ = 0;
    // Clock time of offset 0 for whatever is in the queue now.
    int64_t blockStart_ = 0;
    std::unique_ptr<MidiOutQueue> queue_;
    std::vector<TimedEvent> events_;
};

// One crossing of the open threshold at `time`, then a disarming sample: fires when the config allows.
void fire(MidiTriggerGenerator& g, MidiOutQueue& q, int64_t time, double peak = 0.1) {
    // Passes the time as the offset too, which is why direct tests can compare sampleOffset with
    // clock times. The call uses up two samples, so hits must be at least two apart.
    g.detect(time, static_cast<int32_t>(time), 1.0, peak, true, q);
    // Without this silent sample the generator would stay armed, and the next call would not be a
    // fresh crossing.
    g.detect(time + 1, static_cast<int32_t>(time + 1), 0.0, 0.0, true, q);
}

int countNoteOns(const MidiOutQueue& q) {
    int n = 0;
    for (int32_t i = 0; i < q.count; ++i) n += q.events[i].noteOn ? 1 : 0;
    return n;
}

// Every note-on must be ended exactly once, and a pitch never starts while it still sounds.
void expectWellPaired(const MidiOutQueue& q) {
    // Channel and pitch together identify a note; the same pitch may sound on two channels at
    // once.
    std::set<std::pair<int32_t, int32_t>> sounding;
    for (int32_t i = 0; i < q.count; ++i) {
        const MidiOutEvent& e = q.events[i];
        const auto key = std::make_pair(e.channel, e.pitch);
        if (e.noteOn) {
            // The insertion fails when the key is already present, which means the earlier note
            // has not been ended yet.
            EXPECT_TRUE(sounding.insert(key).second) << "overlapping note-on at event " << i;
        } else {
            EXPECT_EQ(sounding.erase(key), 1u) << "note-off without a note at event " << i;
            EXPECT_EQ(e.velocity, 0);
        }
    }
    // The queue must hold the whole history up to the last note-off; a note that is still sounding
    // counts as a failure here.
    EXPECT_TRUE(sounding.empty()) << sounding.size() << " notes left without a note-off";
}

// ---------------------------------------------------------------- timing

TEST(MidiTriggerTiming, SingleHitGivesOneDelayedNoteOfTheConfiguredLength) {
    TriggerRig rig;
    rig.runSilence(1000);
    rig.run(100, 0.1, 0.1);  // crosses -40 dB at sample 1000
    rig.runSilence(6000);

    const auto& ev = rig.events();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_TRUE(ev[0].e.noteOn);
    EXPECT_EQ(ev[0].time, 1000 + 48);
    EXPECT_EQ(ev[0].e.pitch, 36);
    EXPECT_EQ(ev[0].e.channel, 9);
    EXPECT_EQ(ev[0].e.velocity, 85);  // -20 dB peak: 1 + 126 * 20/30 = 85
    EXPECT_FALSE(ev[1].e.noteOn);
    // The length runs from the delayed note-on and not from the crossing: 1000 + 48 + 960 = 2008.
    EXPECT_EQ(ev[1].time, 1000 + 48 + 960);
    EXPECT_EQ(ev[1].e.pitch, 36);
    EXPECT_EQ(ev[1].e.channel, 9);
    EXPECT_EQ(ev[1].e.velocity, 0);
}

// The boundary is inclusive: a gap of exactly 1920 is accepted and 1919 is not. In the 1919 case
// the key stays loud beyond the end of the retrigger time and still gives no note, so a refused
// crossing is not made up for later.
TEST(MidiTriggerTiming, SecondHitNeedsTheRetriggerTime) {
    struct Case {
        int64_t gap;
        bool accepted;
    };
    // Retrigger time 40 ms = 1920 samples.
    for (const Case c : {Case{960, false}, Case{1919, false}, Case{1920, true}, Case{2400, true}}) {
        SCOPED_TRACE(c.gap);
        TriggerRig rig;
        rig.runSilence(1000);
        rig.run(100, 0.1, 0.1);
        // The gap is measured from crossing to crossing, so the 100 loud samples of the first hit
        // are taken off.
        rig.runSilence(c.gap - 100);
        rig.run(100, 0.1, 0.1);
        rig.runSilence(4000);
        const auto ons = rig.noteOns();
        ASSERT_EQ(ons.size(), c.accepted ? 2u : 1u);
        EXPECT_EQ(ons[0].time, 1048);
        if (c.accepted) {
            EXPECT_EQ(ons[1].time, 1000 + c.gap + 48);
        }
    }
}

TEST(MidiTriggerTiming, DrumRollRetriggersOnlyOnRisesOfTheSensitivity) {
    // The level stays above the close threshold throughout; only the short-term peak moves.
    // Segments of 50 ms, longer than the 40 ms retrigger time.
    struct Segment {
        // Linear peak held for the whole segment. What counts is its ratio to the lowest peak
        // since the last rise: 0.1 / 0.05 = 2 triggers, while 0.095 / 0.05 = 1.9 does not.
        double peak;
        bool triggers;
    };
    // After a trigger the peak has to fall before a new rise can count. This is why 0.4 straight
    // after 0.06 stays silent although it is far more than 6 dB higher, and why 0.3 is compared
    // with 0.2 and not with the older 0.03.
    const std::vector<Segment> roll = {
        {0.2, true},      // the opening crossing
        {0.05, false},    // dip
        {0.1, true},      // 6.02 dB above the dip
        {0.05, false},    // dip
        {0.095, false},   // ripple of 5.58 dB
        {0.05, false},
        {0.09, false},    // another small ripple
        {0.03, false},    // a deeper dip becomes the new valley
        {0.06, true},     // 6.02 dB above it
        {0.4, false},     // still rising: no new trigger
        {0.2, false},     // falling
        {0.3, false},     // 3.5 dB above 0.2
    };
    TriggerRig rig;
    rig.runSilence(500);
    std::vector<int64_t> expected;
    for (const Segment& s : roll) {
        // Taken before the segment runs, when the clock stands on its first sample; the opening
        // one is expected at 500 + 48 = 548.
        if (s.triggers) expected.push_back(rig.clock() + 48);
        rig.run(2400, 0.05, s.peak);
    }
    rig.runSilence(3000);

    std::vector<int64_t> got;
    for (const TimedEvent& t : rig.noteOns()) got.push_back(t.time);
    EXPECT_EQ(got, expected);
}

TEST(MidiTriggerTiming, ArmWhileLoudWaitsForTheNextRise) {
    TriggerRig rig;
    // Arming with a level already above the threshold starts the generator in the armed state
    // without a trigger, so switching it on during a loud passage plays no note by itself.
    rig.gen.arm(0.05, 0.2);
    EXPECT_TRUE(rig.gen.armed());
    rig.run(3000, 0.05, 0.2);
    EXPECT_TRUE(rig.noteOns().empty());

    // The dip sets the valley. The return to 0.2 is then a rise of 12 dB, well above the
    // sensitivity.
    rig.run(100, 0.05, 0.05);
    const int64_t rise = rig.clock();
    rig.run(100, 0.05, 0.2);
    rig.runSilence(2000);
    const auto ons = rig.noteOns();
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].time, rise + 48);
}

TEST(MidiTriggerTiming, ArmWhileQuietFiresOnTheNextCrossingAndForgetsTheLastTrigger) {
    TriggerRig rig;
    rig.runSilence(100);
    rig.run(50, 0.1, 0.1);  // note at 100
    rig.runSilence(350);
    // Arming with silence leaves the generator disarmed and clears the retrigger time. The next
    // crossing comes at sample 600, only 500 after the first, and would otherwise be refused
    // because 500 is less than 1920.
    rig.gen.arm(0.0, 0.0);  // trigger switched off and on again, 400 samples later
    EXPECT_FALSE(rig.gen.armed());
    rig.runSilence(100);
    rig.run(50, 0.1, 0.1);  // 500 samples after the first note: inside 40 ms, but accepted after arm
    rig.runSilence(2000);
    const auto ons = rig.noteOns();
    ASSERT_EQ(ons.size(), 2u);
    EXPECT_EQ(ons[0].time, 148);
    EXPECT_EQ(ons[1].time, 648);
}

TEST(MidiTriggerTiming, OffsetsAreRelativeToTheBlockOfEmission) {
    struct Case {
        int32_t block;
        int64_t crossing;
        int32_t delay;
    };
    // The note-on falls in the next block (90 + 48 = 138, offset 38 of 100), on the first sample
    // of the next block (63 + 1 = 64, offset 0), on the crossing itself, and several blocks later
    // (127 + 480 = 607, offset 95 of 128).
    for (const Case c : {Case{100, 90, 48}, Case{64, 63, 1}, Case{32, 10, 0}, Case{128, 127, 480}}) {
        SCOPED_TRACE(::testing::Message() << "block " << c.block << " crossing " << c.crossing);
        MidiTriggerConfig cfg = config48k();
        cfg.noteOnDelay = c.delay;
        TriggerRig rig(cfg, c.block);
        rig.runSilence(c.crossing);
        rig.run(20, 0.1, 0.1);
        rig.runSilence(3000);
        const auto& ev = rig.events();
        ASSERT_EQ(ev.size(), 2u);
        const int64_t on = c.crossing + c.delay;
        const int64_t off = on + 960;
        EXPECT_EQ(ev[0].time, on);
        // The offset must belong to the block in which the event leaves, not to the one in which
        // the crossing was detected.
        EXPECT_EQ(ev[0].e.sampleOffset, on % c.block);
        EXPECT_EQ(ev[1].time, off);
        EXPECT_EQ(ev[1].e.sampleOffset, off % c.block);
    }
}

TEST(MidiTriggerTiming, EventsDueOnTheSameSampleAllLeaveOnIt) {
    // Lengths and delays change between triggers so that several notes fall due together; the note
    // or trigger moved into a freed slot must still be handled on that sample.
    MidiTriggerConfig c = denseConfig();
    MidiTriggerGenerator g;
    auto q = std::make_unique<MidiOutQueue>();
    // Hits come at samples 0, 2, 4, 6, 8 and 10. Pitches 40 and 42 both end on 100 (0 + 100 and 4
    // + 96), while 41, between them, lasts until 1002. Pitches 50 and 52 both start on 306 (6 +
    // 300 and 10 + 296), while 51 waits until 908.
    const struct {
        int32_t note, delay, length;
    } hits[] = {{40, 0, 100}, {41, 0, 1000}, {42, 0, 96}, {50, 300, 50}, {51, 900, 50}, {52, 296, 50}};
    for (int k = 0; k < 6; ++k) {
        c.note = hits[k].note;
        c.noteOnDelay = hits[k].delay;
        c.noteLengthSamples = hits[k].length;
        g.configure(c);
        fire(g, *q, 2 * k);
    }
    // Starts at 12 because the last hit already used samples 10 and 11.
    for (int64_t t = 12; t < 2000; ++t) g.detect(t, static_cast<int32_t>(t), 0.0, 0.0, true, *q);

    // Offset of the first matching event, or -1 if there is none, which no real event here can
    // have.
    auto timeOf = [&](int32_t pitch, bool on) {
        for (int32_t i = 0; i < q->count; ++i)
            if (q->events[i].pitch == pitch && q->events[i].noteOn == on) return q->events[i].sampleOffset;
        return -1;
    };
    EXPECT_EQ(timeOf(40, false), 100);
    EXPECT_EQ(timeOf(42, false), 100);
    EXPECT_EQ(timeOf(41, false), 1002);
    EXPECT_EQ(timeOf(50, true), 306);
    EXPECT_EQ(timeOf(52, true), 306);
    EXPECT_EQ(timeOf(51, true), 908);
    expectWellPaired(*q);
}

// ---------------------------------------------------------------- velocity

int velocityOfOneHit(const MidiTriggerConfig& cfg, double peak) {
    // The 200 loud samples outlast both the 48-sample delay and the 144-sample velocity window, so
    // the peak is constant for as long as it is measured. Level and peak are given separately,
    // which lets a caller test a peak below the threshold and still get a note. Any count other
    // than one note returns -1, outside the velocity range, so the comparison fails.
    TriggerRig rig(cfg);
    rig.runSilence(10);
    rig.run(200, 0.5, peak);
    rig.runSilence(100);
    const auto ons = rig.noteOns();
    return ons.size() == 1 ? ons[0].e.velocity : -1;
}

TEST(MidiTriggerVelocity, FixedVelocityIsClamped) {
    struct Case {
        int32_t fixed;
        int expected;
    };
    // The floor is 1 and not 0, because MIDI reads a note-on with velocity 0 as a note-off.
    for (const Case c : {Case{0, 1}, Case{-7, 1}, Case{1, 1}, Case{64, 64}, Case{127, 127}, Case{200, 127}}) {
        SCOPED_TRACE(c.fixed);
        MidiTriggerConfig cfg = config48k();
        cfg.velocityMode = 0;
        cfg.fixedVelocity = c.fixed;
        EXPECT_EQ(velocityOfOneHit(cfg, 0.9), c.expected);
    }
}

TEST(MidiTriggerVelocity, DynamicVelocityMapsTheSpanAboveTheThreshold) {
    struct Case {
        double thresholdDb;
        double spanDb;
        double peakDb;  // -999: a silent peak
        int expected;
    };
    // The mapping is 1 + 126 * (peak - threshold) / span, held within 1 to 127. With a span of 60
    // dB, a peak 12 dB above the threshold gives 1 + 126 * 0.2 = 26.2, hence 26. A zero span
    // cannot be divided by, so it has to act as a plain switch between 1 and 127.
    const Case cases[] = {
        {-40, 30, -40, 1},     // at the threshold
        {-40, 30, -25, 64},    // half the span: 1 + 126 * 0.5
        {-40, 30, -10, 127},   // the full span
        {-40, 30, 0, 127},     // beyond it
        {-40, 30, -50, 1},     // below the threshold
        {-40, 30, -999, 1},    // no peak at all
        {-60, 60, -30, 64},    // another scale: half of 60 dB
        {-60, 60, -48, 26},    // a fifth of it: 1 + 25.2
        {-40, 0, -39.9, 127},  // a zero span is a step at the threshold
        {-40, 0, -40.1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.thresholdDb << " " << c.spanDb << " " << c.peakDb);
        MidiTriggerConfig cfg = config48k();
        cfg.velocityMode = 1;
        cfg.thresholdDb = c.thresholdDb;
        cfg.velocitySpanDb = c.spanDb;
        // The marker becomes exactly 0.0, whose logarithm is minus infinity; dbToLin(-999) would
        // give a tiny number above zero and miss that case.
        EXPECT_EQ(velocityOfOneHit(cfg, c.peakDb < -900 ? 0.0 : dbToLin(c.peakDb)), c.expected);
    }
}

// Both ends of the window count: with 48 and 144, a loud peak 48 samples after detection is still
// used and one at 49 is not. A short velocity window does not make the note earlier; with 48 and
// 10 it still leaves 48 samples after detection, with the peak of the first 11 samples.
TEST(MidiTriggerVelocity, PeakIsTakenFromDetectionThroughTheShorterOfBothWindows) {
    struct Case {
        int32_t d1, d2;
        int bigAt;  // samples after detection where the loud peak shows
        int expected;
    };
    const Case cases[] = {
        {48, 144, 0, 64},  {48, 144, 48, 64}, {48, 144, 49, 1},  // window = D1
        {48, 10, 10, 64},  {48, 10, 11, 1},                       // window = D2
        {0, 144, 0, 64},   {0, 144, 1, 1},                        // no lookahead: detection only
        {48, 0, 0, 64},    {48, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "D1 " << c.d1 << " D2 " << c.d2 << " at " << c.bigAt);
        MidiTriggerConfig cfg = config48k();
        cfg.noteOnDelay = c.d1;
        cfg.velocityWindow = c.d2;
        TriggerRig rig(cfg);
        rig.runSilence(10);
        // The quiet peak at -40 dB maps to velocity 1 and the loud one at -25 dB to 64, so the
        // result shows whether the loud sample was seen. The whole passage is shorter than the
        // 1920-sample retrigger time, so the jump in the peak cannot start a second note.
        for (int k = 0; k < 300; ++k) rig.step(0.02, k == c.bigAt ? dbToLin(-25) : dbToLin(-40));
        rig.runSilence(100);
        const auto ons = rig.noteOns();
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].time, 10 + c.d1);
        EXPECT_EQ(ons[0].e.velocity, c.expected);
    }
}

// ---------------------------------------------------------------- flush and bleed reject

TEST(MidiTriggerFlush, EndsEverySoundingNoteAndDropsPendingTriggers) {
    MidiTriggerConfig cfg = config48k();
    // Long enough that no note ends by itself before the flush.
    cfg.noteLengthSamples = 100000;
    MidiTriggerGenerator g;
    g.configure(cfg);
    auto q = std::make_unique<MidiOutQueue>();

    fire(g, *q, 0);
    // A second pitch, since a repeat of the first would end the earlier note and leave just one
    // sounding.
    cfg.note = 38;
    g.configure(cfg);
    fire(g, *q, 2000);
    for (int64_t t = 2; t < 4000; ++t) g.detect(t, static_cast<int32_t>(t), 0.0, 0.0, true, *q);
    fire(g, *q, 4000);  // still pending when flushed
    EXPECT_EQ(g.soundingCount(), 2);
    EXPECT_EQ(g.pendingCount(), 1);

    q->count = 0;
    // The flush stamps all note-offs with the offset it is given. Their order is left open, so the
    // pitches are compared as a set.
    g.flush(7, *q);
    ASSERT_EQ(q->count, 2);
    std::set<int32_t> ended;
    for (int32_t i = 0; i < q->count; ++i) {
        EXPECT_FALSE(q->events[i].noteOn);
        EXPECT_EQ(q->events[i].sampleOffset, 7);
        EXPECT_EQ(q->events[i].channel, 9);
        ended.insert(q->events[i].pitch);
    }
    EXPECT_EQ(ended, (std::set<int32_t>{36, 38}));
    EXPECT_EQ(g.soundingCount(), 0);
    EXPECT_EQ(g.pendingCount(), 0);

    q->count = 0;
    // Runs past the time the pending trigger was due and past the natural end of the flushed
    // notes, so anything left behind would show up as an event.
    for (int64_t t = 4002; t < 200000; ++t) g.detect(t, 0, 0.0, 0.0, true, *q);
    EXPECT_EQ(q->count, 0) << "a dropped trigger or a flushed note came back";
}

TEST(MidiTriggerBleedReject, BlockedKeyArmsNothingButStillDisarms) {
    TriggerRig rig;
    // Blocked for longer than the retrigger time, at a level that would otherwise trigger on the
    // first sample.
    rig.run(3000, 0.5, 0.5, false);
    EXPECT_FALSE(rig.gen.armed());
    EXPECT_TRUE(rig.events().empty());

    // Once allowed, the loud key is a fresh crossing.
    const int64_t allowedAt = rig.clock();
    rig.run(100, 0.5, 0.5, true);
    EXPECT_TRUE(rig.gen.armed());

    // A rise that would retrigger is ignored while blocked...
    rig.run(2400, 0.5, 0.1, false);
    // The peak climbs from 0.1 to 0.5, five times the valley, after the retrigger time has passed.
    // Being blocked is the one thing that prevents a note.
    rig.run(2400, 0.5, 0.5, false);
    // ...and a blocked trigger still disarms below the close threshold.
    rig.run(10, 0.001, 0.001, false);
    // Proves that disarming works while blocked; the loud run after it must then not arm the
    // generator again.
    EXPECT_FALSE(rig.gen.armed());
    rig.run(100, 0.5, 0.5, false);
    rig.runSilence(3000);

    const auto ons = rig.noteOns();
    ASSERT_EQ(ons.size(), 1u);
    EXPECT_EQ(ons[0].time, allowedAt + 48);
}

// ---------------------------------------------------------------- limits

TEST(MidiTriggerLimits, NoteOnsStopAt479QueuedEventsButNoteOffsStillGo) {
    MidiTriggerGenerator g;
    g.configure(denseConfig(100));
    auto q = std::make_unique<MidiOutQueue>();

    // Sets the fill level directly, one below the limit, in place of queueing hundreds of real
    // events. The entries below it are not examined.
    q->count = 478;
    fire(g, *q, 0);
    ASSERT_EQ(q->count, 479);
    EXPECT_TRUE(q->events[478].noteOn);
    EXPECT_EQ(g.soundingCount(), 1);

    MidiTriggerConfig c = denseConfig(100);
    c.note = 40;
    g.configure(c);
    // The queue is now at the limit, so the trigger is refused as a whole. If it were recorded as
    // sounding, a note-off for a note that never started would follow later.
    fire(g, *q, 10);
    EXPECT_EQ(q->count, 479) << "a note-on beyond the limit";
    EXPECT_EQ(g.soundingCount(), 1) << "a refused note must not be left sounding";

    // Runs up to sample 100, where the first note, started at 0 with length 100, is due to end.
    // Its note-off goes in although note-ons are already refused at this fill level.
    for (int64_t t = 12; t <= 100; ++t) g.detect(t, static_cast<int32_t>(t), 0.0, 0.0, true, *q);
    ASSERT_EQ(q->count, 480);
    EXPECT_FALSE(q->events[479].noteOn);
    EXPECT_EQ(q->events[479].pitch, 36);
    EXPECT_EQ(q->events[479].sampleOffset, 100);
    EXPECT_EQ(g.soundingCount(), 0);
}

TEST(MidiTriggerLimits, NoteOffsStopAtAFullQueue) {
    MidiTriggerGenerator g;
    g.configure(denseConfig(100));
    auto q = std::make_unique<MidiOutQueue>();
    fire(g, *q, 0);
    ASSERT_EQ(g.soundingCount(), 1);
    q->count = MidiOutQueue::kCapacity;
    // Marks the last entry, so that a write over it would be noticed.
    q->events[MidiOutQueue::kCapacity - 1].pitch = 99;
    for (int64_t t = 2; t <= 100; ++t) g.detect(t, static_cast<int32_t>(t), 0.0, 0.0, true, *q);
    EXPECT_EQ(q->count, MidiOutQueue::kCapacity);
    EXPECT_EQ(q->events[MidiOutQueue::kCapacity - 1].pitch, 99);
    EXPECT_EQ(g.soundingCount(), 0) << "the note is over even if its note-off did not fit";
}

TEST(MidiTriggerLimits, AtMostSixteenPendingTriggers) {
    MidiTriggerConfig c = denseConfig();
    // A delay much longer than the 40 samples taken by the 20 hits keeps every accepted trigger
    // pending at the same time.
    c.noteOnDelay = 1000;
    MidiTriggerGenerator g;
    g.configure(c);
    auto q = std::make_unique<MidiOutQueue>();
    for (int k = 0; k < 20; ++k) {
        c.note = k;
        g.configure(c);
        fire(g, *q, 2 * k);
    }
    EXPECT_EQ(g.pendingCount(), 16);
    // The last accepted trigger, at sample 30, is due at 1030, so the run goes beyond that.
    for (int64_t t = 40; t < 1100; ++t) g.detect(t, static_cast<int32_t>(t), 0.0, 0.0, true, *q);
    EXPECT_EQ(g.pendingCount(), 0);
    ASSERT_EQ(countNoteOns(*q), 16);
    std::set<int32_t> pitches;
    for (int32_t i = 0; i < q->count; ++i) pitches.insert(q->events[i].pitch);
    std::set<int32_t> first16;
    for (int k = 0; k < 16; ++k) first16.insert(k);
    // The triggers beyond the sixteenth are dropped and do not replace older ones. The distinct
    // pitches also show that each pending trigger keeps the note set when it was detected; by the
    // time they sound, the configuration says 19.
    EXPECT_EQ(pitches, first16);
}

TEST(MidiTriggerLimits, ThirtyThirdNoteEndsTheNoteInSlotZeroFirst) {
    MidiTriggerConfig c = denseConfig();
    MidiTriggerGenerator g;
    auto q = std::make_unique<MidiOutQueue>();
    // Fills all 32 slots with different pitches. No note has ended yet, so slot 0 still holds the
    // first one, pitch 60.
    for (int k = 0; k < 32; ++k) {
        c.note = 60 + k;
        g.configure(c);
        fire(g, *q, 2 * k);
    }
    EXPECT_EQ(g.soundingCount(), 32);
    EXPECT_EQ(countNoteOns(*q), 32);
    EXPECT_EQ(q->count, 32);

    c.note = 100;
    g.configure(c);
    fire(g, *q, 100);
    // Two events are added on sample 100: first the note-off that frees the slot, then the new
    // note-on. The number of sounding notes stays at 32.
    ASSERT_EQ(q->count, 34);
    EXPECT_FALSE(q->events[32].noteOn);
    EXPECT_EQ(q->events[32].pitch, 60);
    EXPECT_EQ(q->events[32].sampleOffset, 100);
    EXPECT_TRUE(q->events[33].noteOn);
    EXPECT_EQ(q->events[33].pitch, 100);
    EXPECT_EQ(g.soundingCount(), 32);
}

TEST(MidiTriggerLimits, SamePitchAndChannelEndsThePreviousNoteFirst) {
    MidiTriggerConfig c = denseConfig();
    MidiTriggerGenerator g;
    g.configure(c);
    auto q = std::make_unique<MidiOutQueue>();
    fire(g, *q, 0);
    fire(g, *q, 10);
    // The order has to be on, off, on. If the note-off came after the second note-on, a receiver
    // would take it as the end of the new note.
    ASSERT_EQ(q->count, 3);
    EXPECT_TRUE(q->events[0].noteOn);
    EXPECT_FALSE(q->events[1].noteOn);
    EXPECT_EQ(q->events[1].pitch, 36);
    EXPECT_EQ(q->events[1].channel, 9);
    EXPECT_EQ(q->events[1].sampleOffset, 10);
    EXPECT_TRUE(q->events[2].noteOn);
    EXPECT_EQ(g.soundingCount(), 1);

    c.channel = 3;  // same pitch, other channel: both sound
    g.configure(c);
    fire(g, *q, 20);
    ASSERT_EQ(q->count, 4);
    EXPECT_TRUE(q->events[3].noteOn);
    EXPECT_EQ(q->events[3].channel, 3);
    EXPECT_EQ(g.soundingCount(), 2);
}

TEST(MidiTriggerLimits, SaturatedQueueNeverLeavesANoteWithoutItsNoteOff) {
    // Hundreds of triggers on many pitches into one block: the note-on limit must leave room for
    // every note-off, including those of a final flush.
    for (const int32_t noteLength : {1000000, 37}) {
        SCOPED_TRACE(noteLength);
        MidiTriggerConfig c = denseConfig(noteLength);
        MidiTriggerGenerator g;
        auto q = std::make_unique<MidiOutQueue>();
        int32_t highest = 0;
        // Since 45 is a multiple of 3, the pitch also fixes the channel, which gives 45 different
        // notes. That is more than the 32 slots, so with the long length notes are also ended to
        // make room; with length 37 they end by themselves between the hits.
        for (int k = 0; k < 600; ++k) {
            c.note = k % 45;
            c.channel = k % 3;
            g.configure(c);
            fire(g, *q, 2 * k);
            highest = std::max(highest, q->count);
        }
        // Makes sure the limit was really reached; without it the test could pass on a queue that
        // never filled.
        EXPECT_GE(highest, MidiTriggerGenerator::kNoteOnQueueLimit);
        g.flush(1200, *q);
        // Note-offs are lost only when the queue is full, so a count below the capacity after the
        // flush shows that all of them fitted.
        EXPECT_LT(q->count, MidiOutQueue::kCapacity) << "a note-off may have been dropped";
        expectWellPaired(*q);
    }
}

// ---------------------------------------------------------------- audio-thread rules

TEST(MidiTriggerRealtime, DetectAndFlushNeverAllocate) {
    MidiTriggerConfig c = config48k();
    c.retriggerSamples = 10;
    MidiTriggerGenerator g;
    g.configure(c);
    auto q = std::make_unique<MidiOutQueue>();
    // Created after the queue, whose own allocation belongs to the setup.
    kvxtest::AllocCounter allocs;
    for (int64_t t = 0; t < 200000; ++t) {
        const int32_t offset = static_cast<int32_t>(t % 256);
        if (offset == 0) q->count = 0;
        // Switches between quiet and loud every 50 samples, so there is a crossing every 100
        // samples, and the retrigger time of 10 lets each of them through. The peak swings between
        // 0.01 and 0.09 on its own.
        const double level = (t / 50) % 2 ? 0.5 : 0.001;
        const double peak = 0.05 + 0.04 * std::sin(static_cast<double>(t) * 0.01);
        // The first of every five stretches of 1000 samples is blocked, so both values of the flag
        // are exercised.
        g.detect(t, offset, level, peak, (t / 1000) % 5 != 0, *q);
        if (t % 5000 == 4999) g.flush(offset, *q);
        if (t % 7000 == 0) g.arm(level, peak);
    }
    EXPECT_EQ(allocs.count(), 0);
}

TEST(MidiTriggerConfigure, RetriggerFactorFollowsTheSensitivity) {
    struct Case {
        double db;
        double factor;
    };
    // The factor is 10^(dB / 20): 6 dB gives about 1.995 and 20 dB gives 10. Negative values and
    // NaN fall back to 1, where any rise above the valley is enough.
    for (const Case c : {Case{6.0, 1.9952623149688795}, Case{0.0, 1.0}, Case{-12.0, 1.0}, Case{20.0, 10.0},
                         Case{NAN, 1.0}}) {
        SCOPED_TRACE(c.db);
        MidiTriggerConfig cfg;
        cfg.retriggerSensDb = c.db;
        MidiTriggerGenerator g;
        g.configure(cfg);
        EXPECT_NEAR(g.retriggerFactor(), c.factor, 1e-12);
    }
}

}  // namespace

namespace {

// Compares the counts first, so that both queues hold valid entries up to the same index. Entries
// beyond the count are leftovers of earlier blocks and are ignored.
bool sameEvents(const MidiOutQueue& a, const MidiOutQueue& b) {
    if (a.count != b.count) return false;
    for (int32_t i = 0; i < a.count; ++i) {
        const MidiOutEvent &x = a.events[i], &y = b.events[i];
        if (x.sampleOffset != y.sampleOffset || x.noteOn != y.noteOn || x.channel != y.channel ||
            x.pitch != y.pitch || x.velocity != y.velocity)
            return false;
    }
    return true;
}

}  // namespace

// The block forms give the notes and the state of one detect per sample: hits,
// rolls that retrigger, decays in steps with spikes about the retrigger factor,
// NaN levels and peaks, notes overlapping blocks; and so do blocks taken as
// note-offs only where peakUnusedIn says no sample reads the peak.
TEST(MidiTriggerTest, BlockFormEqualsOneDetectPerSample) {
    constexpr size_t kLength = 40000;
    uint64_t x = 12345;
    // A small xorshift generator with a fixed start, so the signals are the same on each run. The
    // state must not be zero, because it would then stay zero. The shift by 11 keeps 53 bits, as
    // many as a double holds exactly, and the scaling brings them into the range from 0 up to but
    // not including 1.
    auto noise = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return static_cast<double>(x >> 11) * 0x1.0p-53;
    };
    struct Signal {
        const char* name;
        std::vector<double> level, peak;
    };
    Signal hits{"hits", std::vector<double>(kLength), std::vector<double>(kLength)};
    Signal steps{"stepped decays", std::vector<double>(kLength), std::vector<double>(kLength)};
    double held = 0.0;
    for (size_t i = 0; i < kLength; ++i) {
        // A new hit every 1500 samples, starting alternately at 0.05 and 0.5 and decaying by a
        // factor of e every 200 samples.
        const double hit = std::exp(-static_cast<double>(i % 1500) / 200.0) * (i / 1500 % 2 ? 0.5 : 0.05);
        // Swings the level between 0.1 and 1.9 times the decay over about 628 samples, which makes
        // rises inside a hit.
        const double roll = 1.0 + 0.9 * std::sin(static_cast<double>(i) * 0.01);
        hits.level[i] = i % 777 == 5 ? NAN : hit * roll + 0.002 * noise();
        // The peak lies between one and two times the level, and is NaN wherever the level is, as
        // well as at places of its own.
        hits.peak[i] = i % 901 == 7 ? NAN : hits.level[i] * (1.0 + noise());
        // A window's peak: held for a while, then a step down, now and then a
        // spike of about twice the valley.
        const double decay = std::exp(-static_cast<double>(i % 5000) / 900.0) * 0.8;
        if (i % 37 == 0) held = decay * (1.0 + 0.2 * noise());
        steps.level[i] = decay;
        // Spikes of three samples at 1.9 to 2.1 times the held value, on both sides of the factor
        // of about 1.995 for 6 dB, so some of them retrigger and others just miss.
        steps.peak[i] = i % 613 < 3 ? held * (1.9 + 0.2 * noise()) : held;
        // A click long after the decay: the trigger disarms while its note is pending.
        if (i % 5000 >= 4700 && i % 5000 < 4708) steps.level[i] = steps.peak[i] = 0.3 * (1.0 + noise());
    }
    MidiTriggerConfig flat = config48k();
    flat.retriggerSensDb = 0.0;  // any rise from the valley retriggers
    // Block lengths used in turn, from a single sample up to 512, so that the cuts fall at
    // changing places relative to hits, pending notes and note ends.
    const int32_t cuts[] = {1, 128, 4, 7, 512, 97, 3, 256, 5, 64, 33};
    for (const Signal& sig : {hits, steps}) {
        for (const MidiTriggerConfig& c : {config48k(), denseConfig(300), flat}) {
            SCOPED_TRACE(sig.name);
            // One generator per path: sample by sample, always in blocks, and in blocks that skip
            // the peaks where allowed. All three start from the same configuration and the same
            // arm call, since any difference at the start would carry through the comparison.
            MidiTriggerGenerator single, block, skipping;
            for (MidiTriggerGenerator* g : {&single, &block, &skipping}) {
                g->configure(c);
                g->arm(0.0, 0.0);
            }
            auto wanted = std::make_unique<MidiOutQueue>(), got = std::make_unique<MidiOutQueue>(),
                 skipped = std::make_unique<MidiOutQueue>();
            int64_t at = 0;
            int32_t notes = 0, quiet = 0;
            for (size_t k = 0; at < static_cast<int64_t>(kLength); ++k) {
                // The last block is cut short so that it does not read beyond the signal.
                const auto n = static_cast<int32_t>(
                    std::min<int64_t>(cuts[k % std::size(cuts)], static_cast<int64_t>(kLength) - at));
                const double* level = &sig.level[static_cast<size_t>(at)];
                const double* peak = &sig.peak[static_cast<size_t>(at)];
                wanted->count = got->count = skipped->count = 0;
                // Uses i as the offset, which matches the block calls below, where 0 is the offset
                // of the block's first sample.
                for (int32_t i = 0; i < n; ++i) single.detect(at + i, i, level[i], peak[i], true, *wanted);
                block.detectBlock(at, 0, level, peak, n, *got);
                // The decision is made from the levels alone. When it says yes, endNotesBlock gets
                // neither levels nor peaks, so a wrong yes would show as a missing note or as
                // different state.
                if (skipping.peakUnusedIn(level, n)) {
                    skipping.endNotesBlock(at, 0, n, *skipped);
                    ++quiet;
                } else {
                    skipping.detectBlock(at, 0, level, peak, n, *skipped);
                }
                ASSERT_TRUE(sameEvents(*wanted, *got)) << "block from " << at;
                ASSERT_TRUE(sameEvents(*wanted, *skipped)) << "block from " << at;
                for (const MidiTriggerGenerator* g : {&block, &skipping}) {
                    ASSERT_EQ(single.armed(), g->armed());
                    ASSERT_EQ(single.rising(), g->rising());
                    // Compared exactly, without a tolerance, so the block forms must come to the
                    // very same doubles. Since NaN is not equal to itself, this also requires that
                    // no NaN from the signals ends up in the tracked peak or the valley.
                    ASSERT_EQ(single.peakTrack(), g->peakTrack());
                    ASSERT_EQ(single.valley(), g->valley());
                    ASSERT_EQ(single.pendingCount(), g->pendingCount());
                    ASSERT_EQ(single.soundingCount(), g->soundingCount());
                }
                notes += wanted->count;
                at += n;
            }
            // These two guard against an empty success: the signals must have produced events,
            // note-offs included, and the path without peaks must really have been taken.
            EXPECT_GT(notes, 10);
            EXPECT_GT(quiet, 10);
        }
    }
}

// The windowed block form, its peaks pushed into a window as it goes, against one
// window push and one detect per sample: noise hits decaying through the falling
// groups, rolls and spikes that retrigger inside them, clicks, NaN values, and
// the windows' last peak after each block.
TEST(MidiTriggerTest, WindowedBlockFormEqualsOneDetectPerSample) {
    constexpr size_t kLength = 60000;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> x(kLength), level(kLength);
    // The level is the maximum over the last 1200 samples. It stays up after a loud sample while
    // the shorter peak windows below already fall, which is the situation where retriggers are
    // decided.
    SlidingMaxWindow detector;
    detector.setCapacity(1200);
    detector.setLength(1200);
    for (size_t i = 0; i < kLength; ++i) {
        const size_t t = i % 12000;
        const double hit = std::exp(-static_cast<double>(t) / 2000.0) * (i / 12000 % 2 ? 0.6 : 0.08);
        // A roll in every other hit, spikes now and then, a click late in each.
        const double roll = i / 24000 % 2 ? 1.0 + 0.8 * std::sin(static_cast<double>(i) * 0.004) : 1.0;
        // Noise under a decaying envelope, with a faint floor so that the signal does not die away
        // to nothing between hits.
        double v = hit * roll * u(rng) + 0.0003 * u(rng);
        if (rng() % 4000 == 0) v *= 4.0;
        if (t >= 11000 && t < 11006) v = 0.3;
        // The NaN goes into the raw signal and so reaches both the level detector and the peak
        // windows.
        x[i] = rng() % 5000 == 0 ? NAN : v;
        level[i] = detector.push(x[i]);
    }
    MidiTriggerConfig flat = config48k();
    flat.retriggerSensDb = 0.0;
    const int32_t cuts[] = {128, 1, 37, 128, 9, 100, 128, 64, 3};
    for (const MidiTriggerConfig& c : {config48k(), denseConfig(300), flat}) {
        // 600 is longer than any block here, so a peak carries over several blocks; 37 is shorter
        // than the larger blocks, so old peaks drop out within one.
        for (int32_t length : {600, 37}) {
            // Each path pushes into its own window. Sharing one would feed every sample twice.
            SlidingMaxWindow plainWindow, window;
            for (SlidingMaxWindow* w : {&plainWindow, &window}) {
                w->setCapacity(1200);
                w->setLength(length);
            }
            MidiTriggerGenerator single, windowed;
            for (MidiTriggerGenerator* g : {&single, &windowed}) {
                g->configure(c);
                g->arm(0.0, 0.0);
            }
            auto wanted = std::make_unique<MidiOutQueue>(), got = std::make_unique<MidiOutQueue>();
            int64_t at = 0;
            int32_t notes = 0;
            double lastPeak = 0.0;
            for (size_t k = 0; at < static_cast<int64_t>(kLength); ++k) {
                const auto n = static_cast<int32_t>(
                    std::min<int64_t>(cuts[k % std::size(cuts)], static_cast<int64_t>(kLength) - at));
                const auto from = static_cast<size_t>(at);
                wanted->count = got->count = 0;
                for (int32_t i = 0; i < n; ++i) {
                    // Pushed before the detect call, so that the peak already includes the current
                    // sample.
                    lastPeak = plainWindow.push(x[from + static_cast<size_t>(i)]);
                    single.detect(at + i, i, level[from + static_cast<size_t>(i)], lastPeak, true, *wanted);
                }
                // Takes the raw signal in place of finished peaks and pushes it into the window
                // itself. The window carries over from block to block and must not be pushed to by
                // the caller as well.
                windowed.detectWindowed(at, 0, &level[from], &x[from], window, n, *got);
                ASSERT_TRUE(sameEvents(*wanted, *got)) << "block from " << at << ", window " << length;
                ASSERT_EQ(single.armed(), windowed.armed());
                ASSERT_EQ(single.rising(), windowed.rising());
                ASSERT_EQ(single.peakTrack(), windowed.peakTrack());
                ASSERT_EQ(single.valley(), windowed.valley());
                ASSERT_EQ(single.pendingCount(), windowed.pendingCount());
                ASSERT_EQ(single.soundingCount(), windowed.soundingCount());
                // The window must have taken in the whole block, even where the generator had no
                // use for the peaks; otherwise the next block would start from a stale maximum.
                ASSERT_EQ(window.latest(), lastPeak);
                notes += wanted->count;
                at += n;
            }
            EXPECT_GT(notes, 10);
        }
    }
}
