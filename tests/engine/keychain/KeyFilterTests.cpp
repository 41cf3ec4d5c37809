// Key filter designs and cascades, checked against the responses they are
// meant to have: bilinear-transformed analog prototypes evaluated
// independently, and sines run through the running filters.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/dsp/Biquad.h"
#include "engine/keychain/KeyFilterChain.h"
#include "engine/keychain/KeyFilterConfig.h"
#include "engine/keychain/MonitorFocusFilter.h"
#include "engine/dsp/StereoBiquad.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// |H(e^jw)| of a cascade by direct evaluation of the transfer function.
double cascadeGain(const BiquadSection* s, int n, double f, double sr) {
    const std::complex<double> zi = std::polar(1.0, -2.0 * kPi * f / sr);  // z^-1
    // Sections in series multiply, so the product starts at 1 and a cascade of zero sections has
    // unity gain. The leading denominator coefficient is taken as 1, and a1 and a2 enter with plus
    // signs; the sections must follow that convention for the gains to mean anything.
    std::complex<double> h = 1.0;
    for (int i = 0; i < n; ++i)
        h *= (s[i].b0 + s[i].b1 * zi + s[i].b2 * zi * zi) / (1.0 + s[i].a1 * zi + s[i].a2 * zi * zi);
    return std::abs(h);
}
double sectionGain(const BiquadSection& s, double f, double sr) { return cascadeGain(&s, 1, f, sr); }

// Analog frequency of f relative to a prewarped corner fc.
double warped(double f, double fc, double sr) { return std::tan(kPi * f / sr) / std::tan(kPi * fc / sr); }

// Magnitude of an analog Butterworth low-pass after the bilinear transform. At f = fc the warped
// ratio is 1, so the gain is 1/sqrt(2), or -3.0103 dB, for both orders. It holds for f below sr/2,
// where the tangent is still finite.
double butterLowGain(double f, double fc, int order, double sr) {
    return 1.0 / std::sqrt(1.0 + std::pow(warped(f, fc, sr), 2 * order));
}
// Mirror of the low-pass: replacing the warped ratio by its reciprocal swaps the pass and stop
// sides and leaves the corner gain the same.
double butterHighGain(double f, double fc, int order, double sr) {
    return 1.0 / std::sqrt(1.0 + std::pow(1.0 / warped(f, fc, sr), 2 * order));
}
// (s/Q) / (s^2 + s/Q + 1)
double bandPassGain(double f, double fc, double q, double sr) {
    const double w = warped(f, fc, sr);
    const double num = w / q;
    // The denominator is |1 - w^2 + j w/q|. At the centre w is 1, the first term vanishes and the
    // gain is exactly 1 whatever q is.
    return num / std::sqrt((1.0 - w * w) * (1.0 - w * w) + num * num);
}
// (s^2 + s u/Q + 1) / (s^2 + s/Q + 1)
double notchGain(double f, double fc, double q, double u, double sr) {
    const double w = warped(f, fc, sr);
    // This term is 0 at the centre, so the quotient below reduces to u there: u is the linear gain
    // at the bottom of the notch, about 0.0316 for a 30 dB depth.
    const double d = (1.0 - w * w) * (1.0 - w * w);
    return std::sqrt((d + (u * w / q) * (u * w / q)) / (d + (w / q) * (w / q)));
}

// Steady-state amplitude of a filter's answer to a unit sine, by a least-squares
// fit of sin and cos after the transient has died away.
template <typename Filter>
double measuredGain(Filter&& filter, double f, double sr, int settle = 96000, int measure = 48000) {
    const double w = 2.0 * kPi * f / sr;
    // Sums of the 2x2 normal equations for y = a sin + b cos. Keeping the cross term sc means the
    // window need not hold a whole number of periods.
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (int n = 0; n < settle + measure; ++n) {
        const double y = filter(std::sin(w * n));
        // The settling samples still have to pass through the filter to advance its states; they
        // are only left out of the fit.
        if (n < settle) continue;
        const double s = std::sin(w * n), c = std::cos(w * n);
        ss += s * s;
        cc += c * c;
        sc += s * c;
        ys += y * s;
        yc += y * c;
    }
    // The determinant is 0 when every sine sample is 0, as at f = 0, so f must lie strictly
    // between 0 and half the rate.
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    // Combining both components makes the result independent of the filter's phase shift.
    return std::hypot(a, b);
}

// A default config has just the key high-pass on, so clearing that one flag leaves an empty
// cascade to which a test can add a single stage.
KeyFilterConfig allOff() {
    KeyFilterConfig c;
    c.keyHpOn = false;
    return c;
}

// The largest cascade: 2 sections for the high-pass, which is on by default, 2 for the low-pass, 1
// for the band, 8 for the steep focus and 1 for the notch, 14 in all.
KeyFilterConfig worstCase() {
    KeyFilterConfig c;
    c.keyHpSlope = kSlope24dB;
    c.keyLpOn = true;
    c.keyLpSlope = kSlope24dB;
    c.keyBandOn = true;
    c.keyFocusOn = true;
    c.focusSlope = kFocus48dB;
    c.keyNotchOn = true;
    return c;
}

}  // namespace

// ---------------------------------------------------------------- designs

struct ButterCase {
    // Selects both the fields of the config to fill in and the prototype to compare with.
    bool high;
    int32_t slope;
    double fc;
    double sr;
};

