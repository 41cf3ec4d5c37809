// The engine's fast path computes in passes over the block; the plain per-sample
// form (FastPathReference) is what it must equal: long renders of many settings,
// with changes, fades and odd block sizes, give the same samples within rounding,
// the same gate decisions, the same notes and the same meter slices.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BurstSignal.h"
#include "engine/GateEngine.h"
#include "tests/engine/FastPathReference.h"
#include "tests/support/TestNoise.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kMaxBlock = 1024;

// Written samples may differ by rounding alone: at most 1e-9, or one step of
// single precision where the double result sits on a rounding boundary.
bool sameSample(float a, float b) {
    // NaN compares unequal to everything, itself included, so it is handled first. Infinities come
    // next because the difference of two equal ones is NaN and would fail the test below.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    const double d = std::fabs(static_cast<double>(a) - static_cast<double>(b));
    // Near 0.6 one single-precision step is about 6e-8, so the 1e-9 bound alone would reject
    // neighbouring values. Below 1/64 the step is smaller than 1e-9 and the fixed bound decides.
    return d <= 1e-9 || d <= std::fabs(std::nextafter(a, 2.0f * a + 1.0f) - a);
}

// Meter figures: equal infinities, or close.
bool sameLevel(double a, double b) { return a == b || std::fabs(a - b) <= 1e-4; }

// One render setup. first edits the settings from common() and is applied with force; second edits
// a copy of that result and is applied without force, so the original can be put back later.
struct Case {
    std::string name;
    std::function<void(GateSettings&)> first;   // from the start
    std::function<void(GateSettings&)> second;  // from a third of the render on, until two thirds
    int32_t channels = 2;
    bool sidechain = false;
    bool meters = false;
    int32_t monitor = 0;  // requested from the middle on
    bool poisoned = false;  // NaN and infinite samples here and there
};

GateSettings common() {
    GateSettings s;
    s.thresholdDb = -40.0;
    s.attackMs = 1.0;
    s.holdMs = 20.0;
    s.releaseMs = 100.0;
    s.rangeDb = 60.0;
    return s;
}

void keyFilters(GateSettings& s) {
    s.keyHpHz = 100.0;
    s.keyHpSlope = kSlope24dB;
    s.keyLpOn = true;
    s.keyLpSlope = kSlope24dB;
}

std::vector<Case> cases() {
    auto none = [](GateSettings&) {};
    return {
        {"defaults", [](GateSettings& s) { s = GateSettings{}; }, [](GateSettings& s) { s.thresholdDb = -20.0; }},
        {"common", none, [](GateSettings& s) { s.releaseMs = 400.0; }},
        {"key filters", keyFilters, [](GateSettings& s) { s.keyHpOn = false; }},
        {"worst key chain",
         [](GateSettings& s) {
             keyFilters(s);
             s.keyBandOn = s.keyFocusOn = s.keyNotchOn = s.bleedRejectOn = true;
             s.focusSlope = kFocus48dB;
             s.stereoLink = false;
         },
         [](GateSettings& s) { s.rejectMarginDb = 6.0; }},
        {"lookahead change", [](GateSettings& s) { s.lookaheadMs = 5.0; }, [](GateSettings& s) { s.lookaheadMs = 0.0; }},
        {"external key", [](GateSettings& s) { s.keySource = kKeyExternal; }, [](GateSettings& s) { s.stereoLink = false; },
         2, true},
        {"sidechain bleed reference",
         [](GateSettings& s) {
             s.bleedRejectOn = true;
             s.rejectSource = kRejectSidechain;
         },
         [](GateSettings& s) { s.rejectMarginDb = -6.0; }, 2, true},
        {"midi", [](GateSettings& s) { s.midiOut = true; }, [](GateSettings& s) { s.velocityMode = kVelocityFixed; }},
        // Switched on again, the trigger arms from the window's last peak.
        {"midi off and on", [](GateSettings& s) { s.midiOut = true; }, [](GateSettings& s) { s.midiOut = false; }},
        {"midi and meters", [](GateSettings& s) { s.midiOut = true; }, [](GateSettings& s) { s.midiNote = 38; }, 2, false,
         true},
        {"meters unlinked", [](GateSettings& s) { s.stereoLink = false; }, [](GateSettings& s) { s.holdMs = 0.0; }, 2,
         false, true},
        {"expander", [](GateSettings& s) { s.gateMode = kModeExpand; }, [](GateSettings& s) { s.ratio = 4.0; }, 2, false,
         true},
        {"ducker", [](GateSettings& s) { s.gateMode = kModeDuck; }, [](GateSettings& s) { s.rangeDb = 90.0; }},
        {"full range", [](GateSettings& s) { s.rangeDb = 90.0; }, [](GateSettings& s) { s.attackMs = 0.0; }},
        // The meters' state codes test the envelope's rest by each mode's rule.
        {"ducker with meters", [](GateSettings& s) { s.gateMode = kModeDuck; },
         [](GateSettings& s) { s.releaseMs = 5.0; }, 2, false, true},
        {"full range with meters", [](GateSettings& s) { s.rangeDb = 90.0; }, [](GateSettings& s) { s.holdMs = 0.0; },
         2, false, true},
        {"instant release", [](GateSettings& s) { s.releaseMs = 0.0; }, [](GateSettings& s) { s.holdMs = 0.0; }},
        {"bypass and output gain", none,
         [](GateSettings& s) {
             s.bypass = true;
             s.outputDb = -6.0;
         }},
        {"key listen", none, [](GateSettings& s) { s.outputDb = 3.0; }, 2, false, false, 1},
        // The key-listen line kept current for the meters alone is what key listen then plays.
        {"meters, then key listen", [](GateSettings& s) { s.lookaheadMs = 5.0; },
         [](GateSettings& s) { s.releaseMs = 400.0; }, 2, false, true, 1},
        {"delta listen", none, [](GateSettings& s) { s.stereoLink = false; }, 2, false, true, 2},
        {"mono", none, [](GateSettings& s) { s.midiOut = true; }, 1, false, true},
        {"mono external key", [](GateSettings& s) { s.keySource = kKeyExternal; }, none, 1, true},
        {"non-finite input, one key section", none, [](GateSettings& s) { s.midiOut = true; }, 2, false, true, 0, true},
        {"non-finite input", keyFilters, [](GateSettings& s) { s.stereoLink = false; }, 2, false, true, 0, true},
        {"non-finite input, bleed band",
         [](GateSettings& s) {
             keyFilters(s);
             s.keyBandOn = s.bleedRejectOn = true;
         },
         [](GateSettings& s) { s.stereoLink = false; }, 2, false, true, 0, true},
        {"non-finite key",
         [](GateSettings& s) {
             s.keySource = kKeyExternal;
             s.midiOut = true;
         },
         none, 2, true, false, 0, true},
    };
}

