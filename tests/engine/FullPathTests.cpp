// The full path: alignment delay and ring sizes, the latency heard from an
// impulse, the roads a settings change takes while audio runs, bypass and
// monitors on the full path, and its equivalence with the fast path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"
#include "engine/link/LinkMembership.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/EngineHarness.h"
#include "tests/support/TestNoise.h"

using kvxtest::StereoBuffer;

namespace {

// The sample counts expected below are worked out at this rate: 48 samples are 1 ms, 240 are 5 ms
// and 480 are 10 ms.
constexpr double kRate = 48000.0;

// A gate that never lowers anything: what comes out is the path's delay alone.
GateSettings transparent() {
    GateSettings s;
    s.rangeDb = 0.0;
    return s;
}

// The default argument makes a receiver that changes nothing but the timing. Tests that need a
// gate at work pass GateSettings{} instead.
GateSettings receiver(GateSettings s = transparent()) {
    s.linkGroup = 1;
    s.linkRole = kRoleReceive;
    return s;
}

// Transparent by default as well, with the same way out: pass other settings as the last argument
// to hear the gate act on the bands.
GateSettings multiband(int32_t phase, int32_t bands = 2, GateSettings s = transparent()) {
    s.multiband = true;
    s.crossoverPhase = phase;
    s.bands = bands;
    return s;
}

StereoBuffer sine(size_t n, double hz, double amp) {
    StereoBuffer b(n);
    kvxtest::addBurst(b, 0, n, hz, amp, kRate);
    return b;
}

// Checks each configuration twice, first by the numbers the engine reports and then by where an
// impulse really comes out, so a reported latency that differs from the heard one fails.
TEST(FullPathAlignment, DelayCapacityAndTheLatencyHeardFromAnImpulse) {
    struct Case {
        const char* name;
        double rate;
        int32_t maxBlock;
        GateSettings settings;
        int32_t delay, capacity;
    };
    // The delays of the two causes add up: 544 for the receiver and 2559 for linear phase make
    // 3103, and at 192 kHz 4128 and 10239 make 14367. The capacity goes by rate and block size, so
    // it stays 4096 even for a sender whose delay is 0.
    const Case cases[] = {
        {"receiver, block 1", kRate, 1, receiver(), 48, 4096},
        {"receiver, block 100", kRate, 100, receiver(), 144, 4096},
        {"receiver, block 512", kRate, 512, receiver(), 544, 4096},
        {"receiver, block 8192", kRate, 8192, receiver(), 4128, 8192},
        {"send only adds nothing", kRate, 512, [] { GateSettings s = receiver(); s.linkRole = kRoleSend; return s; }(), 0, 4096},
        {"zero latency adds nothing", kRate, 512, multiband(kPhaseZeroLatency, 3), 0, 4096},
        {"linear phase 44.1 kHz", 44100.0, 512, multiband(kPhaseLinear), 2559, 4096},
        {"linear phase 48 kHz", kRate, 512, multiband(kPhaseLinear), 2559, 4096},
        {"linear phase 96 kHz", 96000.0, 1024, multiband(kPhaseLinear), 5119, 8192},
        {"linear phase 128 kHz", 128000.0, 512, multiband(kPhaseLinear), 10239, 16384},
        {"both at 48 kHz", kRate, 512, receiver(multiband(kPhaseLinear)), 3103, 4096},
        {"both at 192 kHz, block 8192", 192000.0, 8192, receiver(multiband(kPhaseLinear, 3)), 14367, 16384},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateEngine e;
        e.prepare(c.rate, c.maxBlock);
        // Not forced, yet in effect at once, because no audio has run on this engine.
        e.applySettings(c.settings, false);
        EXPECT_EQ(e.alignment().capacity(), c.capacity);
        EXPECT_EQ(e.alignment().current().alignmentDelay, c.delay);
        const int32_t lookahead = lookaheadSamples(c.rate, c.settings.lookaheadMs, 10.0);
        EXPECT_EQ(e.latencySamples(), lookahead + c.delay);
        // An added delay implies the full path. The reverse is not claimed: a sender needs the
        // full path with a delay of 0.
        EXPECT_TRUE(e.needsFullPath() || c.delay == 0);

        StereoBuffer impulse(static_cast<size_t>(c.delay + lookahead + 4000));
        impulse.left[100] = impulse.right[100] = 1.0f;
        // The onset is due at 100 plus the latency; for the receiver with blocks of 512 that is
        // 100 + 48 + 544 = 692. Blocks are held to 1024 here even where the engine was prepared
        // for 8192, as the delay follows the prepared size.
        const auto r = kvxtest::render(e, impulse, std::min(c.maxBlock, 1024));
        EXPECT_EQ(kvxtest::impulseOnset(r.out.left), static_cast<size_t>(100 + e.latencySamples()));
        EXPECT_EQ(kvxtest::impulseOnset(r.out.right), static_cast<size_t>(100 + e.latencySamples()));
    }
}

// Which road a change takes once audio has run.
enum class Road { kNothing, kBandTransition, kFade };

// Plays a sine, applies the change, then runs one sample per block and records the state, the fade
// and the band transition after each. The road taken is read from these three traces, and the
// sound is checked for clicks across the change.
TEST(FullPathRoads, EachChangeTogglesFadesOrDoesNothingAudible) {
    const GateSettings zl = multiband(kPhaseZeroLatency);
    const GateSettings lp = multiband(kPhaseLinear);
    auto with = [](GateSettings s, auto edit) {
        edit(s);
        return s;
    };
    struct Case {
        const char* name;
        GateSettings from, to;
        Road road;
    };
    const Case cases[] = {
        {"multiband on, zero latency", transparent(), zl, Road::kBandTransition},
        {"multiband off, zero latency", zl, transparent(), Road::kBandTransition},
        {"multiband on with a receiver", receiver(), receiver(zl), Road::kBandTransition},
        {"multiband on, linear phase", with(transparent(), [](GateSettings& s) { s.crossoverPhase = kPhaseLinear; }), lp, Road::kFade},
        {"multiband off, linear phase", lp, with(lp, [](GateSettings& s) { s.multiband = false; }), Road::kFade},
        {"bands 2 to 3, multiband on", zl, multiband(kPhaseZeroLatency, 3), Road::kFade},
        {"crossover phase, multiband on", zl, lp, Road::kFade},
        {"bands while multiband is off", transparent(), with(transparent(), [](GateSettings& s) { s.bands = 3; }), Road::kNothing},
        {"phase while multiband is off", transparent(), with(transparent(), [](GateSettings& s) { s.crossoverPhase = kPhaseLinear; }), Road::kNothing},
        {"receiver joins a group", transparent(), receiver(), Road::kFade},
        {"receiver leaves its group", receiver(), transparent(), Road::kFade},
        {"send becomes receive", with(receiver(), [](GateSettings& s) { s.linkRole = kRoleSend; }), receiver(), Road::kFade},
        {"sender joins a group", transparent(), with(receiver(), [](GateSettings& s) { s.linkRole = kRoleSend; }), Road::kNothing},
        {"receiver changes group", receiver(), with(receiver(), [](GateSettings& s) { s.linkGroup = 5; }), Road::kNothing},
        {"receive becomes send & receive", receiver(), with(receiver(), [](GateSettings& s) { s.linkRole = kRoleSendReceive; }), Road::kNothing},
        {"crossover low, linear phase", lp, with(lp, [](GateSettings& s) { s.crossoverLowHz = 400; }), Road::kNothing},
        {"band depth", zl, with(zl, [](GateSettings& s) { s.bandDepth[0] = 0.3; }), Road::kNothing},
        {"lookahead", receiver(), with(receiver(), [](GateSettings& s) { s.lookaheadMs = 5; }), Road::kNothing},
    };
    // 100 ms before the change, exactly 75 blocks of 64. The 6000 samples after it outlast the
    // longest road: 480 of fades plus about 2600 of linear phase latency.
    const size_t changeAt = 4800;
    const StereoBuffer in = sine(changeAt + 6000, 1000.0, 0.5);
    // The yardstick for the click check: a 1 kHz sine of amplitude 0.5 moves by about 0.065 per
    // sample at most.
    const double ownStep = kvxtest::largestStep(in.left, 0, in.size());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateEngine e;
        e.prepare(kRate, 64);
        e.applySettings(c.from, true);
        StereoBuffer head(changeAt);
        std::copy(in.left.begin(), in.left.begin() + changeAt, head.left.begin());
        std::copy(in.right.begin(), in.right.begin() + changeAt, head.right.begin());
        const auto before = kvxtest::render(e, head, 64);
        // A copy, to compare with what is in effect once the change has run its course.
        const AlignmentConfig old = e.alignment().current();
        const double oldTransition = e.mixer().transition();

        e.applySettings(c.to, false);
        std::vector<ReconfigureState> states;
        std::vector<double> fades, transitions;
        StereoBuffer out(in.size() - changeAt);
        // Blocks of one sample, because the states can only be read between process calls.
        for (size_t n = changeAt; n < in.size(); ++n) {
            const float* ins[2] = {&in.left[n], &in.right[n]};
            float* outs[2] = {&out.left[n - changeAt], &out.right[n - changeAt]};
            MidiOutQueue queue;
            BlockResult br;
            e.process(ins, outs, 2, nullptr, 0, 1, queue, br);
            states.push_back(e.alignment().state());
            fades.push_back(e.alignment().fade());
            transitions.push_back(e.mixer().transition());
        }

        // Index of the first sample at which v reaches the value; the steps add
        // up in floating point, so an end can come one sample late.
        auto firstAt = [](const std::vector<double>& v, double value) {
            // The comparison is exact, so a ramp has to land on its end value. If it never does,
            // this gives the length of the trace, far outside the ranges expected below.
            return static_cast<double>(std::find(v.begin(), v.end(), value) - v.begin());
        };
        const bool multibandNow = c.to.multiband;
        switch (c.road) {
            case Road::kNothing:
                // Equal although the settings differ: the number of bands and the crossover phase,
                // for instance, leave the configuration alone while multiband is off.
                EXPECT_TRUE(old == e.alignment().current());
                for (size_t n = 0; n < states.size(); ++n) ASSERT_EQ(states[n], kReconfigureIdle) << n;
                EXPECT_EQ(transitions.back(), oldTransition);
                break;
            case Road::kBandTransition:
                // The alignment never leaves idle here; the mixer alone moves between the
                // undivided signal and the bands.
                for (size_t n = 0; n < states.size(); ++n) ASSERT_EQ(states[n], kReconfigureIdle) << n;
                EXPECT_EQ(e.alignment().current().multiband, multibandNow);
                // 480 equal steps end at index 479, with one sample allowed for rounding.
                EXPECT_NEAR(firstAt(transitions, multibandNow ? 1.0 : 0.0), 479.0, 1.0);  // 10 ms
                break;
            case Road::kFade: {
                // 5 ms down; the sample that reaches 0 carries the rebuild and is silent.
                const double bottom = firstAt(fades, 0.0);
                // 240 steps down end at index 239, as the first sample after the change already
                // takes a step.
                EXPECT_NEAR(bottom, 239.0, 1.0);
                for (size_t n = 0; n < static_cast<size_t>(bottom); ++n) ASSERT_EQ(states[n], kReconfigureFadingOut) << n;
                const auto b = static_cast<size_t>(bottom);
                // The state is read after the sample, when the rebuild has been done and the way
                // up has begun. That is why the silent sample itself already shows fading in.
                EXPECT_EQ(states[b], kReconfigureFadingIn);
                EXPECT_EQ(out.left[b], 0.0f);
                // Searching from the start works because the first recorded fade is already below
                // 1; the first 1 found is thus the end of the fade-in.
                const double top = firstAt(fades, 1.0) ;
                EXPECT_NEAR(top - bottom, 240.0, 1.0);
                EXPECT_EQ(states[static_cast<size_t>(top)], kReconfigureIdle);
                EXPECT_FALSE(old == e.alignment().current());
                // Behind the fade the mixer goes to its end value; no band transition may be left
                // running.
                EXPECT_EQ(transitions.back(), multibandNow ? 1.0 : 0.0);
                break;
            }
        }
        EXPECT_EQ(e.latencySamples(),
                  lookaheadSamples(kRate, c.to.lookaheadMs, 10.0) + e.alignment().current().alignmentDelay);
        // No click: nothing steps further than the sine itself does.
        std::vector<float> all = before.out.left;
        // The audio from before the change is put in front so that the seam at sample 4800 is
        // examined too.
        all.insert(all.end(), out.left.begin(), out.left.end());
        // The margin covers the slope of the fade. A smoothstep over 240 samples moves by at most
        // 1.5 / 240 per sample, which at amplitude 0.5 adds about 0.003 to a step of 0.065, some 5
        // percent.
        EXPECT_LE(kvxtest::largestStep(all, 1, all.size()), 1.2 * ownStep);
    }
}