TEST(KeyFilterDesign, ButterworthEdgesFollowTheirPrototype) {
    const ButterCase cases[] = {
        {true, kSlope12dB, 30.0, 48000.0},   {true, kSlope24dB, 30.0, 48000.0},
        {true, kSlope12dB, 1000.0, 44100.0}, {true, kSlope24dB, 5000.0, 96000.0},
        {false, kSlope12dB, 8000.0, 48000.0}, {false, kSlope24dB, 8000.0, 48000.0},
        {false, kSlope12dB, 200.0, 44100.0},  {false, kSlope24dB, 15000.0, 48000.0},
    };
    for (const auto& k : cases) {
        KeyFilterConfig c = allOff();
        (k.high ? c.keyHpOn : c.keyLpOn) = true;
        (k.high ? c.keyHpHz : c.keyLpHz) = k.fc;
        (k.high ? c.keyHpSlope : c.keyLpSlope) = k.slope;
        BiquadSection s[KeyFilterConfig::kMaxSections];
        // Starts at a value no tap can have, so a design call that leaves it unwritten fails the
        // tap check.
        int32_t tap = -1;
        const int32_t n = c.design(k.sr, s, &tap);
        // Each section contributes two orders, hence one section for the 12 dB slope and two for
        // the 24 dB slope.
        const int order = k.slope == kSlope24dB ? 4 : 2;
        SCOPED_TRACE(testing::Message() << (k.high ? "high" : "low") << " order " << order << " at " << k.fc);
        // This has to stop the test on failure, because the checks below read n entries of s.
        ASSERT_EQ(n, order / 2);
        // The tap sits after the high-pass and low-pass edges. With no other stage on, that is the
        // end of the cascade.
        EXPECT_EQ(tap, n);
        // -3 dB at the corner.
        EXPECT_NEAR(20.0 * std::log10(cascadeGain(s, n, k.fc, k.sr)), -3.0103, 1e-4);
        for (double ratio : {0.125, 0.5, 0.9, 1.1, 2.0, 4.0}) {
            const double f = k.fc * ratio;
            // Skips points at or above half the rate, or just below it, where the prototype
            // formula no longer serves. For the 15 kHz low-pass at 48 kHz the limit is 23520 Hz,
            // so ratios 2 and 4 (30 and 60 kHz) drop out.
            if (f >= 0.49 * k.sr) continue;
            const double want = k.high ? butterHighGain(f, k.fc, order, k.sr) : butterLowGain(f, k.fc, order, k.sr);
            EXPECT_NEAR(cascadeGain(s, n, f, k.sr), want, 1e-9 + 1e-9 * want) << "at " << f;
        }
    }
}

TEST(KeyFilterDesign, BandPassHasUnityPeakAndItsQ) {
    const double sr = 48000.0;
    for (double q : {0.5, 2.0, 10.0}) {
        const BiquadSection s = designBandPass(1000.0, q, sr);
        EXPECT_NEAR(sectionGain(s, 1000.0, sr), 1.0, 1e-12);
        // The centre gain is 1 for any Q, so only points off the centre show that the requested
        // width was designed.
        for (double f : {100.0, 700.0, 950.0, 1200.0, 5000.0})
            EXPECT_NEAR(sectionGain(s, f, sr), bandPassGain(f, 1000.0, q, sr), 1e-10) << "q " << q << " f " << f;
    }
}

TEST(KeyFilterDesign, NotchCutsByItsDepthAtTheCentre) {
    const double sr = 48000.0;
    const BiquadSection s = designNotch(250.0, 5.0, 30.0, sr);
    // A depth of 30 dB is a linear gain of 10^(-30/20). The next check repeats it as a written-out
    // number, independent of the conversion.
    EXPECT_NEAR(sectionGain(s, 250.0, sr), std::pow(10.0, -1.5), 1e-12);
    EXPECT_NEAR(sectionGain(s, 250.0, sr), 0.0316228, 1e-7);
    for (double f : {20.0, 200.0, 240.0, 260.0, 400.0, 10000.0})
        EXPECT_NEAR(sectionGain(s, f, sr), notchGain(f, 250.0, 5.0, std::pow(10.0, -1.5), sr), 1e-10) << f;
    // Far from the centre the numerator and denominator are nearly equal, so the notch leaves the
    // key almost untouched.
    EXPECT_NEAR(sectionGain(s, 20000.0, sr), 1.0, 1e-3);

    // Depth 0 (and a depth that is not a number) is flat; depths beyond 96 dB stop there.
    for (double depth : {0.0, -10.0, kNaN, kInf}) {
        // With u = 1 the numerator and denominator are the same polynomial. An infinite depth also
        // ends up here, flat, and not at the 96 dB limit that a large finite depth reaches.
        const BiquadSection flat = designNotch(250.0, 5.0, depth, sr);
        for (double f : {30.0, 250.0, 1000.0, 20000.0}) EXPECT_NEAR(sectionGain(flat, f, sr), 1.0, 1e-12) << depth;
    }
    EXPECT_NEAR(sectionGain(designNotch(250.0, 5.0, 200.0, sr), 250.0, sr), std::pow(10.0, -96.0 / 20.0), 1e-12);
}

