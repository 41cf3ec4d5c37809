// Gain envelope: linear attack, release in dB, full mute, ducking.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/dsp/BatchExp.h"
#include "engine/dynamics/GainEnvelope.h"
#include "engine/keychain/ReleaseAhead.h"

namespace {

constexpr double kSr = 48000.0;

GainEnvelope makeEnvelope(double attackMs, double releaseMs, double rangeDb, bool duck = false) {
    GainEnvelope e;
    e.configure(kSr, attackMs, releaseMs, rangeDb, duck);
    return e;
}

double db(double g) { return 20.0 * std::log10(g); }

}  // namespace

TEST(GainEnvelopeTest, InitialValuesAndConfigure) {
    const GainEnvelope fresh;
    EXPECT_EQ(fresh.gain(), 1.0);
    EXPECT_EQ(fresh.gainDb(), 0.0);
    EXPECT_EQ(fresh.floorGain(), 0.01);
    EXPECT_EQ(fresh.attackStep(), 1.0);
    EXPECT_EQ(fresh.releaseCoefficient(), 0.0);

    struct Case {
        double sr, attackMs, releaseMs, rangeDb;
        double floor, attackStep, releaseCoef;
        bool mute;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {48000.0, 0.5, 250.0, 40.0, 0.01, 1.0 / 24.0, std::exp(-1.0 / 12000.0), false},
        {44100.0, 10.0, 100.0, 20.0, 0.1, 1.0 / 441.0, std::exp(-1.0 / 4410.0), false},
        {0.0, 1.0, 10.0, 60.0, 0.001, 1.0 / 48.0, std::exp(-1.0 / 480.0), false},  // rate counts as 48000
        {48000.0, 0.0, 0.0, 90.0, 0.0, 1.0, 0.0, true},
        {48000.0, -3.0, -1.0, 120.0, 0.0, 1.0, 0.0, true},
        {48000.0, 0.01, 250.0, 89.9, std::pow(10.0, -89.9 / 20.0), 1.0, std::exp(-1.0 / 12000.0), false},
        {48000.0, nan, nan, -6.0, 1.0, 1.0, 0.0, false},
        {48000.0, 1.0, 1.0, nan, 1.0, 1.0 / 48.0, std::exp(-1.0 / 48.0), false},
    };
    for (const auto& c : cases) {
        GainEnvelope e;
        e.setGain(0.3);
        e.configure(c.sr, c.attackMs, c.releaseMs, c.rangeDb, true);
        EXPECT_NEAR(e.floorGain(), c.floor, 1e-15) << c.rangeDb;
        EXPECT_NEAR(e.attackStep(), c.attackStep, 1e-15) << c.attackMs;
        EXPECT_NEAR(e.releaseCoefficient(), c.releaseCoef, 1e-15) << c.releaseMs;
        EXPECT_EQ(e.fullMute(), c.mute);
        EXPECT_TRUE(e.duck());
        EXPECT_EQ(e.gain(), 0.3);  // configuring leaves the gain alone
    }
}