// Fades exist to hide a change from a listener, so settings that arrive before any sound, or after
// a reset, must be in effect when applySettings returns.
TEST(FullPathRoads, ChangeBeforeTheFirstAudioAppliesAtOnce) {
    GateEngine e;
    e.prepare(kRate, 512);
    e.applySettings(transparent(), false);
    e.applySettings(receiver(multiband(kPhaseLinear)), false);
    EXPECT_EQ(e.alignment().state(), kReconfigureIdle);
    // 544 for the receiver at this block size plus 2559 for linear phase.
    EXPECT_EQ(e.alignment().current().alignmentDelay, 3103);
    EXPECT_EQ(e.mixer().transition(), 1.0);

    // After a reset nothing has been heard either.
    kvxtest::render(e, sine(2048, 1000.0, 0.5), 512);
    e.reset();
    e.applySettings(transparent(), false);
    EXPECT_EQ(e.alignment().state(), kReconfigureIdle);
    EXPECT_EQ(e.alignment().current().alignmentDelay, 0);
    EXPECT_FALSE(e.needsFullPath());

    // A reset completes a transition that was running.
    kvxtest::render(e, sine(2048, 1000.0, 0.5), 512);
    e.applySettings(receiver(), false);
    EXPECT_EQ(e.alignment().state(), kReconfigureFadingOut);
    // The old delay stays in effect during the fade-out; the new one of 544 samples comes with the
    // rebuild or, as below, with the reset.
    EXPECT_EQ(e.alignment().current().alignmentDelay, 0);
    e.reset();
    EXPECT_EQ(e.alignment().state(), kReconfigureIdle);
    EXPECT_EQ(e.alignment().current().alignmentDelay, 544);
    // The reset also ends the fade, so the next audio starts at full level.
    EXPECT_EQ(e.alignment().fade(), 1.0);
}