// Block sizes a host may use, in turn; 0-sample blocks included.
int32_t blockSize(size_t n) {
    // One turn through the list covers 2726 samples. No entry may exceed kMaxBlock, which sizes
    // both the engines and the output arrays in Pair::block; 1024 meets that limit exactly.
    static const int32_t sizes[] = {512, 1, 37, 0, 64, 1024, 3, 129, 256, 700};
    return sizes[n % std::size(sizes)];
}

class Pair {
public:
    explicit Pair(const Case& c) : c_(c) {
        for (GateEngine* e : {&fast, &plain}) {
            e->prepare(kRate, kMaxBlock);
            e->setMetersEnabled(c.meters);
        }
    }

    void apply(const GateSettings& s, bool force) {
        fast.applySettings(s, force);
        plain.applySettings(s, force);
    }
    void setMonitor(int32_t m) {
        fast.setMonitorMode(m);
        plain.setMonitorMode(m);
    }

    // One block through both; checks everything the block produced.
    void block(const kvxbench::StereoSignal& in, size_t pos, int32_t n) {
        const float* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        // The sidechain is the signal a little later, so it differs from the main input.
        const size_t sp = std::min(pos + 7000, in.left.size() - static_cast<size_t>(n));
        const float* sc[2] = {in.right.data() + sp, in.left.data() + sp};
        float a0[kMaxBlock], a1[kMaxBlock], b0[kMaxBlock], b1[kMaxBlock];
        float* outA[2] = {a0, a1};
        float* outB[2] = {b0, b1};
        BlockResult ra, rb;
        const float* const* side = c_.sidechain ? sc : nullptr;
        const int32_t sideChannels = c_.sidechain ? c_.channels : 0;
        fast.process(ins, outA, c_.channels, side, sideChannels, n, *queueA, ra);
        FastPathReference::process(plain, ins, outB, c_.channels, side, sideChannels, n, *queueB, rb);

        for (int32_t i = 0; i < n; ++i) {
            ASSERT_TRUE(sameSample(a0[i], b0[i])) << "left at " << pos + i << ": " << a0[i] << " vs " << b0[i];
            if (c_.channels == 2) {
                ASSERT_TRUE(sameSample(a1[i], b1[i])) << "right at " << pos + i << ": " << a1[i] << " vs " << b1[i];
            }
        }
        ASSERT_EQ(ra.anyOpen, rb.anyOpen) << "block at " << pos;
        ASSERT_NEAR(ra.minGain, rb.minGain, 1e-9) << "block at " << pos;
        ASSERT_EQ(queueA->count, queueB->count) << "block at " << pos;
        for (int32_t e = 0; e < queueA->count; ++e) {
            const MidiOutEvent &x = queueA->events[e], &y = queueB->events[e];
            ASSERT_EQ(x.sampleOffset, y.sampleOffset);
            ASSERT_EQ(x.noteOn, y.noteOn);
            ASSERT_EQ(x.pitch, y.pitch);
            ASSERT_EQ(x.channel, y.channel);
            ASSERT_EQ(x.velocity, y.velocity);
        }
        const MidiTriggerGenerator &ta = fast.trigger(), &tb = plain.trigger();
        ASSERT_EQ(ta.armed(), tb.armed()) << "block at " << pos;
        ASSERT_EQ(ta.rising(), tb.rising());
        ASSERT_EQ(ta.peakTrack(), tb.peakTrack());
        ASSERT_EQ(ta.valley(), tb.valley());
        notes += queueA->count;
        opened += ra.anyOpen;
        checkMeters(pos);
    }