TEST(GainEnvelopeTest, SetGain) {
    GainEnvelope e;
    e.setGain(0.1);
    EXPECT_EQ(e.gain(), 0.1);
    EXPECT_NEAR(e.gainDb(), -20.0, 1e-12);
    e.setGain(0.0);
    EXPECT_EQ(e.gain(), 0.0);
    EXPECT_EQ(e.gainDb(), -1e300);
    e.setGain(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(e.gain(), 0.0);
    EXPECT_EQ(e.gainDb(), -1e300);
}

TEST(GainEnvelopeTest, InstantAttackAndRelease) {
    GainEnvelope e = makeEnvelope(0.0, 0.0, 40.0);
    e.setGain(0.01);
    EXPECT_EQ(e.step(0.0), 1.0);
    EXPECT_EQ(e.gainDb(), 0.0);
    EXPECT_NEAR(e.step(-40.0), 0.01, 1e-15);
    EXPECT_EQ(e.gainDb(), -40.0);
    EXPECT_NEAR(e.step(-40.0), 0.01, 1e-15);

    GainEnvelope mute = makeEnvelope(0.0, 0.0, 90.0);
    EXPECT_EQ(mute.step(-1e300), 0.0);
    EXPECT_EQ(mute.gainDb(), -1e300);
    EXPECT_EQ(mute.step(0.0), 1.0);
}

TEST(GainEnvelopeTest, AttackIsALinearRampOverTheAttackTime) {
    // 1 ms at 48 kHz: 48 samples from the floor to unity.
    GainEnvelope e = makeEnvelope(1.0, 100.0, 40.0);
    e.setGain(0.01);
    for (int n = 1; n < 48; ++n) {
        const double g = e.step(0.0);
        ASSERT_NEAR(g, 0.01 + n * 0.99 / 48.0, 1e-12) << n;
        ASSERT_NEAR(e.gainDb(), db(g), 1e-9);
    }
    EXPECT_EQ(e.step(0.0), 1.0);
    EXPECT_EQ(e.gainDb(), 0.0);
    EXPECT_EQ(e.step(0.0), 1.0);

    // From below the floor (a muted gate) the ramp is the full swing in the same time.
    GainEnvelope m = makeEnvelope(1.0, 100.0, 90.0);
    m.setGain(0.0);
    for (int n = 1; n < 48; ++n) ASSERT_NEAR(m.step(0.0), n / 48.0, 1e-12) << n;
    EXPECT_EQ(m.step(0.0), 1.0);

    // A partial rise stops exactly at its target.
    GainEnvelope p = makeEnvelope(1.0, 100.0, 40.0);
    p.setGain(0.01);
    double g = 0;
    for (int n = 0; n < 10; ++n) g = p.step(-20.0);
    EXPECT_EQ(g, std::pow(10.0, -1.0));
    EXPECT_NEAR(p.gainDb(), -20.0, 1e-12);
}

TEST(GainEnvelopeTest, ReleaseFallsInDecibelsWithTheTimeConstant) {
    // 10 ms = 480 samples.
    GainEnvelope e = makeEnvelope(1.0, 10.0, 40.0);
    for (int n = 1; n <= 4000; ++n) {
        const double g = e.step(-40.0);
        const double want = -40.0 + 40.0 * std::exp(-n / 480.0);
        ASSERT_NEAR(db(g), want, 1e-9) << n;
        if (n == 480) {
            EXPECT_NEAR(db(g), -40.0 + 40.0 / std::exp(1.0), 1e-9);
        }
    }
    // Once within 1e-6 dB it lands on the target exactly: here the floor. Its last bit
    // is the run-time library's 10^-2 (not the compiler's), which differs between platforms.
    double g = 0;
    for (int n = 0; n < 10000; ++n) g = e.step(-40.0);
    EXPECT_EQ(g, e.floorGain());
    EXPECT_DOUBLE_EQ(g, 0.01);
    EXPECT_EQ(e.gainDb(), -40.0);

    // A release from silence starts at -96 dB.
    GainEnvelope d = makeEnvelope(1.0, 10.0, 40.0, true);
    d.setGain(0.0);
    EXPECT_NEAR(db(d.step(0.0)), -96.0 * std::exp(-1.0 / 480.0), 1e-9);
}

TEST(GainEnvelopeTest, FullMuteReleaseCutsToSilencePastMinus90) {
    GainEnvelope e = makeEnvelope(1.0, 10.0, 90.0);
    // Towards -96 dB: 96 e^(-n/480) reaches 6 dB at n = 480 ln 16 = 1330.8.
    for (int n = 1; n <= 1330; ++n) {
        const double g = e.step(-1e300);
        ASSERT_GT(g, 0.0) << n;
        ASSERT_NEAR(db(g), -96.0 + 96.0 * std::exp(-n / 480.0), 1e-9) << n;
    }
    EXPECT_GT(e.gainDb(), -90.0);
    EXPECT_EQ(e.step(-1e300), 0.0);
    EXPECT_EQ(e.gainDb(), -1e300);
    for (int n = 0; n < 100; ++n) ASSERT_EQ(e.step(-1e300), 0.0);
    // -90 dB itself counts as silence.
    GainEnvelope f = makeEnvelope(1.0, 0.0, 90.0);
    EXPECT_EQ(f.step(-90.0), 0.0);
}

TEST(GainEnvelopeTest, DuckFallsLinearlyAndRecoversToExactlyOne) {
    GainEnvelope e = makeEnvelope(1.0, 10.0, 40.0, true);
    EXPECT_EQ(e.step(0.0), 1.0);  // at rest
    for (int n = 1; n < 48; ++n) ASSERT_NEAR(e.step(-40.0), 1.0 - n * 0.99 / 48.0, 1e-12) << n;
    EXPECT_NEAR(e.step(-40.0), 0.01, 1e-15);
    EXPECT_EQ(e.gainDb(), -40.0);
    for (int n = 1; n <= 2000; ++n) ASSERT_NEAR(db(e.step(0.0)), -40.0 * std::exp(-n / 480.0), 1e-9) << n;
    double g = 0;
    for (int n = 0; n < 20000; ++n) g = e.step(0.0);
    EXPECT_EQ(g, 1.0);
    EXPECT_EQ(e.gainDb(), 0.0);
}

TEST(GainEnvelopeTest, GainsWithinAMicroDecibelOfUnityAreExactlyOne) {
    // A ramp step that ends a hair below unity is taken to unity.
    GainEnvelope e = makeEnvelope(1.0, 10.0, 40.0);
    e.setGain(1.0 - 0.99 / 48.0 - 1e-8);
    EXPECT_EQ(e.step(0.0), 1.0);
    EXPECT_EQ(e.gainDb(), 0.0);

    // Landing on a target within 1e-6 dB of unity gives unity.
    GainEnvelope t = makeEnvelope(1.0, 10.0, 40.0);
    t.setGain(0.5);
    for (int n = 0; t.gain() < 0.9999; ++n) {
        ASSERT_LT(n, 48);
        t.step(-5e-7);
    }
    EXPECT_EQ(t.gain(), 1.0);
    EXPECT_EQ(t.gainDb(), 0.0);

    // A release that ends a hair below unity (ducking) is unity too.
    GainEnvelope d = makeEnvelope(1.0, 0.01, 40.0, true);
    d.setGain(std::pow(10.0, -2e-6 / 20.0));
    EXPECT_EQ(d.step(0.0), 1.0);
}

TEST(GainEnvelopeTest, TargetThatIsNotANumberHoldsTheGain) {
    GainEnvelope e = makeEnvelope(1.0, 10.0, 40.0);
    for (int n = 0; n < 100; ++n) e.step(-40.0);
    const double before = e.gain();
    EXPECT_EQ(e.step(std::numeric_limits<double>::quiet_NaN()), before);
    // And the envelope carries on normally.
    EXPECT_NEAR(db(e.step(-40.0)), -40.0 + 40.0 * std::exp(-101 / 480.0), 1e-9);
}

// ---------------------------------------------------------------- block form

TEST(BatchExpTest, WithinTwoUlpOfTheLibrary) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-745.0, 710.0), gainRange(-12.0, 0.5);
    std::vector<double> x;
    for (int i = 0; i < 20000; ++i) x.push_back(i % 2 ? u(rng) : gainRange(rng));
    for (double v : {0.0, -0.0, 1e-300, -1e-300, 0.34657359, -0.34657359, -11.052408446371419, -700.0, 700.0})
        x.push_back(v);
    std::vector<double> y(x.size());
    kvx::batchExp(x.data(), y.data(), static_cast<int32_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const double clamped = std::clamp(x[i], -700.0, 700.0);
        const double want = std::exp(clamped);
        ASSERT_LE(std::fabs(y[i] - want), 2.0 * (std::nextafter(want, INFINITY) - want)) << x[i];
    }
    // Whatever form the CPU takes, the bits are the baseline's, for every length.
    for (int32_t n : {0, 1, 2, 3, 4, 5, 7, 64, static_cast<int32_t>(x.size())}) {
        std::vector<double> wide(x.size(), -1.0), base(x.size(), -1.0);
        kvx::batchExp(x.data(), wide.data(), n);
        kvx::batchExpBaseline(x.data(), base.data(), n);
        ASSERT_EQ(0, std::memcmp(wide.data(), base.data(), wide.size() * sizeof(double))) << n;
    }
}

