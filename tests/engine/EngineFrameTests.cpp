// The engine frame: lookahead, delay line, output gain, bypass and monitor
// fades, sanitising, empty blocks and allocation-free processing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/dsp/DelayLine.h"
#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/TestNoise.h"

using kvxtest::StereoBuffer;

namespace {

// Runs the delay line alone and then the whole GateEngine on noise, tones and constant input, and
// compares the output with what the delay, gain and fade formulas predict. Most engine tests apply
// settings, forced or gliding, render blocks and then read the state back. An engine works at 48
// kHz unless prepare() says otherwise, so the default 1 ms lookahead appears as an offset of 48
// samples and a 10 ms fade as 480. Exact comparisons are deliberate wherever a path must leave the
// samples untouched.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct LookaheadCase {
    double rate, ms, maxMs;
    int32_t expected;
};

TEST(Lookahead, SamplesForRateAndTime) {
    // Halves round up: 1.5 samples give 2 and 2.5 give 3, which rounding to even would make 2. An
    // unusable rate counts as 48000, an unusable time or maximum as 0, but an infinite time as the
    // maximum. The last case would be 240000 samples and is held to 48000.
    const LookaheadCase cases[] = {
        {48000, 0, 10, 0},      {48000, 1, 10, 48},       {48000, 10.4, 10, 480},  {48000, 10, 10, 480},
        {44100, 1, 10, 44},     {96000, 2.5, 10, 240},    {1000, 1.5, 10, 2},      {1000, 2.5, 10, 3},
        {0, 1, 10, 48},         {-44100, 1, 10, 48},      {kNaN, 1, 10, 48},       {kInf, 1, 10, 48},
        {48000, kNaN, 10, 0},   {48000, -3, 10, 0},       {48000, kInf, 10, 480},  {48000, 5, 0, 0},
        {48000, 5, -1, 0},      {48000, 5, kNaN, 0},      {48000, 5000, 5000, 48000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookaheadSamples(c.rate, c.ms, c.maxMs), c.expected)
            << "rate " << c.rate << " ms " << c.ms << " max " << c.maxMs;
}

// A ramp makes every read position visible: the output is n - delay.
std::vector<StereoPair> runRamp(DelayLine& line, int start, int count) {
    std::vector<StereoPair> out;
    // The right channel carries the negated ramp, so swapped channels show as a wrong sign.
    // Passing start lets a second call continue the ramp where the first one ended.
    for (int n = start; n < start + count; ++n) out.push_back(line.process(n, -n));
    return out;
}

TEST(DelayLineTest, ChangeBeforeAudioJumps) {
    DelayLine line;
    line.prepare(48000, 10);
    // With no audio written yet there is nothing to fade from, so the second setDelay takes over
    // at once; after audio it would start a crossfade.
    line.setDelay(1);
    line.setDelay(5);
    EXPECT_EQ(line.reportedDelay(), 240);
    // The longest delay, 10 ms, is 480 samples, and 512 is the next power of two above it.
    EXPECT_EQ(line.ringLength(), 512u);
    const auto out = runRamp(line, 0, 600);
    for (int n = 240; n < 600; ++n) {
        ASSERT_EQ(out[n].left, n - 240);
        ASSERT_EQ(out[n].right, -(n - 240));
    }
    // Until the first sample has come through the delay, the line gives the silence it was
    // prepared with.
    for (int n = 0; n < 240; ++n) ASSERT_EQ(out[n].left, 0.0);
}

// The block forms read and write exactly as one process() per sample: every delay
// up to the longest the ring holds, blocks longer than the room between reader
// and writer, the ring's wrap, and a write-only stretch in between; the gained
// form written in place over its inputs, with and without a second channel and
// with a gain of the second channel's own; the forms that read the delayed
// samples in the rings, and write the write-only stretch's samples there, where
// they lie in one stretch, on a line of its own.
TEST(DelayLineTest, BlockFormsEqualOneProcessPerSample) {
    // Counts how often each special branch really ran; the checks at the end keep the test from
    // passing without having reached them.
    int readInRings = 0, copiedOut = 0, writtenInRings = 0, ownGains = 0;
    // At 48 kHz these are 0, 1, 48, 240, 479 and 480 samples, so the ends of the range and their
    // neighbours are included.
    for (double ms : {0.0, 0.02, 1.0, 5.0, 9.98, 10.0}) {
        // single is the reference, run sample by sample. block takes the copying forms, and rings
        // the in-place forms wherever they are offered. All three must receive the same samples in
        // every round, or they drift apart.
        DelayLine single, block, rings;
        for (DelayLine* d : {&single, &block, &rings}) {
            d->prepare(48000, 10);
            d->setDelay(ms);
        }
        int sample = 0;
        // The block lengths go 1, 4, 13, 40, 20, 61 and so on, always between 1 and 101. Being
        // irregular, they let blocks meet the end of the ring at varying places.
        for (int cut = 1; sample < 3000; cut = cut * 3 % 101 + 1) {
            std::vector<float> l(cut), r(cut);
            std::vector<double> gotL(cut), gotR(cut);
            for (int i = 0; i < cut; ++i) {
                l[i] = static_cast<float>(sample + i);
                r[i] = -static_cast<float>(sample + i);
            }
            // Decided by the block's first sample: blocks that start in 700 to 1399 or 2100 to
            // 2799 are only written.
            const bool writeOnly = sample / 700 % 2 == 1;
            // The form follows from the length: a remainder of 1 by three takes the plain form,
            // the rest the gained one. An even length adds the second output channel, and a
            // multiple of four uses a fixed gain of exactly 1.
            const bool gained = !writeOnly && cut % 3 != 1;
            const bool second = cut % 2 == 0;
            const double g = cut % 4 == 0 ? 1.0 : 0.7;
            std::vector<double> gain(cut);
            for (int i = 0; i < cut; ++i) gain[i] = 0.25 + 0.01 * ((sample + i) % 61);
            // Every fifth block the second channel has a gain of its own.
            const bool ownGain = cut % 5 == 0;
            std::vector<double> gainR = gain;
            if (ownGain)
                for (int i = 0; i < cut; ++i) gainR[i] = 0.3 + 0.01 * ((sample + i) % 53);
            // The gained form overwrites l and r, so the reference needs copies of the inputs.
            const std::vector<float> inL = l, inR = r;
            std::vector<double> ringL(cut), ringR(cut);
            if (writeOnly) {
                std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
                block.pushSteadyBlock(dl.data(), dr.data(), cut);
                double *wl = nullptr, *wr = nullptr;
                // On true the line hands out places inside its rings, and the caller has to fill
                // both with the whole block before the line is used again. On false the same block
                // is pushed the ordinary way, so a refusal must not have advanced the line.
                if (rings.pushSteadyInPlace(wl, wr, cut)) {
                    std::copy(dl.begin(), dl.end(), wl);
                    std::copy(dr.begin(), dr.end(), wr);
                    ++writtenInRings;
                } else {
                    rings.pushSteadyBlock(dl.data(), dr.data(), cut);
                }
            } else if (gained) {
                ownGains += ownGain && second;
                std::vector<float> rl = l, rr = r;
                // The result is discarded; this call just keeps the rings line in step with the
                // others.
                rings.processSteadyBlockGained(rl.data(), rr.data(), gain.data(), g, rl.data(),
                                               second ? rr.data() : nullptr, cut);
                // Without a second output the right input still enters the line, but r itself must
                // stay as it was.
                if (ownGain)
                    block.processSteadyBlockGained(l.data(), r.data(), gain.data(), gainR.data(), g, l.data(),
                                                   second ? r.data() : nullptr, cut);
                else
                    block.processSteadyBlockGained(l.data(), r.data(), gain.data(), g, l.data(),
                                                   second ? r.data() : nullptr, cut);
            } else {
                block.processSteadyBlock(l.data(), r.data(), gotL.data(), gotR.data(), cut);
                const double *pl = nullptr, *pr = nullptr;
                // The pointers lead into the rings, so the samples are copied out at once, before
                // a later block can overwrite them.
                if (rings.processSteadyInPlace(l.data(), r.data(), pl, pr, cut)) {
                    std::copy(pl, pl + cut, ringL.begin());
                    std::copy(pr, pr + cut, ringR.begin());
                    ++readInRings;
                } else {
                    rings.processSteadyBlock(l.data(), r.data(), ringL.data(), ringR.data(), cut);
                    ++copiedOut;
                }
            }
            for (int i = 0; i < cut; ++i) {
                // This has to come before the continue: the reference must take in the write-only
                // samples too. An error in writing them shows once a later block reads them.
                const StereoPair want = single.process(inL[i], inR[i]);
                if (writeOnly) continue;
                if (gained) {
                    // Multiplies in double, sample by gain and then by g, and rounds to float once
                    // at the end. The comparison is exact, so another order of multiplication in
                    // the block form could fail in the last bit.
                    auto out = [&](double x, double k) { return static_cast<float>(g == 1.0 ? x * k : x * k * g); };
                    ASSERT_EQ(out(want.left, gain[i]), l[i]) << ms << " ms, sample " << sample + i;
                    ASSERT_EQ(second ? out(want.right, gainR[i]) : inR[i], r[i]) << ms << " ms, sample " << sample + i;
                    continue;
                }
                ASSERT_EQ(want.left, gotL[i]) << ms << " ms, sample " << sample + i;
                ASSERT_EQ(want.right, gotR[i]) << ms << " ms, sample " << sample + i;
                ASSERT_EQ(want.left, ringL[i]) << "in the rings: " << ms << " ms, sample " << sample + i;
                ASSERT_EQ(want.right, ringR[i]) << "in the rings: " << ms << " ms, sample " << sample + i;
            }
            sample += cut;
        }
    }
    // A form that always refused the in-place access would still give equal samples through the
    // fallback; these minimum counts catch that.
    EXPECT_GT(readInRings, 20);
    EXPECT_GT(copiedOut, 5);
    EXPECT_GT(writtenInRings, 20);
    EXPECT_GT(ownGains, 5);
}

// The fade mixes the old and new read positions with a smoothstep weight. At k = 239, f and s are
// both 0.5, so the output lies midway between 1239 - 48 and 1239 - 240, at 1095.
TEST(DelayLineTest, ChangeAfterAudioCrossfadesOverTenMs) {
    DelayLine line;
    line.prepare(48000, 10);
    line.setDelay(1);
    runRamp(line, 0, 1000);
    line.setDelay(5);
    EXPECT_EQ(line.reportedDelay(), 240);  // reported at once, heard over the fade
    const auto out = runRamp(line, 1000, 1000);
    for (int k = 0; k < 480; ++k) {
        const double n = 1000 + k;
        const double f = (k + 1) / 480.0;
        const double s = f * f * (3 - 2 * f);
        ASSERT_NEAR(out[k].left, (1 - s) * (n - 48) + s * (n - 240), 1e-9) << k;
    }
    // At k = 479 the weight is exactly 1, so from there on the output must equal the new position
    // without a tolerance.
    for (int k = 479; k < 1000; ++k) ASSERT_EQ(out[k].left, 1000 + k - 240);
    EXPECT_FALSE(line.fading());
}

TEST(DelayLineTest, ZeroDelayReadsTheSampleJustWritten) {
    DelayLine line;
    line.prepare(44100, 10);
    line.setDelay(0);
    // The ramp starts at 1, so that a 0 read from the still empty ring cannot pass for the right
    // answer.
    const auto out = runRamp(line, 1, 10);
    for (int k = 0; k < 10; ++k) EXPECT_EQ(out[k].left, k + 1);
}

// Settings for tests that want the gate out of the way. The lookahead keeps its default, hence the
// offset of 48 samples in the tests that use them.
GateSettings openGateSettings() {
    GateSettings s;
    s.thresholdDb = -120;  // any signal opens it
    s.keyHpOn = false;
    s.attackMs = 0;
    return s;
}

StereoBuffer loudNoise(size_t n, unsigned seed = 1) {
    StereoBuffer b(n);
    // Both channels draw in turn from one sequence, so they differ from each other, while the same
    // seed gives the same buffer again.
    uint32_t x = seed;
    for (size_t i = 0; i < n; ++i) {
        b.left[i] = static_cast<float>(testNoise(x));
        b.right[i] = static_cast<float>(testNoise(x)) + 0.6f;  // never near 0
    }
    return b;
}

TEST(OutputGain, UnityIsExactAndOtherGainsAreApplied) {
    const StereoBuffer in = loudNoise(4096);
    // 0.0001 dB is a factor of about 1.0000115, small but well above float resolution. It shows
    // that unity is a case of its own and not a tolerance around 0 dB.
    for (double db : {0.0, 0.0001}) {
        GateEngine e;
        GateSettings s = openGateSettings();
        s.outputDb = db;
        e.applySettings(s, true);
        const auto r = kvxtest::render(e, in, 256);
        int exact = 0;
        // Starts at 2000 to leave the gate time to open and settle. The right channel is used
        // because a sample of 0 would look unchanged under any gain.
        for (size_t i = 2000; i < in.size(); ++i) exact += r.out.right[i] == in.right[i - 48];
        if (db == 0.0)
            EXPECT_EQ(exact, 4096 - 2000) << "0 dB must leave the delayed samples bit-identical";
        else
            EXPECT_LT(exact, 200) << "0.0001 dB must change the samples";
    }
}

TEST(OutputGain, GlidesWithTenMsTimeConstantUnlessForced) {
    GateEngine e;
    GateSettings s = openGateSettings();
    e.applySettings(s, true);
    s.outputDb = 20.0 * std::log10(0.5);
    // Not forced: this sets the target alone, and the gain moves only as audio is processed, hence
    // still 1.0 on the next line.
    e.applySettings(s, false);
    EXPECT_EQ(e.outputGain(), 1.0);
    const StereoBuffer in = loudNoise(480);
    kvxtest::render(e, in, 480);
    // 480 samples are 10 ms, so e^-1 of the distance from 1.0 to 0.5 is left and the gain stands
    // at about 0.684.
    EXPECT_NEAR(e.outputGain(), 0.5 + 0.5 * std::exp(-1.0), 1e-9);  // one time constant
    // One second is a hundred time constants. The distance falls below 1e-9 after about twenty, so
    // the snap to the target is certain to have happened.
    kvxtest::render(e, loudNoise(48000), 512);
    EXPECT_EQ(e.outputGain(), 0.5);  // snaps to the target once within 1e-9

    s.outputDb = 6;
    e.applySettings(s, true);
    EXPECT_DOUBLE_EQ(e.outputGain(), std::pow(10.0, 6.0 / 20.0));
    s.outputDb = 100;  // clamped to +24 dB
    e.applySettings(s, true);
    EXPECT_DOUBLE_EQ(e.outputGain(), std::pow(10.0, 24.0 / 20.0));
}

TEST(Bypass, FadeEndsInExactlyTheDelayedInput) {
    GateEngine e;
    GateSettings s;  // defaults: a closed gate at -40 dB range
    s.outputDb = -12;
    e.applySettings(s, true);
    const StereoBuffer in = loudNoise(3000);
    // Gives the engine a past of other noise, so that the bypass is switched on in running audio
    // and not at the start.
    kvxtest::render(e, loudNoise(1000, 7), 100);
    s.bypass = true;
    e.applySettings(s, false);
    StereoBuffer cont = in;
    const auto r = kvxtest::render(e, cont, 128);
    // After the 10 ms fade the output is the dry signal.
    for (size_t i = 481; i < in.size(); ++i) {
        ASSERT_EQ(r.out.left[i], in.left[i - 48]) << i;
        ASSERT_EQ(r.out.right[i], in.right[i - 48]) << i;
    }
    EXPECT_EQ(e.bypassFade(), 1.0);

    s.bypass = false;
    e.applySettings(s, false);
    // 240 samples are half of the 480-sample fade back.
    kvxtest::render(e, loudNoise(240), 240);
    EXPECT_NEAR(e.bypassFade(), 0.5, 1e-9);
}

TEST(Monitor, ChangeFadesOldModeOutSwitchesAtZeroAndFadesNewIn) {
    GateEngine e;
    e.applySettings(GateSettings{}, true);
    e.setMonitorMode(kMonitorDelta);
    const StereoBuffer one = loudNoise(1);
    // One sample per block lets the fade and the mode be read after every sample below. 500 blocks
    // are a little more than the 480 of a full fade.
    for (int i = 0; i < 500; ++i) kvxtest::render(e, one, 1);
    ASSERT_EQ(e.monitorModeInEffect(), kMonitorDelta);
    ASSERT_EQ(e.monitorFade(), 1.0);
    EXPECT_EQ(e.audibleMonitorMode(), kMonitorDelta);

    e.setMonitorMode(kMonitorKey);
    std::vector<double> fades;
    std::vector<int32_t> modes;
    for (int i = 0; i < 1000; ++i) {
        kvxtest::render(e, one, 1);
        fades.push_back(e.monitorFade());
        modes.push_back(e.monitorModeInEffect());
    }
    // Becomes the index of the first sample at which the fade has reached 0.
    size_t zero = 0;
    while (zero < fades.size() && fades[zero] > 0.0) ++zero;
    // Without a zero the index would run past the end of modes below.
    ASSERT_LT(zero, fades.size());
    EXPECT_NEAR(static_cast<double>(zero), 479.0, 1.0);  // 10 ms down
    for (size_t i = 0; i < zero; ++i) {
        EXPECT_EQ(modes[i], kMonitorDelta);
        if (i) {
            EXPECT_LT(fades[i], fades[i - 1]);
        }
    }
    // The mode changes on the very sample where the fade is 0, so neither mode is heard switching.
    EXPECT_EQ(modes[zero], kMonitorKey);
    size_t top = zero + 1;
    while (top < fades.size() && fades[top] < 1.0) {
        EXPECT_GT(fades[top], fades[top - 1]);
        ++top;
    }
    // The old mode fades out completely before the new one fades in, so a change takes about 20 ms
    // in all.
    EXPECT_NEAR(static_cast<double>(top - zero), 480.0, 1.0);  // 10 ms up
    EXPECT_EQ(fades.back(), 1.0);
    EXPECT_EQ(modes.back(), kMonitorKey);

    e.setMonitorMode(kMonitorOff);
    // Switching off has no new mode to bring in; the fade stays at 0 and no mode is audible.
    for (int i = 0; i < 500; ++i) kvxtest::render(e, one, 1);
    EXPECT_EQ(e.monitorFade(), 0.0);
    EXPECT_EQ(e.audibleMonitorMode(), 0);
}

TEST(Monitor, DeltaIsWhatTheGainRemoves) {
    GateEngine e;
    GateSettings s;  // closed gate: gain 0.01 on quiet input
    e.applySettings(s, true);
    e.setMonitorMode(kMonitorDelta);
    e.reset();
    StereoBuffer in(2000);
    for (size_t i = 0; i < in.size(); ++i) in.left[i] = in.right[i] = 0.001f;  // below the threshold
    const auto r = kvxtest::render(e, in, 500);
    // The closed gate lets 0.01 of the input through, so 0.99 of it is the removed part. The input
    // is constant, so the lookahead does not matter in the comparison.
    EXPECT_FLOAT_EQ(r.out.left[1999], 0.001f * 0.99f);
}

TEST(Block, ZeroSamplesStillRunsTheSetUp) {
    GateEngine e;
    GateSettings s;
    s.bleedRejectOn = true;
    e.applySettings(s, true);
    auto queue = std::make_unique<MidiOutQueue>();
    // The queue and the result start with stale values, so the checks below show that even an
    // empty block clears them.
    queue->count = 7;
    BlockResult result{0.2, true};
    const float* ins[2] = {nullptr, nullptr};
    float* outs[2] = {nullptr, nullptr};
    // Null channel pointers are allowed here because there is no sample to read or write. Applying
    // the bleed setting, by contrast, does not wait for audio.
    e.process(ins, outs, 2, nullptr, 0, 0, *queue, result);
    EXPECT_EQ(result.minGain, 1.0);
    EXPECT_FALSE(result.anyOpen);
    EXPECT_EQ(queue->count, 0);
    EXPECT_TRUE(e.bleedStageActive());
    EXPECT_EQ(e.sampleClock(), 0);
}

TEST(Block, MissingBuffersMakeAnEmptyOrMonoBlock) {
    GateEngine e;
    auto queue = std::make_unique<MidiOutQueue>();
    BlockResult result{0.5, true};
    float a[64] = {}, b[64] = {};
    float* outs[2] = {a, nullptr};
    const float* ins[2] = {a, nullptr};
    // Missing input or output lists turn the block into an empty one: the clock stays at 0,
    // although 64 samples were announced, and the result is still reset.
    e.process(nullptr, nullptr, 2, nullptr, 0, 64, *queue, result);
    e.process(ins, nullptr, 2, nullptr, 0, 64, *queue, result);
    EXPECT_EQ(e.sampleClock(), 0);
    EXPECT_EQ(result.minGain, 1.0);
    // A null second channel: channel 0 is processed alone.
    e.process(ins, outs, 2, nullptr, 0, 64, *queue, result);
    EXPECT_EQ(e.sampleClock(), 64);
    const float* ins2[2] = {a, b};
    // Two inputs but one output also run as one channel; the missing output must not be written
    // to.
    e.process(ins2, outs, 2, nullptr, 0, 64, *queue, result);
    EXPECT_EQ(e.sampleClock(), 128);
}

// Hosts that process in place hand the same buffers as input and output: the
// meters still show the input, on every path, exactly as with separate buffers.
TEST(Block, InPlaceBuffersGiveTheMetersOfSeparateOnes) {
    struct Row {
        const char* name;
        // Each setter changes a single thing, so a failing row points to one processing path.
        std::function<void(GateSettings&)> set;
    };
    const Row rows[] = {
        {"linked", [](GateSettings&) {}},
        {"unlinked", [](GateSettings& s) { s.stereoLink = false; }},
        {"lookahead", [](GateSettings& s) { s.lookaheadMs = 5.0; }},
        {"multiband", [](GateSettings& s) { s.multiband = true; }},
        {"bleed reject", [](GateSettings& s) { s.bleedRejectOn = true; }},
    };
    constexpr int32_t kBlock = 512;
    // -18 dB is a factor of 0.12589. Shut by 40 dB, the output lies near -58 dB, so an input meter
    // that was read after the output had been written in place would be far off.
    constexpr double kAmp = 0.12589;  // -18 dBFS, held under a 0 dB threshold
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GateSettings s;
        s.thresholdDb = 0.0;
        s.rangeDb = 40.0;
        row.set(s);
        GateEngine inPlace, apart;
        for (GateEngine* e : {&inPlace, &apart}) {
            // Both engines get identical set-up calls and, further down, identical input, so the
            // shared buffers are the only difference between them.
            e->prepare(48000.0, kBlock);
            e->applySettings(s, true);
            e->setMetersEnabled(true);
        }
        StereoBuffer io(kBlock), in(kBlock), out(kBlock);
        auto queue = std::make_unique<MidiOutQueue>();
        float* ios[2] = {io.left.data(), io.right.data()};
        const float* ins[2] = {in.left.data(), in.right.data()};
        float* outs[2] = {out.left.data(), out.right.data()};
        for (int32_t block = 0; block < 60; ++block) {
            for (int32_t i = 0; i < kBlock; ++i) {
                const double t = (block * kBlock + i) / 48000.0;
                // The in-place buffers hold the previous block's output by now and have to be
                // filled anew. The sample count runs on across blocks, which keeps the tones free
                // of jumps, and the two pitches differ so that swapped channels would show.
                in.left[i] = io.left[i] = static_cast<float>(kAmp * std::sin(2.0 * M_PI * 440.0 * t));
                in.right[i] = io.right[i] = static_cast<float>(kAmp * std::sin(2.0 * M_PI * 660.0 * t));
            }
            BlockResult r;
            inPlace.process(ios, ios, 2, nullptr, 0, kBlock, *queue, r);
            apart.process(ins, outs, 2, nullptr, 0, kBlock, *queue, r);
            const MeterRecorder &a = inPlace.meters(), &b = apart.meters();
            ASSERT_DOUBLE_EQ(a.blockInPeakL(), b.blockInPeakL()) << "block " << block;
            ASSERT_DOUBLE_EQ(a.blockInPeakR(), b.blockInPeakR()) << "block " << block;
            ASSERT_DOUBLE_EQ(a.blockOutPeakL(), b.blockOutPeakL()) << "block " << block;
            ASSERT_EQ(a.sliceCount(), b.sliceCount());
            for (int32_t k = 0; k < a.sliceCount(); ++k) ASSERT_DOUBLE_EQ(a.slices()[k].inDb, b.slices()[k].inDb);
            // The levels themselves are checked in the last block only, when the gate has long
            // settled.
            if (block == 59) {
                EXPECT_NEAR(20.0 * std::log10(a.blockInPeakL()), -18.0, 0.1);
                EXPECT_LT(20.0 * std::log10(a.blockOutPeakL()), -50.0);  // the gate is shut
            }
            for (GateEngine* e : {&inPlace, &apart}) {
                // Emptied after the comparisons and equally on both sides, so the next block
                // starts with fresh slices and peaks in each engine.
                e->dropMeterSlices(e->meters().sliceCount());
                e->takeBlockMeters();
            }
        }
    }
}