TEST(KeyFilterDesign, FrequencyQAndRateAreClamped) {
    // 0.45 x 44100 = 19845 Hz: the low-pass has its -3 dB point there.
    const BiquadSection lp = designLowPass(20000.0, kButterworthQ2[0], 44100.0);
    EXPECT_NEAR(20.0 * std::log10(sectionGain(lp, 19845.0, 44100.0)), -3.0103, 1e-4);
    // A second point, well below the corner, ties down the whole curve to a corner of 19845 Hz and
    // not just its crossing at -3 dB.
    EXPECT_NEAR(sectionGain(lp, 5000.0, 44100.0), butterLowGain(5000.0, 19845.0, 2, 44100.0), 1e-10);

    struct Centre {
        double asked;
        double designed;
    };
    // Centres below 10 Hz are raised to 10, non-finite ones become 1000, and high ones stop at
    // 0.45 of the rate: 0.45 x 48000 = 21600.
    const Centre centres[] = {{5.0, 10.0}, {-100.0, 10.0}, {kNaN, 1000.0}, {kInf, 1000.0}, {30000.0, 21600.0}};
    for (const auto& c : centres) {
        const BiquadSection bp = designBandPass(c.asked, 2.0, 48000.0);
        EXPECT_NEAR(sectionGain(bp, c.designed, 48000.0), 1.0, 1e-9) << c.asked;
        EXPECT_NEAR(sectionGain(bp, c.designed * 0.8, 48000.0), bandPassGain(c.designed * 0.8, c.designed, 2.0, 48000.0),
                    1e-9)
            << c.asked;
    }

    struct QCase {
        double asked;
        double used;
    };
    // Q is held between 0.1 and 40, and NaN lands on the lower limit. The probes sit beside the
    // centre because at 1000 Hz itself every Q gives the same gain.
    const QCase qs[] = {{1000.0, 40.0}, {0.0, 0.1}, {-3.0, 0.1}, {kNaN, 0.1}, {0.05, 0.1}};
    for (const auto& q : qs) {
        const BiquadSection bp = designBandPass(1000.0, q.asked, 48000.0);
        for (double f : {900.0, 990.0, 1010.0, 3000.0})
            EXPECT_NEAR(sectionGain(bp, f, 48000.0), bandPassGain(f, 1000.0, q.used, 48000.0), 1e-9) << q.asked;
    }

    // A rate that is not usable counts as 48000.
    for (double sr : {0.0, -44100.0, kNaN, kInf}) {
        // The response is evaluated at 48000 below, so a design made for any other rate would put
        // the corner elsewhere and miss the expected gain.
        const BiquadSection hp = designHighPass(1000.0, kButterworthQ2[0], sr);
        EXPECT_NEAR(sectionGain(hp, 3000.0, 48000.0), butterHighGain(3000.0, 1000.0, 2, 48000.0), 1e-10);
    }
}

TEST(KeyFilterDesign, SectionMagnitudeSquaredIsTheResponse) {
    const BiquadSection sections[] = {designHighPass(30.0, 0.7, 48000.0), designBandPass(400.0, 3.0, 48000.0),
                                      designNotch(2000.0, 1.0, 12.0, 48000.0), BiquadSection{}};
    // Comparing the ratio with 1 makes the tolerance relative, so a deeply attenuated point, such
    // as 10 Hz through a band-pass at 400 Hz, is checked as strictly as one near unity.
    for (const auto& s : sections)
        for (double f : {10.0, 30.0, 400.0, 2000.0, 15000.0})
            EXPECT_NEAR(sectionMagnitudeSquared(s, f, 48000.0) / std::pow(sectionGain(s, f, 48000.0), 2), 1.0, 1e-8);
}

TEST(KeyFilterDesign, FocusEdgesAndUnityAtTheCentre) {
    // The edges lie half the width either side of the centre in octaves: 150 x 2^-0.25 is about
    // 126.1 and 150 x 2^0.25 about 178.4. Their geometric mean is therefore the centre.
    const FocusEdges e = focusEdges(150.0, 0.5);
    EXPECT_NEAR(e.low, 126.1, 0.05);
    EXPECT_NEAR(e.high, 178.4, 0.05);
    EXPECT_NEAR(std::sqrt(e.low * e.high), 150.0, 1e-9);

    // A centre and a width that are not finite fall back to 150 Hz and half an octave, each
    // independently of the usual clamping.
    const FocusEdges bad = focusEdges(kNaN, kInf);
    EXPECT_NEAR(bad.low, 150.0 * std::pow(2.0, -0.25), 1e-9);
    EXPECT_NEAR(focusEdges(1000.0, 10.0).low, 250.0, 1e-9);     // 4 octaves at most
    EXPECT_NEAR(focusEdges(1000.0, 0.0).high, 1000.0 * std::pow(2.0, 0.05), 1e-9);  // 0.1 at least

    // centre is the frequency where unity gain is expected. It differs from hz only when clamping
    // an edge shifts the middle of the band.
    struct FocusCase {
        double hz, width, sr, centre;
    };
    const FocusCase cases[] = {
        {150.0, 0.5, 48000.0, 150.0},
        {1000.0, 2.0, 44100.0, 1000.0},
        {60.0, 4.0, 48000.0, 60.0},
        // The upper edge (40 kHz) is designed at 21.6 kHz: unity moves to the
        // centre of the designed edges.
        {20000.0, 2.0, 48000.0, std::sqrt(10000.0 * 21600.0)},
    };
    for (const auto& k : cases)
        for (bool steep : {false, true}) {
            BiquadSection s[8];
            const int32_t n = designFocus(k.hz, k.width, steep, k.sr, s);
            // The steep form doubles the section count. The check must stop the test, since the
            // gain below is taken over n sections.
            ASSERT_EQ(n, steep ? 8 : 4);
            EXPECT_NEAR(cascadeGain(s, n, k.centre, k.sr), 1.0, 1e-9) << k.hz << (steep ? " steep" : "");
            // A band: well away from the edges the key is cut.
            if (k.hz < 5000.0) {
                // hz/8 lies three octaves below the centre. Even for the widest case, 60 Hz with 4
                // octaves, the lower edge is 15 Hz and the probe at 7.5 Hz is a full octave
                // outside it.
                EXPECT_LT(cascadeGain(s, n, k.hz / 8.0, k.sr), 0.5);
            }
        }
}