    int32_t notes = 0;
    int32_t opened = 0;

private:
    void checkMeters(size_t pos) {
        const MeterRecorder &ma = fast.meters(), &mb = plain.meters();
        // Equal counts come first, as the loop uses one index for both slice arrays.
        ASSERT_EQ(ma.sliceCount(), mb.sliceCount()) << "block at " << pos;
        for (int32_t k = 0; k < ma.sliceCount(); ++k) {
            const MeterSlice &x = ma.slices()[k], &y = mb.slices()[k];
            ASSERT_PRED2(sameLevel, x.keyDb, y.keyDb) << "slice " << k << " of block at " << pos;
            ASSERT_PRED2(sameLevel, x.inDb, y.inDb);
            ASSERT_PRED2(sameLevel, x.outDb, y.outDb);
            ASSERT_PRED2(sameLevel, x.grDb, y.grDb);
            ASSERT_EQ(x.gateState, y.gateState) << "slice " << k << " of block at " << pos;
            ASSERT_EQ(x.trigger, y.trigger);
            ASSERT_EQ(x.velocity, y.velocity);
        }
        ASSERT_PRED2(sameLevel, ma.blockKeyPeak(), mb.blockKeyPeak());
        ASSERT_NEAR(ma.blockMinGain(), mb.blockMinGain(), 1e-9);
        ASSERT_EQ(ma.triggerCount(), mb.triggerCount());
        // Both recorders are emptied after each comparison, so the next block's slices start at
        // index 0 again and do not pile up.
        fast.dropMeterSlices(ma.sliceCount());
        plain.dropMeterSlices(mb.sliceCount());
        fast.takeBlockMeters();
        plain.takeBlockMeters();
    }

    // Only a reference is held, so the case must outlive the pair. In the test, the vector from
    // cases() lives as long as the loop over it.
    const Case& c_;
    GateEngine fast, plain;
    std::unique_ptr<MidiOutQueue> queueA = std::make_unique<MidiOutQueue>();
    std::unique_ptr<MidiOutQueue> queueB = std::make_unique<MidiOutQueue>();
};

TEST(FastPathEquivalence, BlockFormEqualsThePerSampleFormForManySettings) {
    const auto clean = kvxbench::burstSignal(static_cast<size_t>(4.0 * kRate), kRate);
    auto poisoned = clean;
    // Each round puts a NaN on the left, an infinity on the right 17 samples later and a negative
    // infinity on the left 5000 samples later. In a signal of 192000 samples the last round starts
    // at 167655 and writes up to 172655; a shorter signal or another stride must still keep n +
    // 5000 inside.
    for (size_t n = 1000; n < poisoned.left.size(); n += 33331) {
        poisoned.left[n] = NAN;
        poisoned.right[n + 17] = INFINITY;
        poisoned.left[n + 5000] = -INFINITY;
    }
    const size_t total = clean.left.size() - kMaxBlock;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const auto& in = c.poisoned ? poisoned : clean;
        Pair p(c);
        GateSettings s = common();
        c.first(s);
        p.apply(s, true);
        bool changed = false, restored = false;
        size_t pos = 0;
        for (size_t b = 0; pos < total; ++b) {
            // Changes take effect at the first block border at or after the chosen point, because
            // settings are only applied between blocks.
            if (!changed && pos >= total / 3) {
                GateSettings t = s;
                c.second(t);
                p.apply(t, false);
                changed = true;
            }
            if (!restored && pos >= 2 * total / 3) {
                // Going back to s without force exercises the transition in the other direction as
                // well.
                p.apply(s, false);
                restored = true;
            }
            // The monitor is on from one half to five sixths of the render, so it fades in and out
            // again, and the settings return at two thirds while it is on.
            if (c.monitor != 0) p.setMonitor(pos >= total / 2 && pos < 5 * total / 6 ? c.monitor : 0);
            const int32_t n = blockSize(b);
            p.block(in, pos, n);
            // A fatal assertion inside Pair only leaves that helper function. Without this check
            // the loop would go on and report failures for the blocks that follow.
            if (testing::Test::HasFatalFailure()) return;
            // A 0-sample block leaves pos where it is; b still advances, so the next size is used
            // and the loop moves on.
            pos += static_cast<size_t>(n);
        }
        // The renders did something worth comparing.
        EXPECT_GT(p.opened, 0);
        // s holds the starting settings, so notes are required only of cases that have MIDI on
        // from the start, not of one that turns it on for the middle third.
        if (s.midiOut) {
            EXPECT_GT(p.notes, 0);
        }
    }
}

}  // namespace

