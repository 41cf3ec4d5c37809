// The meters' figures taken in the linked gate's own passes, per stretch up to
// a slice's end, record exactly what one accumulate per sample records, and the
// output pass writes exactly the samples of a plain loop: at several rates
// (slice ends anywhere in a chunk), with and without output gain, mono, in
// place and with crossed channels, NaN and infinite samples and gains, note-ons
// on stretch edges, stretches whose released states are all at rest or not
// or mixed with closed ones, in both register widths, with the states given
// per sample and as runs.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/EngineTypes.h"
#include "engine/dynamics/GateStateMachine.h"
#include "engine/meters/MeterChunkPasses.h"
#include "engine/meters/MeterRecorder.h"

namespace {

constexpr int32_t kChunk = 128;

enum class Layout { kApart, kInPlace, kCrossed, kMono };

struct Case {
    double rate;
    double outGain;
    Layout layout;
    double restLo, restHi;  // a gate's floor, a ducker's unity, a full mute's zero
};

// The code the meters show for a gate state and a gain.
int32_t codeFor(int32_t state, double gain, const Case& c) {
    return state == kStateReleased && c.restLo <= gain && gain <= c.restHi ? kStateClosed : state;
}

void checkSame(const MeterRecorder& a, const MeterRecorder& b) {
    ASSERT_EQ(a.sliceCount(), b.sliceCount());
    for (int32_t i = 0; i < a.sliceCount(); ++i) {
        const MeterSlice &x = a.slices()[i], &y = b.slices()[i];
        EXPECT_EQ(x.keyDb, y.keyDb) << i;
        EXPECT_EQ(x.inDb, y.inDb) << i;
        EXPECT_EQ(x.outDb, y.outDb) << i;
        EXPECT_EQ(x.grDb, y.grDb) << i;
        EXPECT_EQ(x.gateState, y.gateState) << i;
        EXPECT_EQ(x.trigger, y.trigger) << i;
        EXPECT_EQ(x.velocity, y.velocity) << i;
    }
    EXPECT_EQ(a.blockInPeakL(), b.blockInPeakL());
    EXPECT_EQ(a.blockInPeakR(), b.blockInPeakR());
    EXPECT_EQ(a.blockKeyPeak(), b.blockKeyPeak());
    EXPECT_EQ(a.blockOutPeakL(), b.blockOutPeakL());
    EXPECT_EQ(a.blockOutPeakR(), b.blockOutPeakR());
    EXPECT_EQ(a.blockMinGain(), b.blockMinGain());
    EXPECT_EQ(a.triggerCount(), b.triggerCount());
    EXPECT_EQ(a.lastVelocity(), b.lastVelocity());
}

void run(const Case& c, bool asRuns) {
    auto single = std::make_unique<MeterRecorder>(), along = std::make_unique<MeterRecorder>();
    for (MeterRecorder* r : {single.get(), along.get()}) {
        r->prepare(c.rate);
        r->setEnabled(true);
    }
    const int32_t total = 40 * kChunk + 77;
    const bool mono = c.layout == Layout::kMono;
    std::vector<float> in0(total), in1(total);
    std::vector<double> left(total), right(total), level(total), gain(total);
    std::vector<int32_t> state(total);
    const double inf = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < total; ++i) {
        in0[i] = i % 613 == 5 ? NAN : static_cast<float>(std::sin(i * 0.37) * (1.0 + i % 50));
        in1[i] = mono ? in0[i] : (i % 701 == 8 ? INFINITY : static_cast<float>(std::cos(i * 0.11)));
        left[i] = std::sin(i * 0.05);
        right[i] = i % 509 == 4 ? NAN : std::cos(i * 0.021);
        level[i] = std::fabs(std::sin(i * 0.013));
        // Stretches of every kind of state, released ones at rest and not,
        // mixed with closed ones, gains now and then NaN or infinite.
        const int32_t part = i / 150 % 6;
        const double rest = std::isfinite(c.restHi) ? c.restHi : c.restLo;
        const double moving = 0.5 + 0.5 * std::cos(i * 0.007);
        const double g = part == 3 || (part == 2 && i % 300 < 150) ? rest : moving;
        gain[i] = i % 811 == 3 ? NAN : (i % 907 == 6 ? inf : g);
        const int32_t states[6] = {(i / 29) % 4, kStateReleased, i % 7 == 0 ? kStateClosed : kStateReleased,
                                   kStateReleased, kStateClosed, kStateOpen};
        state[i] = states[part];
    }
    auto queue = std::make_unique<MidiOutQueue>();
    std::vector<float> out0(total), out1(total), ref0(total), ref1(total);
    int32_t slices = 0;
    for (int32_t at = 0; at < total; at += kChunk) {
        const int32_t n = std::min(kChunk, total - at);
        MeterStretches s;
        ASSERT_TRUE(along->planStretches(n, s));
        // Note-ons on the chunk's first sample and on the last of its first stretch.
        queue->count = 0;
        MidiOutEvent e;
        e.noteOn = true;
        e.velocity = 20 + at % 100;
        e.sampleOffset = at;
        queue->append(e);
        e.sampleOffset = at + s.end[0] - 1;
        e.velocity = 90;
        queue->append(e);

        int32_t next = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t j = at + i;
            ref0[j] = static_cast<float>(c.outGain == 1.0 ? left[j] * gain[j] : left[j] * gain[j] * c.outGain);
            ref1[j] = static_cast<float>(c.outGain == 1.0 ? right[j] * gain[j] : right[j] * gain[j] * c.outGain);
            if (mono) ref1[j] = ref0[j];
            while (next < queue->count && queue->events[next].sampleOffset == j) {
                const int32_t first = next++;
                MidiOutQueue one;
                one.append(queue->events[first]);
                single->countNoteOns(one, 0);
            }
            single->accumulate(in0[j], in1[j], ref0[j], ref1[j], level[j], gain[j], codeFor(state[j], gain[j], c));
        }