TEST(KeyFilterDesign, KeyMaxFrequency) {
    // The expected values follow the highest of the high-pass corner, the band centre and the
    // lower focus edge, counting only stages that are on, with 20 Hz when none gives a usable
    // frequency.
    struct Case {
        const char* what;
        KeyFilterConfig c;
        double want;
    };
    std::vector<Case> cases;
    cases.push_back({"defaults", KeyFilterConfig{}, 30.0});
    {
        KeyFilterConfig c = allOff();
        c.keyBandOn = true;
        c.keyBandHz = 150.0;
        c.keyFocusOn = true;
        c.focusHz = 400.0;
        c.focusWidthOct = 1.0;
        // The lower focus edge, 400 x 2^-0.5 or about 282.8 Hz, beats the band at 150 Hz. The last
        // check of this test finds this entry by its index 1, so its place in the list matters.
        cases.push_back({"band and focus", c, 400.0 * std::pow(2.0, -0.5)});
    }
    cases.push_back({"nothing on", allOff(), 20.0});
    {
        KeyFilterConfig c;
        c.keyHpHz = kNaN;
        cases.push_back({"NaN high-pass", c, 20.0});
        // One config is changed step by step from here on, and each entry stores a copy, so the
        // order of the assignments decides what each case holds.
        c.keyHpHz = -5.0;
        cases.push_back({"negative high-pass", c, 20.0});
        c.keyHpHz = 30.0;
        c.keyBandOn = true;
        c.keyBandHz = 20.0;
        cases.push_back({"band below high-pass", c, 30.0});
        c.keyBandHz = 100.0;
        cases.push_back({"band above high-pass", c, 100.0});
    }
    {
        KeyFilterConfig c;
        c.keyLpOn = true;
        c.keyLpHz = 8000.0;
        c.keyNotchOn = true;
        c.notchHz = 5000.0;
        cases.push_back({"low-pass and notch do not count", c, 30.0});
        c.keyFocusOn = true;
        c.focusHz = kNaN;
        // The focus falls back to 150 Hz with the default half-octave width, and its lower edge of
        // about 126.1 Hz still exceeds the high-pass at 30 Hz.
        cases.push_back({"focus NaN centre", c, 150.0 * std::pow(2.0, -0.25)});
        c.focusHz = 400.0;
        c.focusWidthOct = 10.0;
        // Ten octaves are held to 4, so the lower edge is two octaves below 400 Hz.
        cases.push_back({"focus width clamped", c, 100.0});
    }
    for (const auto& k : cases) EXPECT_NEAR(keyMaxFrequency(k.c), k.want, 1e-9) << k.what;
    EXPECT_NEAR(keyMaxFrequency(cases[1].c), 282.8, 0.05);
}

TEST(KeyFilterConfigTest, FromSettingsTakesEveryKeyFilterField) {
    // Each frequency, Q, width and depth gets a value of its own, so a field copied from the wrong
    // source shows up in the comparisons.
    GateSettings s;
    s.keyHpOn = false;
    s.keyHpHz = 41;
    s.keyHpSlope = kSlope24dB;
    s.keyLpOn = true;
    s.keyLpHz = 5001;
    s.keyLpSlope = kSlope24dB;
    s.keyBandOn = true;
    s.keyBandHz = 333;
    s.keyBandQ = 7;
    s.keyFocusOn = true;
    s.focusHz = 777;
    s.focusWidthOct = 1.5;
    s.focusSlope = kFocus48dB;
    s.keyNotchOn = true;
    s.notchHz = 1234;
    s.notchQ = 9;
    s.notchDepthDb = 12;
    const KeyFilterConfig c = KeyFilterConfig(s);
    EXPECT_EQ(c.keyHpOn, false);
    EXPECT_EQ(c.keyHpHz, 41);
    EXPECT_EQ(c.keyHpSlope, kSlope24dB);
    EXPECT_EQ(c.keyLpOn, true);
    EXPECT_EQ(c.keyLpHz, 5001);
    EXPECT_EQ(c.keyLpSlope, kSlope24dB);
    EXPECT_EQ(c.keyBandOn, true);
    EXPECT_EQ(c.keyBandHz, 333);
    EXPECT_EQ(c.keyBandQ, 7);
    EXPECT_EQ(c.keyFocusOn, true);
    EXPECT_EQ(c.focusHz, 777);
    EXPECT_EQ(c.focusWidthOct, 1.5);
    EXPECT_EQ(c.focusSlope, kFocus48dB);
    EXPECT_EQ(c.keyNotchOn, true);
    EXPECT_EQ(c.notchHz, 1234);
    EXPECT_EQ(c.notchQ, 9);
    EXPECT_EQ(c.notchDepthDb, 12);

    // A default record gives the default config: the default key chain.
    const KeyFilterConfig d = KeyFilterConfig(GateSettings{});
    BiquadSection s1[14], s2[14];
    EXPECT_EQ(d.design(48000.0, s1), 1);
    EXPECT_EQ(KeyFilterConfig{}.design(48000.0, s2), 1);
    EXPECT_EQ(s1[0].b0, s2[0].b0);
}