TEST(Sanitise, AbsurdRecordsBehaveLikeTheirClampedForms) {
    // Each value lies beyond its limit, and b holds that limit: -120, 60, 90 and 10. The outputs
    // are compared bit for bit, so clamping must happen before anything is derived from the
    // settings.
    GateSettings a;
    a.thresholdDb = -200;
    a.hysteresisDb = 100;
    a.rangeDb = 120;
    a.lookaheadMs = 50;
    GateSettings b;
    b.thresholdDb = -120;
    b.hysteresisDb = 60;
    b.rangeDb = 90;
    b.lookaheadMs = 10;
    StereoBuffer in = loudNoise(20000, 3);
    // 10000 samples of silence between two loud parts bring threshold, hysteresis and range into
    // play, not just the open state.
    for (size_t i = 5000; i < 15000; ++i) in.left[i] = in.right[i] = 0.0f;
    GateEngine ea, eb;
    ea.applySettings(a, true);
    eb.applySettings(b, true);
    const auto ra = kvxtest::render(ea, in, 333);
    const auto rb = kvxtest::render(eb, in, 333);
    EXPECT_EQ(ra.out.left, rb.out.left);
    EXPECT_EQ(ra.out.right, rb.out.right);
    EXPECT_EQ(ea.lookaheadSamplesInUse(), 480);

    GateSettings c;
    c.thresholdDb = 10;
    c.hysteresisDb = 100;
    GateEngine ec;
    ec.applySettings(c, true);
    // A threshold of 10 dB is held at 0 dB, which is 1.0. The hysteresis of 100 is held at 60, so
    // the closing threshold is -60 dB, or 0.001.
    EXPECT_DOUBLE_EQ(ec.openThreshold(), 1.0);
    EXPECT_NEAR(ec.closeThreshold(), 0.001, 1e-15);

    GateSettings n;  // numbers that are not numbers do not poison the signal
    n.thresholdDb = kNaN;
    n.attackMs = kNaN;
    n.releaseMs = kNaN;
    n.holdMs = kInf;
    n.ratio = kNaN;
    n.outputDb = kNaN;
    n.lookaheadMs = kNaN;
    n.retriggerMs = kInf;
    n.midiOut = true;
    GateEngine en;
    en.applySettings(n, true);
    const auto rn = kvxtest::render(en, in, 512);
    // One NaN inside a filter or an envelope would stay there for good, so every output sample is
    // looked at, not just the last.
    for (size_t i = 0; i < in.size(); ++i) ASSERT_TRUE(std::isfinite(rn.out.left[i])) << i;
    EXPECT_EQ(en.lookaheadSamplesInUse(), 0);
}