TEST(FullPathRoads, ChangeTakenBackDuringTheFadeOutTurnsAroundWithoutRebuild) {
    // Heard against the same engine without the change: the output is the
    // reference times the fade, so the rings kept their audio.
    const GateSettings from = receiver();
    const StereoBuffer in = sine(8000, 1000.0, 0.5);
    GateEngine ref, e;
    for (GateEngine* x : {&ref, &e}) {
        x->prepare(kRate, 32);
        x->applySettings(from, true);
    }
    const auto expected = kvxtest::render(ref, in, 32);
    // The change is taken back after 100 samples, well before the bottom at 240, so the rebuild is
    // never reached. Sample 4100 is not on a multiple of 32, yet the expected fade turns exactly
    // there.
    const auto heard = kvxtest::renderWithChanges(e, in, 32, {{4000, transparent()}, {4100, from}});
    EXPECT_EQ(e.alignment().state(), kReconfigureIdle);
    for (size_t n = 0; n < in.size(); ++n) {
        // The linear fade expected at each sample. It falls to 1 - 100/240, about 0.583, at sample
        // 4099, then climbs at the same rate and is back at 1 at sample 4199.
        double fade = 1.0;
        if (n >= 4000 && n < 4100) fade = 1.0 - static_cast<double>(n - 4000 + 1) / 240.0;
        if (n >= 4100 && n < 4200) fade = 1.0 - 100.0 / 240.0 + static_cast<double>(n - 4100 + 1) / 240.0;
        // The engine's fade counts in equal steps, and the gain heard is its smoothstep.
        ASSERT_NEAR(heard.out.left[n], expected.out.left[n] * kvx::smoothstep(fade), 2e-7) << n;
    }
}