// ---------------------------------------------------------------- chain

TEST(KeyFilterChainTest, DefaultsAreOneHighPassWithTheTapAtTheEnd) {
    KeyFilterChain chain;
    EXPECT_EQ(chain.sectionCount(), 1);
    EXPECT_EQ(chain.tapIndex(), 1);
    EXPECT_EQ(chain.sampleRate(), 48000.0);
    // With no stage after the edges, tap and output are the same point of the cascade and must
    // match exactly, not just closely.
    for (int n = 0; n < 200; ++n) {
        const KeyFilterOutput o = chain.process(0, std::sin(0.01 * n));
        ASSERT_EQ(o.tap, o.output);
    }
    EXPECT_NEAR(measuredGain([&](double x) { return chain.process(0, x).output; }, 30.0, 48000.0),
                std::sqrt(0.5), 1e-6);

    // An empty cascade hands the input through unchanged at both outputs.
    KeyFilterChain none;
    none.configure(allOff());
    EXPECT_EQ(none.sectionCount(), 0);
    const KeyFilterOutput o = none.process(1, 0.25);
    EXPECT_EQ(o.output, 0.25);
    EXPECT_EQ(o.tap, 0.25);
}

TEST(KeyFilterChainTest, WorstCaseHasFourteenSectionsAndTapsAfterTheEdges) {
    KeyFilterChain full;
    full.configure(worstCase());
    ASSERT_EQ(full.sectionCount(), 14);
    EXPECT_EQ(full.tapIndex(), 4);

    KeyFilterConfig edgesOnly = worstCase();
    // What remains is just the high-pass and low-pass, the four sections ahead of the tap in the
    // full chain.
    edgesOnly.keyBandOn = edgesOnly.keyFocusOn = edgesOnly.keyNotchOn = false;
    KeyFilterChain edges;
    edges.configure(edgesOnly);
    ASSERT_EQ(edges.sectionCount(), 4);

    for (int n = 0; n < 5000; ++n) {
        const double x = std::sin(0.013 * n) + 0.3 * std::sin(0.21 * n);
        // Both sides run the same sections on the same input, so exact equality is expected. Any
        // influence of the later stages on the tap would break it.
        ASSERT_EQ(full.process(0, x).tap, edges.process(0, x).output) << n;
    }

    // The running cascade has the response of its sections.
    const double sr = 48000.0;
    for (double f : {150.0, 250.0, 400.0}) {
        // A fresh chain for each frequency keeps the previous sine's ringing out of the next
        // measurement.
        KeyFilterChain c;
        c.configure(worstCase());
        const double want = cascadeGain(c.sections(), c.sectionCount(), f, sr);
        EXPECT_NEAR(measuredGain([&](double x) { return c.process(1, x).output; }, f, sr), want, 1e-6 + 1e-5 * want)
            << f;
    }
}

TEST(KeyFilterChainTest, FocusBandRunsAtUnityAtItsCentre) {
    for (int32_t slope : {kFocus24dB, kFocus48dB}) {
        KeyFilterConfig c = allOff();
        c.keyFocusOn = true;
        c.focusSlope = slope;
        KeyFilterChain chain;
        chain.configure(c);
        ASSERT_EQ(chain.sectionCount(), slope == kFocus48dB ? 8 : 4);
        // With both edges off nothing precedes the tap, so it carries the key before the focus
        // band.
        EXPECT_EQ(chain.tapIndex(), 0);
        EXPECT_NEAR(measuredGain([&](double x) { return chain.process(0, x).output; }, 150.0, 48000.0), 1.0, 1e-6);
    }
}

TEST(KeyFilterChainTest, NotchRunsAtItsDepth) {
    // Relies on the default notch values: the centre is 250 Hz and the expected gain of 10^-1.5 is
    // a depth of 30 dB.
    KeyFilterConfig c = allOff();
    c.keyNotchOn = true;
    KeyFilterChain chain;
    chain.configure(c);
    EXPECT_NEAR(measuredGain([&](double x) { return chain.process(0, x).output; }, 250.0, 48000.0),
                std::pow(10.0, -1.5), 1e-5);
}

TEST(KeyFilterChainTest, SampleRateIsUsedAndSanitised) {
    KeyFilterChain chain;
    chain.setSampleRate(96000.0);
    EXPECT_EQ(chain.sampleRate(), 96000.0);
    EXPECT_NEAR(cascadeGain(chain.sections(), chain.sectionCount(), 30.0, 96000.0), std::sqrt(0.5), 1e-9);
    // The first bad rate arrives while the chain runs at 96000, so this also shows that it goes to
    // 48000 and does not keep the previous rate.
    for (double bad : {0.0, -1.0, kNaN, kInf}) {
        chain.setSampleRate(bad);
        EXPECT_EQ(chain.sampleRate(), 48000.0);
    }

    // Changing the rate clears the states: silence then gives exact zeros.
    for (int n = 0; n < 100; ++n) chain.process(0, 1.0);
    chain.setSampleRate(44100.0);
    EXPECT_EQ(chain.process(0, 0.0).output, 0.0);
}