        float *o0 = out0.data() + at, *o1 = mono ? nullptr : out1.data() + at;
        const float *i0 = in0.data() + at, *i1 = in1.data() + at;
        if (c.layout == Layout::kInPlace || c.layout == Layout::kCrossed) {
            // The host's buffers hold the input and take the output.
            float* a = c.layout == Layout::kInPlace ? o0 : o1;
            float* b = c.layout == Layout::kInPlace ? o1 : o0;
            std::copy(i0, i0 + n, a);
            std::copy(i1, i1 + n, b);
            i0 = a;
            i1 = b;
        }
        GateStateRuns runs;
        for (int32_t i = 0; i < n; ++i) runs.mark(i, i + 1, state[at + i]);
        kvx::writeOutputTakingMeters({left.data() + at, right.data() + at, gain.data() + at, c.outGain, i0, i1, o0, o1,
                                      level.data() + at, asRuns ? nullptr : state.data() + at, c.restLo, c.restHi,
                                      asRuns ? &runs : nullptr},
                                     s);
        along->addStretches(s, *queue, 0, at);
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::isnan(out0[at + i]), std::isnan(ref0[at + i])) << at + i;
            if (!std::isnan(ref0[at + i])) {
                ASSERT_EQ(out0[at + i], ref0[at + i]) << at + i;
            }
            if (!mono && !std::isnan(ref1[at + i])) {
                ASSERT_EQ(out1[at + i], ref1[at + i]) << at + i;
            }
        }
        // The sender's take now and then, between chunks.
        if (at / kChunk % 5 == 2) {
            checkSame(*single, *along);
            slices += single->sliceCount();
            for (MeterRecorder* r : {single.get(), along.get()}) {
                r->dropSlices(r->sliceCount());
                r->takeBlock();
            }
        }
    }
    checkSame(*single, *along);
    EXPECT_GE(slices + single->sliceCount(), 10);
}

TEST(MeterChunkPasses, RecordWhatOneAccumulatePerSampleRecords) {
    const double inf = std::numeric_limits<double>::infinity();
    const double floorBound = 0.001 * (1.0 + 1e-9);
    const Case cases[] = {
        {48000.0, 1.0, Layout::kApart, -inf, floorBound},
        {44100.0, 0.5, Layout::kApart, 1.0, inf},
        {96000.0, 1.0, Layout::kInPlace, 0.0, 0.0},
        {48000.0, 2.0, Layout::kCrossed, -inf, floorBound},
        {7600.0, 1.0, Layout::kMono, -inf, floorBound},  // slices of 19 samples: eight stretches a chunk
        {192000.0, 0.25, Layout::kMono, 1.0, inf},
    };
    const bool had = kvx::meterPassesUseAvx();
    for (const bool avx : {false, true}) {
        kvx::meterPassesUseAvx() = avx && had;
        for (const Case& c : cases) {
            for (const bool asRuns : {false, true}) {
                SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", layout " << static_cast<int>(c.layout)
                                                << (avx && had ? ", 256-bit" : ", 128-bit")
                                                << (asRuns ? ", runs" : ", states"));
                run(c, asRuns);
            }
        }
    }
    kvx::meterPassesUseAvx() = had;
}

TEST(MeterChunkPasses, StretchesEndWhereSlicesCloseAndAreRefusedBeyondTheirRoom) {
    auto rec = std::make_unique<MeterRecorder>();
    rec->prepare(48000.0);  // slices of 120
    rec->setEnabled(true);
    MeterStretches s;
    ASSERT_TRUE(rec->planStretches(kChunk, s));
    ASSERT_EQ(s.count, 2);
    EXPECT_EQ(s.end[0], 120);
    EXPECT_EQ(s.end[1], kChunk);
    for (int i = 0; i < 119; ++i) rec->accumulate(0, 0, 0, 0, 0, 1, 0);
    ASSERT_TRUE(rec->planStretches(kChunk, s));
    ASSERT_EQ(s.count, 3);
    EXPECT_EQ(s.end[0], 1);
    EXPECT_EQ(s.end[1], 121);
    ASSERT_TRUE(rec->planStretches(0, s));
    EXPECT_EQ(s.count, 0);

    rec->prepare(7000.0);  // slices of 18: nine stretches in a chunk that starts one sample before a slice's end
    EXPECT_TRUE(rec->planStretches(kChunk, s));
    for (int i = 0; i < 17; ++i) rec->accumulate(0, 0, 0, 0, 0, 1, 0);
    EXPECT_FALSE(rec->planStretches(kChunk, s));
    EXPECT_TRUE(rec->planStretches(64, s));
}

}  // namespace
