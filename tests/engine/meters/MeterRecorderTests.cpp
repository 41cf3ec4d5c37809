/*
 * Drives a MeterRecorder sample by sample and checks what it keeps at three scopes: closed slices
 * in decibels, the open slice still filling, and linear block-wide peaks, minimum gain and note-on
 * figures. Most cases share a fixture at 48 kHz, where a slice is 120 samples, so the sample
 * counts fed decide exactly which slice closes and what remains open. Note-ons must be counted
 * before the samples they belong to, because they join the slice that is open at that moment. The
 * closing test feeds one signal to two recorders, by sample and by chunk, and demands identical
 * results.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/dynamics/GateStateMachine.h"
#include "engine/meters/MeterRecorder.h"
#include "tests/support/AllocCounter.h"

namespace {

// The defaults are neutral: silence, unity gain and a closed gate, so feeding them moves no peak
// and lowers no gain. The tests fill the fields by position, so reordering them would silently
// change what the cases mean.
struct Sample {
    double in = 0.0;
    double out = 0.0;
    double level = 0.0;
    double gain = 1.0;
    int32_t state = kStateClosed;
};

class MeterRecorderTest : public ::testing::Test {
protected:
    // The rate fixes the slice at 120 samples, and the literal counts in the fixture's tests rest
    // on that. The recorder must also be enabled here, since samples fed while it is off are not
    // recorded.
    void SetUp() override {
        rec = std::make_unique<MeterRecorder>();
        rec->prepare(48000.0);
        rec->setEnabled(true);
    }
    // Both channels get the same value, so tests that need left and right to differ call
    // accumulate directly.
    void feed(int n, const Sample& s = {}) {
        for (int i = 0; i < n; ++i) rec->accumulate(s.in, s.in, s.out, s.out, s.level, s.gain, s.state);
    }
    // Needs at least one closed slice; with none the index would be -1. Tests therefore assert the
    // count first or feed enough to close a slice.
    const MeterSlice& last() const { return rec->slices()[rec->sliceCount() - 1]; }
    // Block-wide values as a new block starts them.
    void expectFreshBlockValues() const {
        EXPECT_EQ(rec->blockInPeakL(), 0.0);
        EXPECT_EQ(rec->blockInPeakR(), 0.0);
        EXPECT_EQ(rec->blockKeyPeak(), 0.0);
        EXPECT_EQ(rec->blockOutPeakL(), 0.0);
        EXPECT_EQ(rec->blockOutPeakR(), 0.0);
        // The minimum gain rests at 1, not 0, so a block without attenuation reads as no
        // reduction.
        EXPECT_EQ(rec->blockMinGain(), 1.0);
        EXPECT_EQ(rec->triggerCount(), 0);
        EXPECT_EQ(rec->lastVelocity(), 0);
    }

    std::unique_ptr<MeterRecorder> rec;  // 16 kB of slices: kept off the stack
};

MidiOutEvent noteOn(int32_t velocity) {
    MidiOutEvent e;
    e.noteOn = true;
    e.velocity = velocity;
    return e;
}

// Builds its own recorder for each rate instead of using the fixture, which is tied to 48 kHz.
TEST(MeterRecorderSliceLength, IsTwoAndAHalfMillisecondsOfTheRate) {
    struct Case {
        double rate;
        int32_t length;
    };
    // The length is the rate times 0.0025, rounded: 88200 gives 220.5 and so 221, 11025 gives
    // 27.56 and so 28. A rate of 100 gives 0.25, which is raised to 1 so that a slice can still
    // close. Zero, negative, NaN and infinite rates fall back to the 120 samples of 48 kHz.
    for (const Case c : {Case{44100, 110}, Case{48000, 120}, Case{96000, 240}, Case{192000, 480}, Case{88200, 221}, Case{11025, 28},
                         Case{0, 120},
                         Case{-44100, 120}, Case{NAN, 120}, Case{INFINITY, 120}, Case{100, 1}}) {
        SCOPED_TRACE(c.rate);
        auto rec = std::make_unique<MeterRecorder>();
        rec->prepare(c.rate);
        rec->setEnabled(true);
        EXPECT_EQ(rec->sliceLength(), c.length);
        // Stopping one sample short and then adding one pins the closing point exactly; a slice
        // one sample too long or too short fails one of the two counts.
        for (int i = 0; i < c.length - 1; ++i) rec->accumulate(0, 0, 0, 0, 0, 1, 0);
        EXPECT_EQ(rec->sliceCount(), 0);
        rec->accumulate(0, 0, 0, 0, 0, 1, 0);
        EXPECT_EQ(rec->sliceCount(), 1);
    }
}

// 512 is four slices of 120 plus 32. Another 87 bring the open slice to 119, still open, and one
// more closes the fifth, so the remainder has to carry over between calls.
TEST_F(MeterRecorderTest, BlockOf512LeavesThirtyTwoSamplesInTheOpenSlice) {
    feed(512);
    EXPECT_EQ(rec->sliceCount(), 4);
    feed(87);
    EXPECT_EQ(rec->sliceCount(), 4);
    feed(1);
    EXPECT_EQ(rec->sliceCount(), 5);
}

// The ranking is open, hold, released, closed, whatever the order of arrival or the numeric value
// of the code.
TEST_F(MeterRecorderTest, SliceShowsTheStateOfHighestPriority) {
    struct Case {
        std::vector<int32_t> codes;  // spread evenly over one slice
        uint8_t shown;
    };
    const Case cases[] = {
        {{kStateClosed, kStateOpen, kStateHold}, kStateOpen},
        {{kStateReleased, kStateClosed}, kStateReleased},
        {{kStateHold, kStateReleased, kStateClosed}, kStateHold},
        {{kStateClosed}, kStateClosed},
        {{kStateReleased, 7, -1}, kStateReleased},  // unknown codes rank below everything
        {{7, kStateClosed}, kStateClosed},
    };
    for (const Case& c : cases) {
        // Each list has one, two or three codes, which divide 120 evenly, so every case ends on a
        // slice edge. A list of seven would feed 119 samples and spill its codes into the next
        // case.
        const int per = 120 / static_cast<int>(c.codes.size());
        for (const int32_t code : c.codes) feed(per, Sample{0, 0, 0, 1, code});
        ASSERT_GE(rec->sliceCount(), 1);
        EXPECT_EQ(last().gateState, c.shown) << "case " << (&c - cases);
    }
}

// The expected values are 20 times log10 of the absolute peak, with a floor of -200 dB at 1e-10.
// Gain reduction has the opposite sign, so a gain of 0.5 shows as +6.02 dB, and a gain of zero
// shows as 90 dB instead of infinity.
TEST_F(MeterRecorderTest, LevelsBecomeMeterDecibels) {
    struct Case {
        Sample s;
        float inDb, outDb, keyDb, grDb;
    };
    const Case cases[] = {
        {{1.0, -1.0, 1.0, 0.0}, 0.0f, 0.0f, 0.0f, 90.0f},             // full scale, muted gain
        {{1e-11, 1e-11, 1e-11, 1.0}, -200.0f, -200.0f, -200.0f, 0.0f},  // below the floor
        {{1e-10, 0, 0, 1.5}, -200.0f, -200.0f, -200.0f, 0.0f},          // the floor itself, gain above unity
        {{-0.5, 0.1, 0.01, 0.5}, -6.0206f, -20.0f, -40.0f, 6.0206f},
        {{2.0, 0.001, 1e-9, 0.001}, 6.0206f, -60.0f, -180.0f, 60.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        // Half a slice of neutral samples comes first, so the case's levels must win as peaks. It
        // also means the gain of 1.5 competes with 1.0, and the minimum stays at unity.
        feed(60, Sample{});
        feed(60, c.s);
        const MeterSlice& s = last();
        EXPECT_NEAR(s.inDb, c.inDb, 1e-4);
        EXPECT_NEAR(s.outDb, c.outDb, 1e-4);
        EXPECT_NEAR(s.keyDb, c.keyDb, 1e-4);
        EXPECT_NEAR(s.grDb, c.grDb, 1e-4);
    }
}

TEST_F(MeterRecorderTest, PeaksTakeBothChannelsAndBlockValuesKeepThemApart) {
    // Each channel has its peak on a different sample and some peaks are negative: left input
    // peaks at |-0.2| and right at |-0.8|. The slice shows the larger, 0.8, while the block values
    // keep 0.2 and 0.8 apart.
    rec->accumulate(0.1, -0.8, 0.25, 0.05, 0.3, 0.7, kStateOpen);
    rec->accumulate(-0.2, 0.1, -0.05, -0.5, 0.1, 0.9, kStateOpen);
    // Completes the slice with 118 silent samples at unity gain, which must not disturb the peaks
    // or the minimum of 0.7.
    feed(118);
    ASSERT_EQ(rec->sliceCount(), 1);
    EXPECT_NEAR(last().inDb, 20 * std::log10(0.8), 1e-4);
    EXPECT_NEAR(last().outDb, 20 * std::log10(0.5), 1e-4);
    EXPECT_NEAR(last().keyDb, 20 * std::log10(0.3), 1e-4);
    EXPECT_NEAR(last().grDb, -20 * std::log10(0.7), 1e-4);

    EXPECT_DOUBLE_EQ(rec->blockInPeakL(), 0.2);
    EXPECT_DOUBLE_EQ(rec->blockInPeakR(), 0.8);
    EXPECT_DOUBLE_EQ(rec->blockOutPeakL(), 0.25);
    EXPECT_DOUBLE_EQ(rec->blockOutPeakR(), 0.5);
    EXPECT_DOUBLE_EQ(rec->blockKeyPeak(), 0.3);
    EXPECT_DOUBLE_EQ(rec->blockMinGain(), 0.7);

    // The next slice starts from scratch.
    feed(120, Sample{0.01, 0.01, 0.01, 1.0, kStateClosed});
    EXPECT_NEAR(last().inDb, -40.0f, 1e-4);
    EXPECT_EQ(last().grDb, 0.0f);
    EXPECT_EQ(last().gateState, kStateClosed);
}

TEST_F(MeterRecorderTest, NanSamplesDoNotPoisonTheMeters) {
    // The NaN sample comes first on purpose: a NaN taken as the running peak or minimum could then
    // outlast the 119 good samples, since ordinary comparisons with NaN are false.
    rec->accumulate(NAN, NAN, NAN, NAN, NAN, NAN, kStateClosed);
    feed(119, Sample{0.5, 0.5, 0.5, 0.5});
    ASSERT_EQ(rec->sliceCount(), 1);
    EXPECT_NEAR(last().inDb, -6.0206f, 1e-4);
    EXPECT_NEAR(last().outDb, -6.0206f, 1e-4);
    EXPECT_NEAR(last().keyDb, -6.0206f, 1e-4);
    EXPECT_NEAR(last().grDb, 6.0206f, 1e-4);
    EXPECT_DOUBLE_EQ(rec->blockInPeakL(), 0.5);
    EXPECT_DOUBLE_EQ(rec->blockMinGain(), 0.5);
}

TEST_F(MeterRecorderTest, DropSlicesMovesTheRestToTheFrontInOrder) {
    for (int k = 1; k <= 5; ++k) feed(120, Sample{std::pow(10.0, -k)});  // -20, -40, ... -100 dB
    ASSERT_EQ(rec->sliceCount(), 5);

    // Zero and negative counts must leave the slices alone, and the count of 1000 further down,
    // more than are held, must simply empty the buffer.
    rec->dropSlices(-3);
    EXPECT_EQ(rec->sliceCount(), 5);
    rec->dropSlices(0);
    EXPECT_EQ(rec->sliceCount(), 5);

    rec->dropSlices(2);
    ASSERT_EQ(rec->sliceCount(), 3);
    EXPECT_NEAR(rec->slices()[0].inDb, -60.0f, 1e-3);
    EXPECT_NEAR(rec->slices()[1].inDb, -80.0f, 1e-3);
    EXPECT_NEAR(rec->slices()[2].inDb, -100.0f, 1e-3);

    // New slices append behind the kept ones.
    feed(120, Sample{1.0});
    ASSERT_EQ(rec->sliceCount(), 4);
    EXPECT_NEAR(rec->slices()[3].inDb, 0.0f, 1e-4);

    rec->dropSlices(1000);
    EXPECT_EQ(rec->sliceCount(), 0);
}

TEST_F(MeterRecorderTest, DecibelsReadLateEqualEachSlicesOwn) {
    // Slices whose figures step through the decibel rules' cases (silence, the
    // floor, unity and above for the gain); read after every slice, every few,
    // only at the end, and with drops between reads, they show meterDb of each.
    const double figures[] = {0.0, 1e-10, 2e-10, 0.001, 0.3, 0.5, 0.999, 1.0, 1.5, 7.25};
    constexpr int kFigures = static_cast<int>(std::size(figures));
    // The factors 3, 7 and 9 share no divisor with the ten figures, so each quantity runs through
    // all ten at its own offset. Slice 0 has input 0.0, output 1e-10, level 2e-10 and gain 0.5;
    // slice 1 has 1e-10, 0.3, 7.25 and 0.3.
    auto sample = [&](int k) {
        return Sample{figures[k % kFigures], figures[(k * 3 + 1) % kFigures], figures[(k * 7 + 2) % kFigures],
                      figures[(k * 9 + 5) % kFigures], kStateOpen};
    };
    struct Case {
        int readEvery;  // slices between reads, 0 for none
        int dropAt;     // after this many slices, drop the oldest dropCount (0 for none)
        int dropCount;
    };
    // The last case mixes slices already read with one that is not: reads happen up to slice 36,
    // and the drop after 37 takes 30, leaving six that were read and one that was not. The case
    // before it drops 7 of 20 slices before anything has been read.
    for (const Case c : {Case{1, 0, 0}, Case{5, 0, 0}, Case{0, 0, 0}, Case{0, 20, 7}, Case{3, 37, 30}}) {
        SCOPED_TRACE(testing::Message() << "read every " << c.readEvery << ", drop " << c.dropCount << " at "
                                        << c.dropAt);
        rec->reset();
        int dropped = 0;
        constexpr int kSlices = 70;
        for (int k = 0; k < kSlices; ++k) {
            // One constant sample fills a whole slice, so its peak is that very value and the
            // results can be compared exactly with the direct conversion.
            feed(120, sample(k));
            if (c.readEvery > 0 && (k + 1) % c.readEvery == 0) (void)rec->slices();
            if (k + 1 == c.dropAt) {
                rec->dropSlices(c.dropCount);
                dropped = c.dropCount;
            }
        }
        ASSERT_EQ(rec->sliceCount(), kSlices - dropped);
        for (int i = 0; i < rec->sliceCount(); ++i) {
            const int k = i + dropped;  // drops take the oldest slices
            // After a drop of 7, index 0 holds what was fed as slice 7.
            const Sample s = sample(k);
            const MeterSlice& m = rec->slices()[i];
            ASSERT_EQ(m.keyDb, meterDb(s.level)) << "slice " << k;
            ASSERT_EQ(m.inDb, meterDb(s.in)) << "slice " << k;
            ASSERT_EQ(m.outDb, meterDb(s.out)) << "slice " << k;
            ASSERT_EQ(m.grDb, gainReductionDb(s.gain)) << "slice " << k;
            ASSERT_EQ(m.gateState, kStateOpen);
        }
    }
}

TEST_F(MeterRecorderTest, FullBufferDropsNewSlicesButKeepsTheirTiming) {
    feed(120 * MeterRecorder::kMaxSlices, Sample{0.1});
    ASSERT_EQ(rec->sliceCount(), MeterRecorder::kMaxSlices);

    feed(60, Sample{1.0});  // a slice that is lost: its loud first half must not leak into the next
    feed(60, Sample{0.1});
    EXPECT_EQ(rec->sliceCount(), MeterRecorder::kMaxSlices);
    EXPECT_NEAR(last().inDb, -20.0f, 1e-4);

    // These 30 samples enter the open slice while the buffer is full. With the 89 and the 1 fed
    // after the drop they make 120, so the slice closes on time only if the count kept running.
    feed(30, Sample{0.1});  // the open slice keeps running while full
    rec->dropSlices(1);
    EXPECT_EQ(rec->sliceCount(), MeterRecorder::kMaxSlices - 1);
    feed(89, Sample{0.01});
    EXPECT_EQ(rec->sliceCount(), MeterRecorder::kMaxSlices - 1);
    feed(1, Sample{0.01});
    ASSERT_EQ(rec->sliceCount(), MeterRecorder::kMaxSlices);
    EXPECT_NEAR(last().inDb, -20.0f, 1e-4) << "the slice holds its 30 samples from before the drop";

    rec->dropSlices(1);
    feed(120, Sample{0.01});
    EXPECT_NEAR(last().inDb, -40.0f, 1e-4);
}

TEST_F(MeterRecorderTest, SwitchingOffKeepsAndSwitchingOnStartsAfresh) {
    // Leaves two closed slices and 60 samples in the open one. The note counted next also belongs
    // to that open slice, which lets the checks after switching on again detect anything left
    // over.
    feed(300, Sample{0.5, 0.5, 0.5, 0.5, kStateOpen});
    MidiOutQueue q;
    q.append(noteOn(90));
    rec->countNoteOns(q, 0);
    ASSERT_EQ(rec->sliceCount(), 2);

    rec->setEnabled(false);
    EXPECT_FALSE(rec->enabled());
    feed(1000, Sample{1.0});
    rec->countNoteOns(q, 0);
    EXPECT_EQ(rec->sliceCount(), 2) << "nothing accumulates while off";
    EXPECT_DOUBLE_EQ(rec->blockInPeakL(), 0.5);
    EXPECT_EQ(rec->triggerCount(), 1);

    rec->setEnabled(true);
    EXPECT_EQ(rec->sliceCount(), 0);
    expectFreshBlockValues();

    // The open slice restarted too: a full slice length, none of the old values.
    feed(119, Sample{0.01});
    EXPECT_EQ(rec->sliceCount(), 0);
    feed(1, Sample{0.01});
    ASSERT_EQ(rec->sliceCount(), 1);
    EXPECT_NEAR(last().inDb, -40.0f, 1e-4);
    EXPECT_EQ(last().gateState, kStateClosed);
    EXPECT_EQ(last().trigger, 0);
    EXPECT_EQ(last().grDb, 0.0f);

    // Enabling again while on changes nothing.
    rec->setEnabled(true);
    EXPECT_EQ(rec->sliceCount(), 1);
}

TEST_F(MeterRecorderTest, CountNoteOnsCountsOnlyTheNewNoteOns) {
    MidiOutQueue q;
    q.append(noteOn(120));  // from an earlier sample: not counted again
    MidiOutEvent off;
    off.velocity = 0;
    q.append(off);
    q.append(noteOn(90));
    q.append(noteOn(30));
    // Counting starts at index 1, so the note of velocity 120 is skipped, and the note-off does
    // not count. That leaves two triggers, with 30 as the latest velocity.
    rec->countNoteOns(q, 1);
    EXPECT_EQ(rec->triggerCount(), 2);
    EXPECT_EQ(rec->lastVelocity(), 30);
    rec->countNoteOns(q, q.count);  // nothing new
    EXPECT_EQ(rec->triggerCount(), 2);

    feed(120);
    ASSERT_EQ(rec->sliceCount(), 1);
    // The slice's trigger is a flag, 1 even for two note-ons, and its velocity stays at 90
    // although 30 came later. The next slice must start with both at zero.
    EXPECT_EQ(last().trigger, 1);
    EXPECT_EQ(last().velocity, 90);

    feed(120);
    EXPECT_EQ(last().trigger, 0);
    EXPECT_EQ(last().velocity, 0);
}

TEST_F(MeterRecorderTest, TakeBlockResetsOnlyTheBlockValues) {
    feed(60, Sample{0.5, 0.25, 0.125, 0.1, kStateOpen});
    MidiOutQueue q;
    q.append(noteOn(77));
    rec->countNoteOns(q, 0);
    EXPECT_EQ(rec->triggerCount(), 1);
    EXPECT_EQ(rec->lastVelocity(), 77);

    // The take falls in the middle of a slice: the earlier 60 samples must still shape that slice,
    // giving -6.02 dB from 0.5, while the new block peak knows only the 0.01 that follows.
    rec->takeBlock();
    expectFreshBlockValues();

    // The open slice carries on across the take.
    feed(60, Sample{0.01, 0.01, 0.01, 1.0, kStateClosed});
    ASSERT_EQ(rec->sliceCount(), 1);
    EXPECT_NEAR(last().inDb, -6.0206f, 1e-4);
    EXPECT_NEAR(last().grDb, 20.0f, 1e-4);
    EXPECT_EQ(last().gateState, kStateOpen);
    EXPECT_EQ(last().trigger, 1);
    EXPECT_EQ(last().velocity, 77);
    EXPECT_DOUBLE_EQ(rec->blockInPeakL(), 0.01);
}

TEST_F(MeterRecorderTest, ResetClearsSlicesAndAccumulatorsButStaysEnabled) {
    // 250 samples leave 10 in the open slice. If they survived the reset, the next slice would
    // show -6 dB and an open gate instead of -40 dB and closed.
    feed(250, Sample{0.5, 0.5, 0.5, 0.5, kStateOpen});
    rec->reset();
    EXPECT_TRUE(rec->enabled());
    EXPECT_EQ(rec->sliceCount(), 0);
    EXPECT_EQ(rec->blockInPeakL(), 0.0);
    feed(120, Sample{0.01});
    ASSERT_EQ(rec->sliceCount(), 1);
    EXPECT_NEAR(last().inDb, -40.0f, 1e-4);
    EXPECT_EQ(last().gateState, kStateClosed);
}

TEST_F(MeterRecorderTest, RecordingNeverAllocates) {
    MidiOutQueue q;
    q.append(noteOn(64));
    kvxtest::AllocCounter allocs;
    for (int i = 0; i < 400000; ++i) {
        const double x = std::sin(i * 0.001);
        rec->accumulate(x, -x, 0.5 * x, x, std::fabs(x), 1.0 - std::fabs(x), i % 4);
        if (i % 1000 == 0) rec->countNoteOns(q, 0);
        if (i % 512 == 511) {
            // 512 samples close four or five slices. Dropping 2 leaves some to move to the front;
            // every third time, dropping 32 asks for more than are held, so both paths run under
            // the counter.
            rec->dropSlices(i % 3 == 0 ? 32 : 2);
            rec->takeBlock();
        }
        if (i % 100000 == 0) {
            // Enabling has an effect only from the off state, so the recorder is switched off
            // first to make the clearing run as well.
            rec->setEnabled(false);
            rec->setEnabled(true);
        }
    }
    EXPECT_EQ(allocs.count(), 0);
}

}  // namespace

// The block form records what one accumulate per sample records, with each
// note-on counted right before the sample at its offset: notes on the first and
// last sample of a slice, NaN samples, state codes of every priority, chunks cut
// across slice ends.
TEST(MeterRecorderBlockTest, EqualsOneAccumulatePerSample) {
    MeterRecorder single, block;
    for (MeterRecorder* r : {&single, &block}) {
        r->prepare(48000.0);
        r->setEnabled(true);
    }
    const int32_t slice = single.sliceLength();
    // The 17 extra samples stay in an open tenth slice, so they show in the block values but not
    // in the nine closed slices.
    const int32_t total = slice * 9 + 17;
    std::vector<float> inL(total), inR(total), outL(total), outR(total);
    std::vector<double> level(total), gain(total);
    std::vector<int32_t> code(total);
    // The NaN periods are staggered so that level, gain and right input are never NaN on the same
    // sample; one bad figure must not spoil the others.
    for (int32_t i = 0; i < total; ++i) {
        inL[i] = static_cast<float>(std::sin(i * 0.37) * (1.0 + i % 50));
        inR[i] = i % 211 == 3 ? NAN : static_cast<float>(std::cos(i * 0.11));
        outL[i] = inL[i] * 0.5f;
        outR[i] = i % 307 == 9 ? NAN : inR[i] * 0.25f;
        level[i] = i % 401 == 1 ? NAN : std::fabs(std::sin(i * 0.013));
        gain[i] = i % 503 == 2 ? NAN : 0.5 + 0.5 * std::cos(i * 0.007);
        // Codes change every 37 samples, which does not divide 120, so the changes fall at
        // shifting places within the slices. Every fifth run uses 7, a code outside the known
        // states.
        code[i] = (i / 37) % 5 == 4 ? 7 : (i / 37) % 4;
    }
    // Note-ons (and a note-off) on slice edges and in between.
    const std::vector<int32_t> noteAt = {0, slice - 1, slice, 2 * slice + 5, 3 * slice - 1, 3 * slice - 1, 5 * slice};
    auto queue = std::make_unique<MidiOutQueue>();
    int32_t at = 0;
    // The chunk lengths run 1, 6, 31, 25, 126 and so on, staying between 1 and 131. The fifth
    // chunk covers samples 63 to 188 and so crosses the slice end at 120.
    for (int32_t cut = 1; at < total; cut = cut * 5 % 131 + 1) {
        const int32_t n = std::min(cut, total - at);
        queue->count = 0;
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t t : noteAt) {
                if (t != at + i) continue;
                MidiOutEvent e;
                // The offset is relative to the chunk, since the queue is emptied and refilled for
                // each one.
                e.sampleOffset = i;
                e.noteOn = true;
                e.velocity = 40 + t % 80;
                // One position is listed twice, so a sample can carry two note-ons. Remembering
                // where each was appended keeps the single recorder from counting the first one
                // again.
                const int32_t first = queue->count;
                queue->append(e);
                // The note-off keeps the note-on's velocity, so it can be told apart by its flag
                // alone.
                e.noteOn = false;
                queue->append(e);
                single.countNoteOns(*queue, first);
            }
            single.accumulate(inL[at + i], inR[at + i], outL[at + i], outR[at + i], level[at + i], gain[at + i],
                              code[at + i]);
        }
        block.accumulateBlock(&inL[at], &inR[at], &outL[at], &outR[at], &level[at], &gain[at], &code[at], n, *queue,
                              0, 0);
        at += n;
    }
    ASSERT_EQ(single.sliceCount(), block.sliceCount());
    for (int32_t i = 0; i < single.sliceCount(); ++i) {
        const MeterSlice &a = single.slices()[i], &b = block.slices()[i];
        // Equality is exact, without tolerance. As NaN equals nothing, not even itself, these
        // checks also fail if both recorders hold NaN.
        EXPECT_EQ(a.keyDb, b.keyDb) << i;
        EXPECT_EQ(a.inDb, b.inDb) << i;
        EXPECT_EQ(a.outDb, b.outDb) << i;
        EXPECT_EQ(a.grDb, b.grDb) << i;
        EXPECT_EQ(a.gateState, b.gateState) << i;
        EXPECT_EQ(a.trigger, b.trigger) << i;
        EXPECT_EQ(a.velocity, b.velocity) << i;
    }
    // No block was taken along the way, so these values span all samples fed, across every chunk
    // boundary.
    EXPECT_EQ(single.blockInPeakL(), block.blockInPeakL());
    EXPECT_EQ(single.blockInPeakR(), block.blockInPeakR());
    EXPECT_EQ(single.blockKeyPeak(), block.blockKeyPeak());
    EXPECT_EQ(single.blockOutPeakL(), block.blockOutPeakL());
    EXPECT_EQ(single.blockOutPeakR(), block.blockOutPeakR());
    EXPECT_EQ(single.blockMinGain(), block.blockMinGain());
    EXPECT_EQ(single.triggerCount(), block.triggerCount());
    EXPECT_EQ(single.lastVelocity(), block.lastVelocity());
}
