// The detection stage in its block form (detectBlock) against the per-sample
// steps it replaces (bleedReference and detectKey): the same bits for every
// link, key and reference layout, over chunks of many sizes, a change of the
// window length and margin on the way, and windows out of step after a handover.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/dsp/DspMath.h"
#include "engine/GateEngine.h"

namespace {

constexpr double kRate = 48000.0;

struct Layout {
    std::string name;
    bool linked;
    BleedMode bleed;
    bool keyStereo;
    bool sideStereo;
    // Unlinked with bleed reject, then linked without it, handed over to
    // unlinked without it, then with it again: the second channel's windows
    // cleared with old values in their rings, every window pushed from a
    // different start.
    bool handover = false;
};

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

GateSettings settingsFor(const Layout& l) {
    GateSettings s;
    s.keyHpOn = true;
    s.keyLpOn = true;
    s.keyLpHz = 2000.0;
    s.stereoLink = l.linked;
    s.bleedRejectOn = l.bleed != BleedMode::kOff;
    s.rejectSource = l.bleed == BleedMode::kSidechain ? kRejectSidechain : kRejectBand;
    s.rejectMarginDb = 3.0;
    return s;
}

TEST(DetectBlockTest, EqualsThePerSampleStepsForEveryLayout) {
    const Layout layouts[] = {
        {"unlinked band", false, BleedMode::kBand, true, false},
        {"unlinked band, mono key", false, BleedMode::kBand, false, false},
        {"linked band", true, BleedMode::kBand, true, false},
        {"mono band", true, BleedMode::kBand, false, false},
        {"unlinked sidechain", false, BleedMode::kSidechain, true, true},
        {"linked sidechain", true, BleedMode::kSidechain, true, true},
        {"linked mono sidechain", true, BleedMode::kSidechain, true, false},
        {"unlinked no bleed", false, BleedMode::kOff, true, false},
        {"linked no bleed", true, BleedMode::kOff, true, false},
        {"unlinked band after linked", false, BleedMode::kBand, true, false, true},
        {"unlinked no bleed after linked", false, BleedMode::kOff, true, false, true},
    };
    const int32_t sizes[] = {64, 1, 37, 0, 63, 200, 5};
    constexpr int32_t kMax = 200;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        GateEngine block, plain;
        GateSettings s = settingsFor(l);
        for (GateEngine* e : {&block, &plain}) {
            e->prepare(kRate, 1024);
            e->applySettings(s, true);
        }

        std::vector<float> side0(kMax), side1(kMax);
        BlockSetup b;
        b.linked = l.linked;
        b.mono = false;
        b.bleed = l.bleed;
        b.keyStereo = l.keyStereo;
        b.sideStereo = l.sideStereo;
        b.side0 = l.bleed == BleedMode::kSidechain ? side0.data() : nullptr;
        b.side1 = l.bleed == BleedMode::kSidechain ? (l.sideStereo ? side1.data() : side0.data()) : nullptr;

        double key0[kMax], key1[kMax], tap0[kMax], tap1[kMax];
        double lv0[kMax], lv1[kMax], lv[kMax];
        bool a0[kMax], a1[kMax];
        int64_t t = 0;
        int32_t allowedCount = 0, rejectedCount = 0;
        for (int32_t c = 0; c < 1500; ++c) {
            if (c == 700) {
                // A shorter window (a period of 2 kHz) and another margin from here on.
                s.keyLpHz = 8000.0;
                s.keyHpHz = 2000.0;
                s.rejectMarginDb = -2.0;
                block.applySettings(s, false);
                plain.applySettings(s, false);
                ASSERT_EQ(block.windowLength(), 48);
            }
            if (l.handover) {
                b.linked = c >= 800 && c < 950;
                b.bleed = (c >= 800 && c < 1100) ? BleedMode::kOff : l.bleed;
                if (c == 950) {
                    block.handOverToUnlinked();
                    plain.handOverToUnlinked();
                }
            }
            const int32_t n = sizes[c % std::size(sizes)];
            for (int32_t i = 0; i < n; ++i, ++t) {
                const double x = static_cast<double>(t);
                // The key swells and fades against a steady band tone, so both decisions occur.
                const double swell = 0.5 + 0.5 * std::sin(0.0007 * x);
                key0[i] = swell * std::sin(0.01 * x);
                key1[i] = l.keyStereo ? swell * std::cos(0.013 * x) : key0[i];
                tap0[i] = 0.4 * std::sin(0.033 * x) + 0.1 * key0[i];
                tap1[i] = l.keyStereo ? 0.4 * std::cos(0.031 * x) : tap0[i];
                if (l.handover) {
                    // A key whose level steps against clicks in the band, whose
                    // ringing the reject windows' maxima follow down: a window that
                    // kept a value past its length shows in the decisions.
                    key0[i] = (t / 53 % 2 ? 0.35 : 0.15) * (t % 2 ? 1.0 : -1.0);
                    key1[i] = (t / 41 % 2 ? 0.3 : 0.12) * (t % 3 ? 1.0 : -1.0);
                    tap0[i] = t % 97 == 0 ? 60.0 : 0.0;
                    tap1[i] = t % 89 == 0 ? 60.0 : 0.0;
                }
                side0[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(0.02 * x));
                side1[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::cos(0.017 * x));
                if (t % 211 == 0) key0[i] = nan;
                if (t % 307 == 0) tap0[i] = inf;
                if (t % 401 == 0) side0[static_cast<size_t>(i)] = -std::numeric_limits<float>::infinity();
                if (l.keyStereo && t % 503 == 0) tap1[i] = nan;
            }

            block.detectBlock(b, 0, n, key0, key1, tap0, tap1, lv0, lv1, lv, a0, a1);
            for (int32_t i = 0; i < n; ++i) {
                StereoPair ref;
                if (b.bleed != BleedMode::kOff) {
                    const double s0 = b.side0 ? static_cast<double>(b.side0[i]) : 0.0;
                    const double s1 = b.side1 ? static_cast<double>(b.side1[i]) : s0;
                    ref = plain.bleedReference(b.bleed, tap0[i], tap1[i], l.keyStereo, s0, s1, l.sideStereo);
                }
                const DetectResult d =
                    plain.detectKey(kvx::magnitudeOrZero(key0[i]), kvx::magnitudeOrZero(key1[i]), ref.left,
                                    ref.right, b.linked, b.bleed != BleedMode::kOff);
                const double p0 = plain.detectorLevel(0), p1 = plain.detectorLevel(1);
                ASSERT_TRUE(same(lv0[i], p0)) << "chunk " << c << " sample " << i << ": " << lv0[i] << " vs " << p0;
                ASSERT_TRUE(same(lv1[i], p1)) << "chunk " << c << " sample " << i << ": " << lv1[i] << " vs " << p1;
                ASSERT_TRUE(same(lv[i], std::max(p0, p1))) << "chunk " << c << " sample " << i;
                ASSERT_EQ(a0[i], d.allowed0) << "chunk " << c << " sample " << i;
                ASSERT_EQ(a1[i], d.allowed1) << "chunk " << c << " sample " << i;
                allowedCount += d.allowed0 + d.allowed1;
                rejectedCount += !d.allowed0 + !d.allowed1;
            }
            ASSERT_TRUE(same(block.detectorLevel(0), plain.detectorLevel(0))) << "chunk " << c;
            ASSERT_TRUE(same(block.detectorLevel(1), plain.detectorLevel(1))) << "chunk " << c;
        }
        EXPECT_GT(allowedCount, 0);
        if (l.bleed != BleedMode::kOff) {
            EXPECT_GT(rejectedCount, 0);
        }
    }
}

}  // namespace