TEST(Frame, DefaultDerivedLengthsAt48k) {
    GateEngine e;
    // No prepare() has been called, so the constructor alone must leave an engine ready for 48
    // kHz. The lengths follow from the default settings and change with them: 1200 samples are 25
    // ms, 600 are 12.5 ms.
    EXPECT_EQ(e.lookaheadSamplesInUse(), 48);
    EXPECT_EQ(e.windowLength(), 1200);
    EXPECT_EQ(e.holdLength(), 1249);
    EXPECT_EQ(e.triggerWindowLength(), 600);
    e.prepare(0.0, 0);  // a bad rate counts as 48000
    EXPECT_EQ(e.sampleRate(), 48000.0);
    // A block size of 0 is raised to 1.
    EXPECT_EQ(e.maxBlockSize(), 1);
    EXPECT_EQ(e.holdLength(), 1249);
}

TEST(Frame, ResetStartsClosedOrAtUnityWhenDucking) {
    GateEngine e;
    GateSettings s;
    s.gateMode = kModeDuck;
    e.applySettings(s, true);
    // reset() takes the starting gain from the mode in force, so the settings have to be applied
    // before it. Ducking starts at 1.0, while gating starts shut at the range, here 40 dB or 0.01.
    e.reset();
    EXPECT_EQ(e.envelope(0).gain(), 1.0);
    EXPECT_EQ(e.envelope(1).gain(), 1.0);
    s.gateMode = kModeGate;
    s.rangeDb = 40;
    e.applySettings(s, true);
    e.reset();
    EXPECT_DOUBLE_EQ(e.envelope(0).gain(), 0.01);
    EXPECT_EQ(e.gateStateCode(0), kStateClosed);
}