TEST(KeyFilterChainTest, DecayingSilenceEndsInExactZeros) {
    KeyFilterChain chain;
    chain.configure(worstCase());
    StereoBiquad bp;
    bp.setSection(designBandPass(250.0, 40.0, 48000.0));
    BiquadSection focus[8];
    MonitorFocusFilter mon;
    // The design call fills focus and returns the count before assign runs, so the array is
    // complete when it is read.
    mon.assign(focus, designFocus(150.0, 0.5, true, 48000.0, focus));

    // One impulse excites all three filters; from then on they get only zeros and ring out on
    // their own states.
    chain.process(0, 1.0);
    bp.process(0, 1.0);
    mon.process(0, 1.0);
    int lastNonZero = 0;
    for (int n = 1; n < 400000; ++n) {
        const KeyFilterOutput o = chain.process(0, 0.0);
        const double b = bp.process(0, 0.0), m = mon.process(0, 0.0);
        if (o.output != 0.0 || o.tap != 0.0 || b != 0.0 || m != 0.0) lastNonZero = n;
        // Arithmetic on subnormal numbers can be much slower on many processors, so a decaying
        // tail has to jump to zero before it reaches that range.
        ASSERT_NE(std::fpclassify(o.output), FP_SUBNORMAL);
        ASSERT_NE(std::fpclassify(b), FP_SUBNORMAL);
        ASSERT_NE(std::fpclassify(m), FP_SUBNORMAL);
    }
    // Plain decay would not get there. The band-pass at 250 Hz with Q 40 falls by roughly exp(-pi
    // x 250 x 6.25 / 40), about e^-123, in 300000 samples, which is still an ordinary double.
    // Exact zeros by then depend on small states being flushed.
    EXPECT_LT(lastNonZero, 300000);
}

// After a sample that is not finite, a filter answers 0 for it and then runs on
// exactly like a cleared filter: nothing of the bad sample survives.
TEST(KeyFilterChainTest, RecoversFromANonFiniteKeySample) {
    for (double bad : {kNaN, kInf, -kInf}) {
        KeyFilterChain chain, fresh;
        chain.configure(worstCase());
        fresh.configure(worstCase());
        for (int n = 0; n < 1000; ++n) {
            chain.process(0, std::sin(0.05 * n));
            chain.process(1, std::cos(0.05 * n));
        }
        // A copy taken before the bad sample, with the states of both channels. It is the
        // reference for channel 1, which has to go on as if nothing had happened.
        KeyFilterChain untouched = chain;
        const KeyFilterOutput o = chain.process(0, bad);
        EXPECT_EQ(o.output, 0.0) << bad;
        EXPECT_EQ(o.tap, 0.0) << bad;
        for (int n = 0; n < 3000; ++n) {
            const double x = std::sin(0.05 * n);
            const KeyFilterOutput a = chain.process(0, x), b = fresh.process(0, x);
            ASSERT_TRUE(std::isfinite(a.output));
            // The chain has 1000 samples of history and fresh has none, so exact equality means
            // the whole history of channel 0 was dropped, not just the bad value.
            ASSERT_EQ(a.output, b.output) << bad << " at " << n;
            ASSERT_EQ(a.tap, b.tap);
        }
        // The other key channel kept its states.
        EXPECT_EQ(chain.process(1, 0.5).output, untouched.process(1, 0.5).output);
    }

    KeyFilterChain none;
    none.configure(allOff());
    // The zero answer holds with no sections too, where the input would otherwise pass straight
    // through.
    EXPECT_EQ(none.process(0, kNaN).output, 0.0);
}

TEST(KeyFilterChainTest, RecoveryOfStereoBiquadAndMonitorFocus) {
    StereoBiquad bp, bpFresh;
    bp.setSection(designBandPass(250.0, 2.0, 48000.0));
    bpFresh.setSection(bp.section());
    BiquadSection focus[8];
    const int32_t n8 = designFocus(150.0, 0.5, true, 48000.0, focus);
    MonitorFocusFilter mon, monFresh;
    mon.assign(focus, n8);
    monFresh.assign(focus, n8);
    ASSERT_EQ(mon.sectionCount(), 8);

    for (int n = 0; n < 1000; ++n) {
        for (int ch = 0; ch < 2; ++ch) {
            bp.process(ch, std::sin(0.03 * n + ch));
            // The offset by ch gives the channels different signals, so mixing up their states
            // would be noticed.
            mon.process(ch, std::sin(0.03 * n + ch));
        }
    }
    // Keeps the band-pass states from before the bad sample, as the reference for channel 1.
    StereoBiquad bpChannel1 = bp;
    EXPECT_EQ(bp.process(0, kNaN), 0.0);
    EXPECT_EQ(mon.process(0, kInf), 0.0);
    for (int n = 0; n < 2000; ++n) {
        const double x = std::cos(0.02 * n);
        ASSERT_EQ(bp.process(0, x), bpFresh.process(0, x));
        ASSERT_EQ(mon.process(0, x), monFresh.process(0, x));
        // The band-pass keeps channel 1 (it only saw channel 0's bad sample);
        // the monitor filter drops both channels.
        ASSERT_EQ(bp.process(1, x), bpChannel1.process(1, x));
        ASSERT_EQ(mon.process(1, x), monFresh.process(1, x));
    }
}