TEST(FullPathBypass, CrossfadesToTheInputDelayedByLookaheadAndAlignment) {
    GateSettings s = receiver(GateSettings{});  // a closed gate at -40 dB
    s.outputDb = -12;
    GateEngine e;
    e.prepare(kRate, 512);
    e.applySettings(s, true);
    StereoBuffer in = sine(12000, 300.0, 0.001);  // below the threshold
    // Set after the settings were applied, so the engine starts without bypass and gets it with
    // the change at sample 4000.
    s.bypass = true;
    const auto r = kvxtest::renderWithChanges(e, in, 128, {{4000, s}});
    const size_t latency = static_cast<size_t>(e.latencySamples());
    // The 544 samples belong to the prepared block of 512, although the audio runs in blocks of
    // 128.
    ASSERT_EQ(latency, 48u + 544u);
    // Just before the change: the closed gate's 0.01 times the output gain of about 0.251.
    EXPECT_NEAR(r.out.left[3990], in.left[3990 - latency] * 0.01 * std::pow(10.0, -12.0 / 20.0), 1e-9);
    // Once the 10 ms crossfade is over the match is bit for bit, so neither the gate nor the
    // output gain of -12 dB may touch the bypassed signal.
    for (size_t n = 4000 + 480; n < in.size(); ++n) {
        ASSERT_EQ(r.out.left[n], in.left[n - latency]) << n;
        ASSERT_EQ(r.out.right[n], in.right[n - latency]) << n;
    }
}

