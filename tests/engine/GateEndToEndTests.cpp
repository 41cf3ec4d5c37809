// The gate, expander and ducker heard through GateEngine::process.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/GateEngine.h"
#include "tests/support/EngineHarness.h"

using kvxtest::StereoBuffer;

namespace {

constexpr double kRate = 48000.0;
constexpr int kL = 48;  // default lookahead at 48 kHz

// Per-sample gain as heard: output over the delayed input, where the input is
// large enough to divide by.
std::vector<double> heardGain(const StereoBuffer& in, const StereoBuffer& out, bool right = false) {
    std::vector<double> g(in.size(), NAN);
    const auto& i = right ? in.right : in.left;
    const auto& o = right ? out.right : out.left;
    for (size_t n = kL; n < in.size(); ++n)
        if (std::fabs(i[n - kL]) > 0.05) g[n] = o[n] / i[n - kL];
    return g;
}

// Gate state per sample, from one-sample blocks.
std::vector<bool> openPerSample(const kvxtest::RenderResult& r) {
    std::vector<bool> v;
    for (const auto& b : r.blocks) v.push_back(b.anyOpen);
    return v;
}

TEST(GateEndToEnd, BurstOpensHoldsAndReleasesWithDefaults) {
    GateEngine e;
    e.prepare(kRate, 512);
    StereoBuffer in(40000);
    kvxtest::addBurst(in, 4800, 4800, 1000.0, 0.5, kRate);  // 100 ms at -6 dBFS
    const auto r = kvxtest::render(e, in, 1);
    const auto open = openPerSample(r);

    // Closed in the silence before the burst, open from its first samples.
    for (size_t n = 0; n < 4800; ++n) ASSERT_FALSE(open[n]) << n;
    EXPECT_TRUE(open[4802]);
    // Thanks to the lookahead the audio's onset meets a fully open gate.
    const auto g = heardGain(in, r.out);
    for (size_t n = 4848 + 2; n < 9648; ++n)
        if (!std::isnan(g[n])) {
            ASSERT_EQ(r.out.left[n], in.left[n - kL]) << n;
        }

    // The detector holds the last peak for W = 1200 samples, then the hold of
    // H = 1249 more keeps it open: 50 ms of hold after the audio plus one sample.
    size_t lastOpen = 0;
    for (size_t n = 0; n < open.size(); ++n)
        if (open[n]) lastOpen = n;
    // The last sample at which the high-passed key is still above the close
    // threshold (the 30 Hz high-pass rings on a little after the burst).
    KeyFilterChain chain;
    chain.setSampleRate(kRate);
    chain.configure(KeyFilterConfig{});
    double lastLoud = 0;
    for (size_t n = 0; n < in.size(); ++n)
        if (std::fabs(chain.process(0, in.left[n]).output) >= e.closeThreshold()) lastLoud = static_cast<double>(n);
    EXPECT_GT(lastLoud, 9599);
    EXPECT_NEAR(static_cast<double>(lastOpen), lastLoud + 1200 + 1249 - 1, 4.0);
    for (size_t n = 4802; n <= lastOpen; ++n) ASSERT_TRUE(open[n]) << n;

    // Release: one pole in dB toward -40 with a 250 ms time constant. Keyed
    // from a sidechain so that the heard gain is the output over a constant input.
    GateEngine e2;
    GateSettings ks;
    ks.keySource = kKeyExternal;
    e2.applySettings(ks, true);
    e2.reset();
    StereoBuffer dc(40000), key(40000);
    for (size_t n = 0; n < dc.size(); ++n) dc.left[n] = dc.right[n] = 0.25f;
    kvxtest::addBurst(key, 4800, 4800, 1000.0, 0.5, kRate);
    const auto r2 = kvxtest::render(e2, dc, 1, 2, &key, 2);
    const auto open2 = openPerSample(r2);
    size_t releaseStart = 0;
    for (size_t n = 0; n < open2.size(); ++n)
        if (open2[n]) releaseStart = n + 1;
    EXPECT_NEAR(static_cast<double>(releaseStart), lastLoud + 1200 + 1249, 4.0);
    const double c = std::exp(-1.0 / 12000.0);
    for (size_t n : {releaseStart, releaseStart + 11999, releaseStart + 20000}) {
        const double expectedDb = -40.0 + 40.0 * std::pow(c, static_cast<double>(n - releaseStart + 1));
        EXPECT_NEAR(20 * std::log10(r2.out.left[n] / 0.25), expectedDb, 1e-3) << n - releaseStart;
    }
}

TEST(GateEndToEnd, DuckLowersWhileTheKeyIsLoudAndRestsAtExactlyUnity) {
    GateEngine e;
    GateSettings s;
    s.gateMode = kModeDuck;
    s.keySource = kKeyExternal;
    s.releaseMs = 20;
    e.applySettings(s, true);
    e.reset();
    StereoBuffer in(60000), sc(60000);
    for (size_t n = 0; n < in.size(); ++n) in.left[n] = in.right[n] = 0.3f * static_cast<float>(std::sin(static_cast<double>(n) * 0.05));
    kvxtest::addBurst(sc, 10000, 4800, 500.0, 0.5, kRate);
    const auto r = kvxtest::render(e, in, 256, 2, &sc, 2);
    for (size_t n = kL; n < 10000; ++n) ASSERT_EQ(r.out.left[n], in.left[n - kL]) << n;  // at rest: exactly 1
    const auto g = heardGain(in, r.out);
    for (size_t n = 10000 + 30; n < 14800; ++n)
        if (!std::isnan(g[n])) {
            ASSERT_NEAR(g[n], 0.01, 1e-6) << n;  // ducked by the 40 dB range
        }
    // Recovered: within 1e-6 dB of unity the gain is exactly 1 again.
    for (size_t n = 55000; n < in.size(); ++n) ASSERT_EQ(r.out.left[n], in.left[n - kL]) << n;
}

TEST(GateEndToEnd, ExpanderFollowsItsCurve) {
    struct Case {
        double levelDb, expectedGrDb;
    };
    const Case cases[] = {{-50, 10}, {-40, 0.75}, {-37, 0}, {-80, 40}};  // range 40 caps the last
    for (const auto& c : cases) {
        GateEngine e;
        GateSettings s;
        s.gateMode = kModeExpand;
        s.keyHpOn = false;
        s.releaseMs = 5;
        e.applySettings(s, true);
        e.reset();
        StereoBuffer in(24000);
        const double amp = std::pow(10.0, c.levelDb / 20.0);
        // A square wave: every sample is at the peak, so level and gain are exact.
        for (size_t n = 0; n < in.size(); ++n)
            in.left[n] = in.right[n] = static_cast<float>(((n / 24) % 2 ? 1 : -1) * amp);
        const auto r = kvxtest::render(e, in, 512);
        const double gain = r.out.left[23999] / in.left[23999 - kL];
        EXPECT_NEAR(-20 * std::log10(gain), c.expectedGrDb, 1e-3) << c.levelDb;
    }
}

TEST(GateEndToEnd, UnlinkedStereoGatesEachChannelOnItsOwn) {
    GateEngine e;
    GateSettings s;
    s.stereoLink = false;
    e.applySettings(s, true);
    e.reset();
    StereoBuffer in(20000);
    for (size_t n = 0; n < in.size(); ++n) {
        in.left[n] = 0.5f * static_cast<float>(std::sin(static_cast<double>(n) * 0.13));    // well above -40 dB
        in.right[n] = 0.002f * static_cast<float>(std::sin(static_cast<double>(n) * 0.13));  // well below
    }
    const auto r = kvxtest::render(e, in, 500);
    EXPECT_EQ(r.out.left[19999], in.left[19999 - kL]);
    EXPECT_NEAR(r.out.right[19999] / in.right[19999 - kL], 0.01, 1e-6);

    // Linked, the loud channel opens both.
    s.stereoLink = true;
    GateEngine linked;
    linked.applySettings(s, true);
    linked.reset();
    const auto rl = kvxtest::render(linked, in, 500);
    EXPECT_EQ(rl.out.right[19999], in.right[19999 - kL]);
}

TEST(GateEndToEnd, ExternalKeyFromMonoOrStereoSidechain) {
    StereoBuffer in(20000);
    for (size_t n = 0; n < in.size(); ++n) in.left[n] = in.right[n] = 0.5f * static_cast<float>(std::sin(static_cast<double>(n) * 0.1));
    StereoBuffer sc(20000);
    kvxtest::addBurst(sc, 10000, 10000, 800.0, 0.5, kRate);
    for (size_t n = 0; n < sc.size(); ++n) sc.right[n] = 0.0f;  // only the left sidechain channel is loud

    for (int scChannels : {1, 2}) {
        GateEngine e;
        GateSettings s;
        s.keySource = kKeyExternal;
        s.stereoLink = false;
        e.applySettings(s, true);
        e.reset();
        const auto r = kvxtest::render(e, in, 256, 2, &sc, scChannels);
        // Loud main input, silent key: closed.
        EXPECT_NEAR(r.out.left[9000] / in.left[9000 - kL], 0.01, 1e-6);
        // Key burst: the left opens; the right opens only when a mono sidechain keys both.
        EXPECT_EQ(r.out.left[19000], in.left[19000 - kL]);
        if (scChannels == 1)
            EXPECT_EQ(r.out.right[19000], in.right[19000 - kL]);
        else
            EXPECT_NEAR(r.out.right[19000] / in.right[19000 - kL], 0.01, 1e-6);
    }

    // External without a sidechain keys from the main input.
    GateEngine e;
    GateSettings s;
    s.keySource = kKeyExternal;
    e.applySettings(s, true);
    e.reset();
    const auto r = kvxtest::render(e, in, 256);
    EXPECT_EQ(r.out.left[9000], in.left[9000 - kL]);
}

TEST(GateEndToEnd, BleedRejectKeepsAClosedGateClosed) {
    // Loud 250 Hz bleed in the key: the reject band sees as much as the key.
    const StereoBuffer bleed = kvxtest::swellingBleed(kRate);
    // A 3 kHz hit of the same size: the reject band barely hears it.
    StereoBuffer hit(60000);
    kvxtest::addBurst(hit, 5000, 55000, 3000.0, 0.5, kRate);

    for (bool rejectOn : {false, true}) {
        GateEngine e;
        GateSettings s;
        s.bleedRejectOn = rejectOn;
        s.rejectHz = 250;
        s.rejectMarginDb = 6;  // the key must beat the reference by 6 dB
        e.applySettings(s, true);
        e.reset();
        const auto rb = kvxtest::render(e, bleed, 1);
        bool anyOpen = false;
        for (const auto& b : rb.blocks) anyOpen = anyOpen || b.anyOpen;
        EXPECT_EQ(anyOpen, !rejectOn) << "bleed, reject " << rejectOn;
        EXPECT_EQ(e.bleedStageActive(), rejectOn);

        GateEngine e2;
        e2.applySettings(s, true);
        e2.reset();
        const auto rh = kvxtest::render(e2, hit, 256);
        EXPECT_EQ(rh.out.left[59000], hit.left[59000 - kL]) << "hit, reject " << rejectOn;
    }

    // Sidechain as the reference, without a sidechain or with an external key: inactive.
    GateEngine e;
    GateSettings s;
    s.bleedRejectOn = true;
    s.rejectSource = kRejectSidechain;
    e.applySettings(s, true);
    kvxtest::render(e, bleed, 256);
    EXPECT_FALSE(e.bleedStageActive());
    s.keySource = kKeyExternal;
    e.applySettings(s, false);
    kvxtest::render(e, bleed, 256, 2, &hit, 2);
    EXPECT_FALSE(e.bleedStageActive());
    s.keySource = kKeyInternal;
    e.applySettings(s, false);
    kvxtest::render(e, bleed, 256, 2, &hit, 2);
    EXPECT_TRUE(e.bleedStageActive());
}

TEST(GateEndToEnd, MonoInputIsAlwaysLinkedAndHandoverCopiesChannelZero) {
    GateEngine e;
    GateSettings s;
    s.stereoLink = false;
    e.applySettings(s, true);
    e.reset();
    StereoBuffer in(10000);
    kvxtest::addBurst(in, 0, 10000, 1000.0, 0.5, kRate);
    const auto r = kvxtest::render(e, in, 256, 1);
    EXPECT_EQ(r.out.left[9000], in.left[9000 - kL]);

    // Linked and open, then unlinked: channel 1 continues from channel 0's open gate.
    GateEngine h;
    GateSettings hs;
    h.applySettings(hs, true);
    h.reset();
    StereoBuffer loud(5000);
    for (size_t n = 0; n < loud.size(); ++n) {
        loud.left[n] = 0.5f * static_cast<float>(std::sin(static_cast<double>(n) * 0.13));
        loud.right[n] = 0.0f;
    }
    kvxtest::render(h, loud, 500);
    ASSERT_EQ(h.envelope(0).gain(), 1.0);
    // Linked blocks leave channel 1's envelope alone, at its floor.
    ASSERT_EQ(h.envelope(1).gain(), h.envelope(1).floorGain());
    hs.stereoLink = false;
    h.applySettings(hs, false);
    StereoBuffer one(1);
    one.left[0] = 0.5f;
    kvxtest::render(h, one, 1);
    EXPECT_EQ(h.gateMachine(1).state, kStateHold);  // was open, the silent right channel now drops into hold
    EXPECT_EQ(h.envelope(1).gain(), 1.0);
}

}  // namespace