// The block form against process on each channel: bursts, silences that decay
// into the flush of tiny states, and non-finite or overflowing samples on one
// channel or both, over blocks of several sizes.
TEST(KeyFilterChainTest, StereoBiquadBlockEqualsPerSampleProcess) {
    StereoBiquad block, single;
    block.setSection(designBandPass(250.0, 2.0, 48000.0));
    single.setSection(block.section());
    // Compares bit patterns, which is stricter than ==: 0.0 and -0.0 count as different, and a NaN
    // matches an identical NaN.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    // Covers an empty block, a single sample and odd lengths. The buffers hold 200 samples, so no
    // entry may exceed that. One round is 365 samples, and the 600 blocks below make 100 rounds,
    // or 36500 samples.
    const int32_t sizes[] = {64, 1, 37, 0, 63, 200};
    std::vector<double> x0(200), x1(200), y0(200), y1(200);
    int64_t t = 0;
    int nonFinite = 0, overflowed = 0;
    for (int32_t b = 0; b < 600; ++b) {
        const int32_t n = sizes[b % std::size(sizes)];
        // t runs on across blocks, so bursts, silences and bad samples fall at varying positions
        // within a block.
        for (int32_t i = 0; i < n; ++i, ++t) {
            // Bursts of 4000 samples, with bad samples among them, then a silence
            // long enough to decay into the flush.
            if (t % 20000 >= 4000) {
                x0[i] = x1[i] = 0.0;
                continue;
            }
            x0[i] = std::sin(0.03 * static_cast<double>(t));
            x1[i] = std::cos(0.05 * static_cast<double>(t));
            // The loud stretch below is assigned later and replaces any NaN that falls inside it.
            // At t = 0 both channels get a bad sample together.
            if (t % 97 == 0) x0[i] = kNaN;
            if (t % 149 == 0) x1[i] = -kInf;
            // A stretch at the centre too loud for the states: they overflow.
            if (t % 20000 >= 1000 && t % 20000 < 1400) x0[i] = 1.7e308 * std::sin(2.0 * 3.14159265358979 * 250.0 / 48000.0 * static_cast<double>(t));
        }
        block.processStereoBlock(x0.data(), x1.data(), y0.data(), y1.data(), n);
        for (int32_t i = 0; i < n; ++i) {
            const double w0 = single.process(0, x0[i]);
            const double w1 = single.process(1, x1[i]);
            nonFinite += !std::isfinite(x0[i]) || !std::isfinite(x1[i]);
            // A loud finite input answered by exactly 0 is taken as the sign of an overflow that
            // was caught. Only positive peaks are counted, which is enough to show that the case
            // occurred.
            overflowed += std::isfinite(x0[i]) && w0 == 0.0 && x0[i] > 1e300;
            ASSERT_TRUE(same(y0[i], w0)) << "block " << b << " sample " << i << ": " << y0[i] << " vs " << w0;
            ASSERT_TRUE(same(y1[i], w1)) << "block " << b << " sample " << i << ": " << y1[i] << " vs " << w1;
        }
    }
    // Guards against a signal that never exercises recovery. The run holds two bursts, and their
    // NaN and infinite samples affect 128 sample positions.
    EXPECT_GT(nonFinite, 100);
    EXPECT_GT(overflowed, 0);
    // The silences ended in exact zeros, as process leaves them.
    EXPECT_EQ(block.process(0, 0.0), 0.0);
    // The run ends at t = 36500, 12500 samples into the second silence, which leaves time for the
    // states to reach the flush.
    EXPECT_EQ(block.process(1, 0.0), 0.0);
}

TEST(KeyFilterChainTest, ValueChangesKeepStatesStructureChangesClearThem) {
    KeyFilterConfig notchOnly = allOff();
    notchOnly.keyNotchOn = true;
    KeyFilterConfig focusOnly = allOff();
    focusOnly.keyFocusOn = true;
    struct Case {
        const char* what;
        KeyFilterConfig base;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        void (*change)(KeyFilterConfig&);
        bool clears;
    };
    const Case cases[] = {
        {"keyHpHz", KeyFilterConfig{}, [](KeyFilterConfig& c) { c.keyHpHz = 80.0; }, false},
        {"keyHpSlope", KeyFilterConfig{}, [](KeyFilterConfig& c) { c.keyHpSlope = kSlope24dB; }, true},
        {"keyLpOn", KeyFilterConfig{}, [](KeyFilterConfig& c) { c.keyLpOn = true; }, true},
        {"keyNotchOn off", notchOnly, [](KeyFilterConfig& c) { c.keyNotchOn = false; }, true},
        {"notch values", notchOnly,
         [](KeyFilterConfig& c) {
             c.notchDepthDb = 12.0;
             c.notchHz = 300.0;
             c.notchQ = 2.0;
         },
         false},
        {"focusSlope with Focus on", focusOnly, [](KeyFilterConfig& c) { c.focusSlope = kFocus48dB; }, true},
        {"focusSlope with Focus off", KeyFilterConfig{}, [](KeyFilterConfig& c) { c.focusSlope = kFocus48dB; },
         false},
        {"focusSlope turning Focus on", KeyFilterConfig{},
         [](KeyFilterConfig& c) {
             c.keyFocusOn = true;
             c.focusSlope = kFocus48dB;
         },
         true},
        {"nothing", KeyFilterConfig{}, [](KeyFilterConfig&) {}, false},
    };
    for (const auto& k : cases) {
        // Both chains get the same config and input. Only a is reconfigured, so before shows what
        // the untouched states would have produced.
        KeyFilterChain a, before;
        a.configure(k.base);
        before.configure(k.base);
        for (int n = 0; n < 500; ++n) {
            const double x = std::sin(0.02 * n);
            a.process(0, x);
            before.process(0, x);
        }
        KeyFilterConfig changed = k.base;
        k.change(changed);
        a.configure(changed);
        // Single-section bases: with zero input the output is that section's stored state.
        const double y = a.process(0, 0.0).output;
        const double kept = before.process(0, 0.0).output;
        // Without a non-zero reference, cleared and kept states would look alike and the
        // comparison would prove nothing.
        ASSERT_NE(kept, 0.0);
        // The focus base, which has four sections, appears only in a case that clears, where zero
        // is expected however many sections there are.
        if (k.clears) {
            EXPECT_EQ(y, 0.0) << k.what;
        } else {
            EXPECT_EQ(y, kept) << k.what;
        }
    }

    // A new value does take effect.
    KeyFilterChain chain;
    KeyFilterConfig c;
    c.keyHpHz = 500.0;
    chain.configure(c);
    EXPECT_NEAR(cascadeGain(chain.sections(), chain.sectionCount(), 500.0, 48000.0), std::sqrt(0.5), 1e-9);
    EXPECT_EQ(chain.config().keyHpHz, 500.0);
}