// stepBlock must walk exactly as step does: the same dB after every sample and
// the same gains within rounding, whatever the targets do.
TEST(GainEnvelopeTest, BlockStepWalksAsSingleSteps) {
    struct Config {
        double attackMs, releaseMs, rangeDb;
        bool duck;
    };
    const Config configs[] = {{1.0, 100.0, 60.0, false}, {0.0, 250.0, 90.0, false}, {5.0, 0.0, 40.0, false},
                              {1.0, 100.0, 90.0, true},  {0.5, 50.0, 20.0, true},   {2.0, 3000.0, 90.0, false}};
    std::mt19937 rng(5);
    for (const Config& c : configs) {
        // a in blocks, b step by step, w in blocks with its releases walked ahead.
        GainEnvelope a, b, w;
        a.configure(48000.0, c.attackMs, c.releaseMs, c.rangeDb, c.duck);
        b.configure(48000.0, c.attackMs, c.releaseMs, c.rangeDb, c.duck);
        w.configure(48000.0, c.attackMs, c.releaseMs, c.rangeDb, c.duck);
        const double low = c.rangeDb >= 90.0 ? -120.0 : -c.rangeDb;
        std::vector<double> targets;
        double t = 0.0;
        for (int i = 0; i < 60000; ++i) {
            // Targets hold for runs of random length, with the odd NaN.
            if (rng() % 400 == 0) t = (rng() % 2) ? 0.0 : low;
            if (rng() % 3000 == 0) t = -3.0 * static_cast<double>(rng() % 10);
            targets.push_back(rng() % 5000 == 0 ? NAN : t);
        }
        std::vector<double> ga(targets.size()), gb(targets.size()), gw(targets.size()), walk(200);
        for (size_t pos = 0; pos < targets.size();) {
            const auto n = static_cast<int32_t>(std::min<size_t>(1 + rng() % 200, targets.size() - pos));
            a.stepBlock(targets.data() + pos, ga.data() + pos, n);
            for (int32_t i = 0; i < n; ++i) gb[pos + i] = b.step(targets[pos + i]);
            ReleaseAhead r;
            const bool releasing = w.releaseAheadFrom(r.fromDb[0], r.toDb[0]);
            r.fromDb[1] = r.fromDb[0];
            r.toDb[1] = r.toDb[0];
            r.coef = w.releaseCoefficient();
            r.db[0] = r.db[1] = walk.data();
            if (releasing) r.run(n);
            w.stepBlock(targets.data() + pos, gw.data() + pos, n, releasing ? walk.data() : nullptr);
            ASSERT_EQ(a.gainDb(), b.gainDb()) << "after sample " << pos + n;
            ASSERT_EQ(a.gain(), b.gain());
            ASSERT_EQ(w.gainDb(), b.gainDb()) << "walked ahead, after sample " << pos + n;
            ASSERT_EQ(w.gain(), b.gain());
            pos += static_cast<size_t>(n);
        }
        for (size_t i = 0; i < ga.size(); ++i) ASSERT_NEAR(ga[i], gb[i], 1e-15) << i;
        ASSERT_EQ(0, std::memcmp(gw.data(), ga.data(), gw.size() * sizeof(double)));
    }
}