TEST(FullPathMultiband, EachBandGetsTheGateGainRaisedToItsDepth) {
    // A quiet input keeps the gate shut at -40 dB; the bands are heard against
    // the same split made outside the engine, 48 samples of lookahead later.
    struct Case {
        const char* name;
        int32_t bands;
        bool gates[3];
        double depths[3];
    };
    const Case cases[] = {
        {"3 bands, every band at depth 1", 3, {true, true, true}, {1, 1, 1}},
        {"middle band gate off", 3, {true, false, true}, {1, 1, 1}},
        {"depths 0.5 and 0", 3, {true, true, true}, {0.5, 1, 0}},
        {"2 bands", 2, {true, true, true}, {1, 0.25, 1}},
    };
    // Two tones far apart in frequency, so the split has something to separate. Their peaks add up
    // to 0.001 at most, the level the bypass test also uses to stay below the threshold.
    StereoBuffer in(6000);
    kvxtest::addBurst(in, 0, in.size(), 300.0, 0.0006, kRate);
    kvxtest::addBurst(in, 0, in.size(), 5000.0, 0.0004, kRate);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateSettings s = multiband(kPhaseZeroLatency, c.bands, GateSettings{});
        for (int b = 0; b < 3; ++b) {
            s.bandGate[b] = c.gates[b];
            s.bandDepth[b] = c.depths[b];
        }
        GateEngine e;
        // The engine is not prepared, so it runs at its default rate, which the comparison takes
        // to be kRate.
        e.applySettings(s, true);
        const auto r = kvxtest::render(e, in, 256);

        ZeroLatencyCrossover split;
        split.setSampleRate(kRate);
        const double hz[2] = {s.crossoverLowHz, s.crossoverHighHz};
        split.configure(c.bands, hz);
        // The filters carry state, so they must be fed each sample in order. Starting at 48
        // matches the engine, whose delay has handed its crossover nothing but silence until then.
        for (size_t n = 48; n < in.size(); ++n) {
            const double x[2] = {in.left[n - 48], in.right[n - 48]};
            double bands[3][2];
            split.split(x, bands);
            double expected = 0.0;
            // A band with its gate off counts as depth 0. With the gain raised to the depth, 0.01
            // stays 0.01 at depth 1, becomes 0.1 at 0.5 and 1 at 0.
            for (int b = 0; b < c.bands; ++b) expected += bandGain(0.01, c.gates[b] ? c.depths[b] : 0.0) * bands[b][0];
            ASSERT_NEAR(r.out.left[n], expected, 1e-9) << n;
        }
        // The block result reports the gate's own gain, whatever the depths make of it in the
        // bands; those are read from the mixer.
        for (const BlockResult& br : r.blocks) EXPECT_NEAR(br.minGain, 0.01, 1e-12);
        for (int b = 0; b < c.bands; ++b)
            EXPECT_NEAR(e.mixer().bandMinGain(b), bandGain(0.01, c.gates[b] ? c.depths[b] : 0.0), 1e-12);
    }
}

