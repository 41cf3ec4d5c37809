// The unlinked gate asking its reject windows only where it reads their
// decisions (detectBlock leaving the reference magnitudes, gateChunk asking
// RejectOnDemand) against the reject windows pushed at every sample and the
// flags handed over: the same gains, states and gate counters, over settings
// where rejections keep a shut gate shut and a holding one holding, with a
// handover from linked, a stretch of every-sample pushes between on-demand
// ones, and non-finite keys and references.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/GateEngine.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kMax = KeyChunk::kLength;

struct Case {
    std::string name;
    double holdMs;
    double thresholdDb;
    double hysteresisDb;
    double marginDb;
};

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RejectOnDemandTest, GateEqualsTheFlagsOfEverySample) {
    const Case cases[] = {
        {"hold", 20.0, -12.0, 6.0, 3.0},
        {"no hold", 0.0, -12.0, 6.0, 3.0},
        {"short hold, no hysteresis", 2.0, -9.0, 0.0, -2.0},
        {"wide hysteresis", 5.0, -6.0, 12.0, 6.0},
    };
    const int32_t sizes[] = {128, 1, 37, 64, 5, 100, 0, 127, 48};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        GateEngine eager, lazy;
        GateSettings s;
        s.keyHpHz = 2000.0;  // a 48-sample window
        s.bleedRejectOn = true;
        s.rejectSource = kRejectBand;
        s.holdMs = k.holdMs;
        s.thresholdDb = k.thresholdDb;
        s.hysteresisDb = k.hysteresisDb;
        s.rejectMarginDb = k.marginDb;
        s.stereoLink = false;
        for (GateEngine* e : {&eager, &lazy}) {
            e->prepare(kRate, 1024);
            e->applySettings(s, true);
        }
        ASSERT_EQ(eager.windowLength(), 48);

        BlockSetup b;
        b.mono = false;
        b.bleed = BleedMode::kBand;
        b.keyStereo = true;
        const double* const noAhead[2] = {nullptr, nullptr};
        double key0[kMax], key1[kMax], tap0[kMax], tap1[kMax];
        double lv[2][kMax], level[kMax], ref[2][kMax];
        bool allowed[2][kMax];
        double gains[2][2][kMax];
        int32_t states[2][2][kMax];
        int64_t t = 0;
        int32_t rejectedShut = 0, rejectedHolding = 0;
        for (int32_t c = 0; c < 900; ++c) {
            // Linked first; handed over; on demand, then every sample for a while, then on demand again.
            b.linked = c < 100;
            if (c == 100) {
                eager.handOverToUnlinked();
                lazy.handOverToUnlinked();
            }
            const bool onDemand = !b.linked && (c < 400 || c >= 500);
            const int32_t n = sizes[c % std::size(sizes)];
            for (int32_t i = 0; i < n; ++i, ++t) {
                const double x = static_cast<double>(t);
                // The key swells through the thresholds against a band tone whose
                // level steps every 37 samples: rejections come and go within a window.
                const double swell = 0.5 + 0.5 * std::sin(0.0009 * x);
                const double step = 0.1 + 0.9 * static_cast<double>((t / 37) * 2654435761LL % 1000) / 1000.0;
                key0[i] = swell * std::sin(0.01 * x);
                key1[i] = swell * std::cos(0.013 * x) * (0.6 + 0.4 * std::sin(0.0004 * x));
                tap0[i] = 1.2 * step * std::sin(0.033 * x) + 0.1 * key0[i];
                tap1[i] = 1.2 * step * std::cos(0.031 * x);
                if (t % 211 == 0) key0[i] = nan;
                if (t % 307 == 0) tap0[i] = inf;
                if (t % 503 == 0) tap1[i] = nan;
            }

            const double* const levels[2] = {lv[0], lv[1]};
            const bool* const flags[2] = {allowed[0], allowed[1]};
            const double* const reference[2] = {ref[0], ref[1]};
            eager.detectBlock(b, 0, n, key0, key1, tap0, tap1, lv[0], lv[1], level, allowed[0], allowed[1]);
            const bool openA = eager.gateChunk(b, n, levels, flags, noAhead, gains[0], states[0]);

            double lvB[2][kMax], levelB[kMax];
            bool allowedB[2][kMax];
            const double* const levelsB[2] = {lvB[0], lvB[1]};
            const bool* const flagsB[2] = {allowedB[0], allowedB[1]};
            lazy.detectBlock(b, 0, n, key0, key1, tap0, tap1, lvB[0], lvB[1], levelB, allowedB[0], allowedB[1],
                             nullptr, nullptr, onDemand ? ref[0] : nullptr, onDemand ? ref[1] : nullptr);
            const bool openB =
                lazy.gateChunk(b, n, levelsB, flagsB, noAhead, gains[1], states[1], onDemand ? reference : nullptr);

            ASSERT_EQ(openA, openB) << "chunk " << c;
            const int32_t gated = b.linked ? 1 : 2;
            for (int32_t ch = 0; ch < gated; ++ch) {
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_TRUE(same(lv[ch][i], lvB[ch][i])) << "chunk " << c << " channel " << ch << " sample " << i;
                    ASSERT_EQ(states[0][ch][i], states[1][ch][i]) << "chunk " << c << " channel " << ch << " sample " << i;
                    ASSERT_TRUE(same(gains[0][ch][i], gains[1][ch][i]))
                        << "chunk " << c << " channel " << ch << " sample " << i;
                }
                ASSERT_EQ(eager.gateMachine(ch).state, lazy.gateMachine(ch).state) << "chunk " << c;
                ASSERT_EQ(eager.gateMachine(ch).holdCounter, lazy.gateMachine(ch).holdCounter) << "chunk " << c;
            }
            // Count the rejections the gate read: shut at the open threshold, or
            // holding at the close threshold, and not allowed.
            if (!b.linked) {
                for (int32_t ch = 0; ch < 2; ++ch) {
                    const GateStateMachine& g = eager.gateMachine(ch);
                    for (int32_t i = 1; i < n; ++i) {
                        const int32_t was = states[0][ch][i - 1];
                        if (allowed[ch][i]) continue;
                        if ((was == kStateClosed || was == kStateReleased) && lv[ch][i] >= g.openThreshold)
                            ++rejectedShut;
                        if (was == kStateHold && lv[ch][i] >= g.closeThreshold) ++rejectedHolding;
                    }
                }
            }
        }
        EXPECT_GT(rejectedShut, 100);
        if (k.holdMs > 0.0) {
            EXPECT_GT(rejectedHolding, 10);
        }
    }
}

}  // namespace