namespace {

// The fast path's key filters run a stretch of several chunks ahead in a long
// block, with the releases under way walked from its start: a long block must
// give the bits of the same samples given as blocks one chunk long, where
// every chunk walks its own. Bit for bit: the samples, and the envelopes'
// states after each long block. The bursts, and a flutter of loud and quiet
// stretches a few to a few hundred samples long, each channel its own, so
// that releases begin, break off and begin again inside a stretch.
TEST(FastPathEquivalence, LongBlocksGiveTheBitsOfChunkLongOnes) {
    const auto bursts = kvxbench::burstSignal(static_cast<size_t>(3.0 * kRate), kRate);
    auto flutter = bursts;
    uint32_t seed = 4242;
    for (std::vector<float>* ch : {&flutter.left, &flutter.right}) {
        for (size_t i = 0, end = 0; i < ch->size(); ++i) {
            if (i == end) end = i + 1 + static_cast<size_t>((testNoise(seed) + 0.5) * 600.0);
            const double scale = (end / 7) % 2 ? 1.0 : 0.002;
            (*ch)[i] = static_cast<float>(scale * testNoise(seed));
        }
    }
    constexpr int32_t kPiece = 128;
    const int32_t longSizes[] = {512, 1024, 700, 640, 1000};
    const size_t total = bursts.left.size() - kMaxBlock;
    for (const Case& c : cases()) {
        if (c.poisoned || c.sidechain) continue;
        const kvxbench::StereoSignal* const signals[] = {&bursts, &flutter};
        for (const kvxbench::StereoSignal* signal : signals) {
        const kvxbench::StereoSignal& clean = *signal;
        SCOPED_TRACE(c.name + (signal == &flutter ? ", flutter" : ", bursts"));
        GateEngine whole, pieces;
        MidiOutQueue queue;
        GateSettings s = common();
        c.first(s);
        // The flutter with no hold and a short detector window (set by the
        // key's high-pass), so that the gate closes as soon as it falls quiet.
        if (signal == &flutter) {
            s.holdMs = 0.0;
            s.keyHpOn = true;
            s.keyHpHz = 2000.0;
        }
        for (GateEngine* e : {&whole, &pieces}) {
            e->prepare(kRate, kMaxBlock);
            e->setMetersEnabled(c.meters);
            e->applySettings(s, true);
        }
        size_t pos = 0;
        for (size_t b = 0; pos < total; ++b) {
            if (b == 7) {
                GateSettings t = s;
                c.second(t);
                whole.applySettings(t, false);
                pieces.applySettings(t, false);
            }
            const int32_t n = longSizes[b % std::size(longSizes)];
            float a0[kMaxBlock], a1[kMaxBlock], b0[kMaxBlock], b1[kMaxBlock];
            BlockResult r;
            const float* ins[2] = {clean.left.data() + pos, clean.right.data() + pos};
            float* outA[2] = {a0, a1};
            whole.process(ins, outA, c.channels, nullptr, 0, n, queue, r);
            for (int32_t at = 0; at < n; at += kPiece) {
                const float* piece[2] = {ins[0] + at, ins[1] + at};
                float* outB[2] = {b0 + at, b1 + at};
                pieces.process(piece, outB, c.channels, nullptr, 0, std::min(kPiece, n - at), queue, r);
            }
            ASSERT_EQ(std::memcmp(a0, b0, sizeof(float) * static_cast<size_t>(n)), 0) << "block at " << pos;
            if (c.channels == 2) {
                ASSERT_EQ(std::memcmp(a1, b1, sizeof(float) * static_cast<size_t>(n)), 0) << "block at " << pos;
            }
            for (int32_t ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(whole.envelope(ch).gainDb(), pieces.envelope(ch).gainDb()) << "block at " << pos;
            }
            pos += static_cast<size_t>(n);
        }
        }
    }
}

}  // namespace