TEST(Frame, ProcessAllocatesNothingAfterPrepare) {
    GateEngine e;
    e.prepare(44100, 512);
    GateSettings s;
    s.midiOut = true;
    s.bleedRejectOn = true;
    s.keyFocusOn = true;
    s.keyNotchOn = true;
    s.stereoLink = false;
    e.applySettings(s, true);
    e.setMetersEnabled(true);
    e.setMonitorMode(kMonitorKey);
    StereoBuffer in = loudNoise(512, 9);
    StereoBuffer sc = loudNoise(512, 11);
    StereoBuffer out(512);
    // The queue and all buffers are allocated before the counter exists, so only the engine's own
    // work is counted.
    auto queue = std::make_unique<MidiOutQueue>();
    const float* ins[2] = {in.left.data(), in.right.data()};
    const float* scs[2] = {sc.left.data(), sc.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    // Counts from here on. The loop contains no test macros, which might allocate themselves.
    kvxtest::AllocCounter counter;
    for (int block = 0; block < 200; ++block) {
        // Settings change while counting, so applySettings is held to the same rule as process().
        // The lookahead goes round 0, 1 and 2 ms and so keeps starting delay crossfades; the
        // threshold alternates between -30 and -40 dB.
        if (block % 10 == 0) {
            s.thresholdDb = -30 - block % 20;
            s.keySource = (block / 10) % 2;
            s.lookaheadMs = (block / 10) % 3;
            s.midiNote = 36 + (block / 10) % 2;
            // Unlinked and linked take turns every 20 blocks. In the second half blocks 100 to
            // 119, 140 to 159 and 180 to 199 are linked, so that path runs both before and after
            // the meters go off at block 150.
            s.stereoLink = (block / 20) % 2;
            // The second half also takes the linked path's block forms, with the
            // meters on and then off.
            s.bleedRejectOn = block < 100;
            e.applySettings(s, false);
        }
        if (block == 100) e.setMonitorMode(kMonitorOff);
        if (block == 150) e.setMetersEnabled(false);
        BlockResult r;
        e.process(ins, outs, 2, scs, 2, 512, *queue, r);
        e.dropMeterSlices(32);
        e.takeBlockMeters();
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