// Drum-like material: bursts of noise on both channels with different levels.
StereoBuffer drums(size_t n) {
    StereoBuffer b(n);
    // A fixed start, so every call of the same length returns the same material.
    uint32_t x = 5;
    for (size_t i = 0; i < n; ++i) {
        const double noise = testNoise(x);
        // A hit every 9000 samples that decays to exp(-6), about 0.0025, before the next one.
        const double env = std::exp(-static_cast<double>(i % 9000) / 1500.0);
        b.left[i] = static_cast<float>(noise * env);
        b.right[i] = static_cast<float>(noise * env * 0.3 + 0.001 * std::sin(static_cast<double>(i) * 0.01));
    }
    return b;
}

TEST(FullPathMonitors, FocusAndNotchListenToTheRawKeyWithNoAddedLatency) {
    struct Case {
        const char* name;
        int32_t mode;
        GateSettings settings;
        bool monoSidechain;
    };
    GateSettings notchFlat;
    notchFlat.notchDepthDb = 0.0;
    GateSettings external;
    external.keySource = kKeyExternal;
    GateSettings steep;
    steep.keyFocusOn = true;
    steep.focusSlope = kFocus48dB;
    steep.focusHz = 900;
    const Case cases[] = {
        {"focus while Key Focus is off", kMonitorFocus, GateSettings{}, false},
        {"focus, 48 dB, switched on", kMonitorFocus, steep, false},
        {"notch while Key Notch is off", kMonitorNotch, GateSettings{}, false},
        {"notch of depth 0 is silent", kMonitorNotch, notchFlat, false},
        {"mono sidechain key on both sides", kMonitorNotch, external, true},
        {"mono sidechain focus", kMonitorFocus, external, true},
    };
    const StereoBuffer in = drums(6000);
    StereoBuffer side = drums(6000);
    // The left side becomes a sine while the right keeps the drums. Handed over as one channel,
    // only the sine may be heard, and on both outputs.
    for (size_t n = 0; n < side.size(); ++n) side.left[n] = std::sin(static_cast<float>(n) * 0.05f) * 0.3f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateEngine e;
        e.applySettings(c.settings, true);
        e.setMonitorMode(c.mode);
        // With these settings it is the monitor that calls for the full path, and it must do so
        // without adding to the 48 samples of lookahead.
        EXPECT_TRUE(e.needsFullPath());
        EXPECT_EQ(e.latencySamples(), 48);
        const auto r = kvxtest::render(e, in, 256, 2, c.monoSidechain ? &side : nullptr, c.monoSidechain ? 1 : 0);

        // The raw key through the same filters, 48 samples later.
        KeyMonitorFilters ref;
        ref.design(c.settings, kRate);
        const StereoBuffer& key = c.monoSidechain ? side : in;
        double energy = 0.0;
        // The reference filters run from the first sample, before anything is compared, so that
        // their state matches the engine's.
        for (size_t n = 0; n + 48 < in.size(); ++n) {
            const StereoPair k = c.mode == kMonitorFocus ? ref.focus(key.left[n], key.right[n], !c.monoSidechain)
                                                         : ref.notchRemoved(key.left[n], key.right[n], !c.monoSidechain);
            energy += k.left * k.left;
            // Skips output samples below 480; by then the fade-in is over and the match has to be
            // exact.
            if (n + 48 < 480) continue;  // the monitor fades in over 10 ms
            ASSERT_EQ(r.out.left[n + 48], static_cast<float>(k.left)) << n;
            ASSERT_EQ(r.out.right[n + 48], static_cast<float>(k.right)) << n;
        }
        // Removing nothing leaves exact silence. Elsewhere the energy must be clearly above zero,
        // so that the comparison above was not one of silence with silence.
        if (c.settings.notchDepthDb == 0.0)
            EXPECT_EQ(energy, 0.0);
        else
            EXPECT_GT(energy, 1e-3);
    }
}

