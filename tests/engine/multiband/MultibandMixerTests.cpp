// The multiband stage on its own: band gains by depth, the depth glide, the
// full-band to band-wise crossfade and the per-band minimum gains.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/dsp/DspMath.h"
#include "engine/multiband/MultibandMixer.h"

namespace {

TEST(BandGain, ScalesTheReductionInDecibelsByTheDepth) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double g, depth, expected;
    };
    const Case cases[] = {
        {0.1, 1.0, 0.1},
        {0.1, 0.5, std::pow(10.0, -0.5)},  // -10 dB instead of -20
        {0.0, 0.5, std::pow(10.0, -2.25)},  // a muted gate bottoms out at -90 dB, so -45
        {0.0, 1.0, 0.0},
        {0.1, 0.0, 1.0},
        {0.1, -1.0, 1.0},
        {0.1, nan, 1.0},
        {0.1, 2.0, 0.1},
        {1.0, 0.5, 1.0},
        {1.5, 0.5, 1.0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(bandGain(c.g, c.depth), c.expected) << c.g << " " << c.depth;
}

// Multiband in effect with three bands, depths at their targets.
void prepareMixer(MultibandMixer& m, const GateSettings& s) {
    AlignmentConfig threeBands;
    threeBands.multiband = true;
    threeBands.bands = 3;
    m.prepare(48000.0);
    m.configure(s, threeBands, true);
    m.rebuild(threeBands);
}

TEST(MultibandMixerTest, DepthTargetsFollowGatesAndGlideWithTenMsTimeConstant) {
    GateSettings s;
    s.bandDepth[0] = 0.5;
    s.bandDepth[2] = std::numeric_limits<double>::quiet_NaN();  // counts as 1
    MultibandMixer m;
    prepareMixer(m, s);
    EXPECT_EQ(m.depth(0), 0.5);
    EXPECT_EQ(m.depth(2), 1.0);

    s.bandGate[1] = false;  // the band passes untouched: depth 0
    s.bandDepth[0] = 7.0;   // clamped to 1
    m.configure(s, AlignmentConfig{}, false);
    EXPECT_EQ(m.depthTarget(1), 0.0);
    EXPECT_EQ(m.depthTarget(0), 1.0);
    EXPECT_EQ(m.depth(1), 1.0);  // unforced: glides
    for (int n = 0; n < 480; ++n) m.advance(true);
    EXPECT_NEAR(m.depth(1), std::exp(-1.0), 1e-9);
    EXPECT_NEAR(m.depth(0), 1.0 - 0.5 * std::exp(-1.0), 1e-9);

    // A band lands exactly on its target once within 1e-6, and only then stops
    // counting in the minimum gain.
    GateSettings one;
    one.bandGate[0] = one.bandGate[2] = false;
    MultibandMixer single;
    prepareMixer(single, one);
    one.bandGate[1] = false;
    single.configure(one, AlignmentConfig{}, false);
    const StereoPair bands[3] = {{1.0, 1.0}, {1.0, 1.0}, {1.0, 1.0}};
    int n = 0;
    for (;; ++n) {
        single.advance(true);
        GainedSample io;
        single.mixBands(bands, 3, 0.5, 0.5, true, true, io);
        if (single.depth(1) == 0.0) {
            EXPECT_EQ(io.minGain, 1.0);
            break;
        }
        ASSERT_LT(io.minGain, 1.0) << n;
    }
    EXPECT_NEAR(n, std::log(1e-6) * -480.0, 2.0);
}

TEST(MultibandMixerTest, BandWiseGainsCrossfadeWithTheFullBandOverTenMs) {
    GateSettings s;
    s.bandDepth[1] = 0.5;
    MultibandMixer m;
    prepareMixer(m, s);
    m.rebuild(AlignmentConfig{});  // single band: the transition starts at 0
    const StereoPair bands[3] = {{0.2, -0.2}, {0.3, 0.1}, {0.4, 0.5}};
    const double gL = 0.1, gR = 0.4;
    GainedSample bandWise;
    bandWise.out = {0.1 * 0.2 + std::sqrt(0.1) * 0.3 + 0.1 * 0.4, 0.4 * -0.2 + std::sqrt(0.4) * 0.1 + 0.4 * 0.5};
    bandWise.delta = {0.9 * 0.2 + (1 - std::sqrt(0.1)) * 0.3 + 0.9 * 0.4,
                      0.6 * -0.2 + (1 - std::sqrt(0.4)) * 0.1 + 0.6 * 0.5};
    bandWise.minGain = 0.1;

    int steps = 0;
    while (m.transition() < 1.0) {
        m.advance(true);
        ++steps;
        GainedSample io;
        io.out = {1.0, 2.0};
        io.delta = {3.0, 4.0};
        io.minGain = 0.05;
        m.mixBands(bands, 3, gL, gR, false, true, io);
        const double sm = kvx::smoothstep(m.transition());
        ASSERT_NEAR(io.out.left, 1.0 + (bandWise.out.left - 1.0) * sm, 1e-12);
        ASSERT_NEAR(io.out.right, 2.0 + (bandWise.out.right - 2.0) * sm, 1e-12);
        ASSERT_NEAR(io.delta.left, 3.0 + (bandWise.delta.left - 3.0) * sm, 1e-12);
        ASSERT_NEAR(io.delta.right, 4.0 + (bandWise.delta.right - 4.0) * sm, 1e-12);
        // During the crossfade the lower of both minimum gains.
        ASSERT_EQ(io.minGain, m.transition() < 1.0 ? 0.05 : bandWise.minGain);
    }
    EXPECT_NEAR(steps, 480, 1);
    EXPECT_EQ(m.bandMinGain(0), 0.1);
    EXPECT_NEAR(m.bandMinGain(1), std::sqrt(0.1), 1e-15);
    m.resetBandMinGains();
    EXPECT_EQ(m.bandMinGain(0), 1.0);
}

TEST(MultibandMixerTest, LinkedBandsShareTheLeftGainAndGatesOffShowNoReduction) {
    GateSettings s;
    MultibandMixer linked;
    prepareMixer(linked, s);
    const StereoPair bands[2] = {{1.0, 1.0}, {1.0, 1.0}};
    GainedSample io;
    linked.mixBands(bands, 2, 0.25, 0.5, true, true, io);
    EXPECT_EQ(io.out.right, 0.5);  // both bands at the left gain 0.25

    // Mono: channel R's gain never counts for the minimum.
    MultibandMixer mono;
    prepareMixer(mono, s);
    mono.mixBands(bands, 2, 0.5, 0.1, false, false, io);
    EXPECT_EQ(io.minGain, 0.5);

    s.bandGate[0] = s.bandGate[1] = s.bandGate[2] = false;
    MultibandMixer off;
    prepareMixer(off, s);
    off.mixBands(bands, 2, 0.01, 0.01, true, true, io);
    EXPECT_EQ(io.minGain, 1.0);
    EXPECT_EQ(io.out.left, 2.0);
}

}  // namespace