TEST(MonitorFocusFilterTest, AssignClampsTheCount) {
    BiquadSection s[10];
    // More sections than the filter's limit of 8, all valid, so only the count is out of range.
    for (auto& x : s) x = designHighPass(100.0, 0.7, 48000.0);
    MonitorFocusFilter m;
    EXPECT_EQ(m.sectionCount(), 0);
    // With no sections assigned the filter passes its input through.
    EXPECT_EQ(m.process(0, 0.75), 0.75);
    m.assign(s, 10);
    EXPECT_EQ(m.sectionCount(), 8);
    m.assign(s, -2);
    EXPECT_EQ(m.sectionCount(), 0);
    // A null pointer with a positive count must be treated as an empty list and not be read. It
    // leaves a pass-through filter, as the last check shows.
    m.assign(nullptr, 4);
    EXPECT_EQ(m.sectionCount(), 0);
    EXPECT_EQ(m.process(1, 0.5), 0.5);
}

TEST(KeyFilterChainTest, StereoProcessingMatchesTwoSingleChannelCalls) {
    KeyFilterConfig c;
    c.keyHpSlope = kSlope24dB;
    c.keyLpOn = true;
    c.keyBandOn = true;
    c.keyFocusOn = true;
    c.focusSlope = kFocus48dB;
    c.keyNotchOn = true;
    KeyFilterChain pair, single;
    pair.setSampleRate(44100.0);
    single.setSampleRate(44100.0);
    pair.configure(c);
    single.configure(c);
    uint32_t seed = 12345;
    auto noise = [&seed] {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the fixed seed gives the same
        // sequence on every platform.
        seed = seed * 1664525u + 1013904223u;
        // Dropping the low 8 bits leaves 24, and dividing by 2^24 gives a value in [0, 1). The
        // shift centres it on zero, in [-0.5, 0.5).
        return static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    };
    for (int n = 0; n < 5000; ++n) {
        double x0 = noise(), x1 = noise();
        if (n == 1000) x0 = std::numeric_limits<double>::quiet_NaN();  // one channel recovers alone
        // The other channel fails at a different time, so recovery is tested in both directions
        // while its partner is still running.
        if (n == 3000) x1 = std::numeric_limits<double>::infinity();
        KeyFilterOutput a0, a1;
        pair.processStereo(x0, x1, a0, a1);
        const KeyFilterOutput b0 = single.process(0, x0);
        const KeyFilterOutput b1 = single.process(1, x1);
        // Exact equality also covers the samples after each bad one, so the stereo form has to
        // clear and keep the same states as two separate calls.
        ASSERT_EQ(a0.output, b0.output) << n;
        ASSERT_EQ(a0.tap, b0.tap) << n;
        ASSERT_EQ(a1.output, b1.output) << n;
        ASSERT_EQ(a1.tap, b1.tap) << n;
    }
}

TEST(KeyFilterChainTest, AdoptingADesignBehavesLikeConfiguringIt) {
    KeyFilterChain source, adopted, configured;
    for (KeyFilterChain* c : {&source, &adopted, &configured}) c->setSampleRate(48000.0);
    // The first step stays at the defaults, and the later ones change values and then structure.
    KeyFilterConfig steps[3];
    steps[1].keyHpHz = 80.0;  // values only: states kept
    steps[2] = steps[1];
    steps[2].keyFocusOn = true;  // structure: states cleared
    steps[2].focusSlope = kFocus48dB;
    double x = 0.3;
    for (const KeyFilterConfig& c : steps) {
        // source is only ever configured and never runs a sample, so the states of adopted have to
        // be its own and cannot come from source.
        source.configure(c);
        adopted.adoptDesign(source);
        configured.configure(c);
        ASSERT_EQ(adopted.sectionCount(), configured.sectionCount());
        ASSERT_EQ(adopted.tapIndex(), configured.tapIndex());
        for (int n = 0; n < 300; ++n) {
            // A decaying signal of alternating sign that settles near 0.01 / 1.97, about 0.005. It
            // is not restarted between steps, so the states are non-zero when the next design
            // arrives and keeping or clearing them makes a difference.
            x = -x * 0.97 + 0.01;
            const KeyFilterOutput a = adopted.process(0, x);
            const KeyFilterOutput b = configured.process(0, x);
            ASSERT_EQ(a.output, b.output) << n;
            ASSERT_EQ(a.tap, b.tap) << n;
        }
    }
}