TEST(FullPathNonFinite, BadSamplesPassAndThePathRecovers) {
    struct Case {
        const char* name;
        GateSettings settings;
        int32_t monitor;
    };
    GateSettings stereo = receiver(GateSettings{});
    stereo.stereoLink = false;
    stereo.bleedRejectOn = true;
    const Case cases[] = {
        {"receiver", receiver(GateSettings{}), kMonitorOff},
        {"receiver, unlinked, bleed reject", stereo, kMonitorOff},
        {"zero latency, 3 bands", multiband(kPhaseZeroLatency, 3, GateSettings{}), kMonitorOff},
        {"linear phase", multiband(kPhaseLinear, 2, GateSettings{}), kMonitorKey},
        {"focus monitor", GateSettings{}, kMonitorFocus},
        {"notch monitor", GateSettings{}, kMonitorNotch},
    };
    // The hits start at 0, 9000, 18000 and 27000, so the bad samples fall on the attack of the
    // second and two full hits follow.
    StereoBuffer in = drums(30000);
    in.left[9000] = std::numeric_limits<float>::quiet_NaN();
    in.right[9001] = std::numeric_limits<float>::infinity();
    in.left[9002] = -std::numeric_limits<float>::infinity();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateEngine e;
        e.applySettings(c.settings, true);
        e.setMonitorMode(c.monitor);
        const auto r = kvxtest::render(e, in, 512);
        // The first good input after the bad ones is 9003. Add the latency and 1300 samples for
        // filters and envelopes to settle; with linear phase at 48 kHz that is 9003 + 2607 + 1300
        // = 12910. Earlier output is not checked.
        const size_t clean = 9003 + static_cast<size_t>(e.latencySamples()) + 1300;
        double heard = 0.0;
        for (size_t n = clean; n < in.size(); ++n) {
            ASSERT_TRUE(std::isfinite(r.out.left[n]) && std::isfinite(r.out.right[n])) << n;
            heard += std::fabs(r.out.left[n]);
        }
        EXPECT_GT(heard, 10.0);  // the gate opens again on the next hits
    }
}

// Drives one engine through rebuilds, fades, band transitions, monitors and link reads next to a
// sending partner, with the heap allocations of the whole loop counted.
TEST(FullPathAllocation, BlocksRebuildsFadesAndLinksAllocateNothing) {
    VxLink::LinkMembership partner, own;
    partner.join(0x14a110c);
    own.join(0x14a110c);
    GateEngine other, e;
    other.attachLinkSlot(partner.hub()->slots, partner.slot());
    e.attachLinkSlot(own.hub()->slots, own.slot());
    e.prepare(96000.0, 512);
    e.setMetersEnabled(true);
    GateSettings base;
    base.midiOut = true;
    base.bleedRejectOn = true;
    const GateSettings steps[] = {
        receiver(base),
        receiver(multiband(kPhaseLinear, 3, base)),
        multiband(kPhaseZeroLatency, 3, base),
        multiband(kPhaseZeroLatency, 2, base),
        base,
        multiband(kPhaseLinear, 2, base),
        [&] { GateSettings s = multiband(kPhaseLinear, 2, base); s.crossoverLowHz = 500; return s; }(),
        [&] { GateSettings s = receiver(multiband(kPhaseZeroLatency, 3, base)); s.bypass = true; s.crossoverLowHz = 600; return s; }(),
    };
    // Forced and placed before the counter, so the loop starts from settings already in effect.
    e.applySettings(steps[0], true);
    GateSettings partnerSettings = base;
    partnerSettings.linkGroup = 1;
    partnerSettings.linkRole = kRoleSend;
    other.applySettings(partnerSettings, true);
    const StereoBuffer in = drums(512);
    StereoBuffer out(512);
    auto queue = std::make_unique<MidiOutQueue>();
    const float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    // Counts from here on, so the buffers, the queue and the engines have to be set up above.
    kvxtest::AllocCounter counter;
    for (int block = 0; block < 320; ++block) {
        // Five blocks are 2560 samples, about 27 ms at 96 kHz, which gives the 5 ms down and 5 ms
        // up time to finish before the next change.
        if (block % 5 == 0) e.applySettings(steps[(block / 5) % 8], false);
        // Each monitor mode stays for 40 blocks, one full round of the eight settings, so modes 0
        // to 4 each meet all of them.
        e.setMonitorMode((block / 40) % 5);
        BlockResult r;
        for (GateEngine* x : {&other, &e}) {
            x->setTransport(true, block * 512);
            x->process(ins, outs, 2, nullptr, 0, 512, *queue, r);
        }
        // Takes the meter data as a reader would, so the meters keep working through all 320
        // blocks.
        e.dropMeterSlices(e.meters().sliceCount());
        e.takeBlockMeters();
    }
    EXPECT_EQ(counter.count(), 0);
    // Shows that the engine did read from its partner; otherwise the count of zero would say
    // nothing about links.
    EXPECT_GT(e.link().linkReads(), 0);
    for (GateEngine* x : {&other, &e}) x->attachLinkSlot(nullptr, -1);
}