namespace {

TEST(GateEndToEnd, NonFiniteSamplesPassButPoisonNothing) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float b : bad) {
        for (bool external : {false, true}) {
            GateEngine e;
            GateSettings s;
            s.keySource = external ? kKeyExternal : kKeyInternal;
            s.midiOut = true;
            s.bleedRejectOn = true;
            e.applySettings(s, true);
            e.reset();
            e.setMetersEnabled(true);
            StereoBuffer in(20000);
            kvxtest::addBurst(in, 0, 20000, 1000.0, 0.5, kRate);
            StereoBuffer key = in;
            StereoBuffer& spoiled = external ? key : in;
            spoiled.left[5000] = spoiled.right[5001] = b;
            const auto r = kvxtest::render(e, in, 256, 2, &key, 2);
            // Once the bad sample has left the lookahead the output is the open gate's again.
            for (size_t n = 5000 + kL + 2; n < in.size(); ++n) {
                ASSERT_TRUE(std::isfinite(r.out.left[n]) && std::isfinite(r.out.right[n])) << n;
                ASSERT_EQ(r.out.left[n], in.left[n - kL]) << n;
            }
            EXPECT_TRUE(std::isfinite(e.detectorLevel(0)));
            EXPECT_TRUE(std::isfinite(e.envelope(0).gain()));
        }
    }
}

}  // namespace