// The fast path steps its envelopes a chunk at a time, which may differ from
// the full path's sample steps in the last bits of a gain.
void expectNearlyEqual(const std::vector<float>& a, const std::vector<float>& b) {
    // A failed ASSERT leaves this helper only; the calling test carries on.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
}

// Joining a group as a sender moves an engine to the full path without adding any delay, so its
// output can be held against the fast path sample by sample.
TEST(FullPathEquivalence, NeutralFullPathSoundsLikeTheFastPath) {
    auto with = [](auto edit) {
        GateSettings s;
        s.midiOut = true;
        edit(s);
        return s;
    };
    const GateSettings cases[] = {
        with([](GateSettings&) {}),
        with([](GateSettings& s) {
            s.stereoLink = false;
            s.bleedRejectOn = true;
            s.outputDb = -3;
        }),
        with([](GateSettings& s) { s.gateMode = kModeExpand; }),
        with([](GateSettings& s) {
            s.gateMode = kModeDuck;
            s.keySource = kKeyExternal;
            s.lookaheadMs = 4;
        }),
    };
    const StereoBuffer in = drums(40000);
    const StereoBuffer side = drums(40000);
    for (const GateSettings& s : cases) {
        GateSettings sender = s;  // full path with no alignment, no partner
        sender.linkGroup = 3;
        sender.linkRole = kRoleSend;
        GateEngine fast, full;
        fast.applySettings(s, true);
        full.applySettings(sender, true);
        ASSERT_FALSE(fast.needsFullPath());
        ASSERT_TRUE(full.needsFullPath());
        // The engines are not reset between modes. Envelopes and delays carry over from one run
        // into the next, alike in both engines, so each mode after the first starts from a running
        // state.
        for (int32_t mode : {kMonitorOff, kMonitorKey, kMonitorDelta}) {
            for (GateEngine* e : {&fast, &full}) {
                e->setMetersEnabled(true);
                e->setMonitorMode(mode);
            }
            const auto a = kvxtest::render(fast, in, 500, 2, &side, 2);
            const auto b = kvxtest::render(full, in, 500, 2, &side, 2);
            SCOPED_TRACE(mode);
            expectNearlyEqual(a.out.left, b.out.left);
            expectNearlyEqual(a.out.right, b.out.right);
            ASSERT_EQ(a.events.size(), b.events.size());
            for (size_t i = 0; i < a.events.size(); ++i) {
                EXPECT_EQ(a.events[i].sampleOffset, b.events[i].sampleOffset);
                EXPECT_EQ(a.events[i].velocity, b.events[i].velocity);
            }
            for (size_t i = 0; i < a.blocks.size(); ++i) {
                ASSERT_NEAR(a.blocks[i].minGain, b.blocks[i].minGain, 1e-12) << i;
                ASSERT_EQ(a.blocks[i].anyOpen, b.blocks[i].anyOpen) << i;
            }
            ASSERT_EQ(fast.meters().sliceCount(), full.meters().sliceCount());
            for (int32_t i = 0; i < fast.meters().sliceCount(); ++i) {
                const MeterSlice& x = fast.meters().slices()[i];
                const MeterSlice& y = full.meters().slices()[i];
                EXPECT_EQ(x.keyDb, y.keyDb);
                EXPECT_EQ(x.inDb, y.inDb);
                // Output and gain reduction contain the gain and get a tolerance; the key and
                // input levels above do not and must be equal.
                EXPECT_NEAR(x.outDb, y.outDb, 1e-4);
                EXPECT_NEAR(x.grDb, y.grDb, 1e-4);
                EXPECT_EQ(x.gateState, y.gateState);
                EXPECT_EQ(x.trigger, y.trigger);
            }
            // Dropped before the next mode, which would otherwise compare these slices again.
            fast.dropMeterSlices(fast.meters().sliceCount());
            full.dropMeterSlices(full.meters().sliceCount());
        }
    }
}

}  // namespace
