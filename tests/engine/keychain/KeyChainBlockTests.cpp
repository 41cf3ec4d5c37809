// The key chain's block form reorders its ticks for speed; it must give the
// bits of the plain per-sample cascade (each channel on its own, tickFlush's
// operations in order, a non-finite output zeroing that channel's output, tap
// and states) with tiny states flushed once at the end of each block, and the
// work riding along (a release, the reject band, a lone section's detector)
// must give what it gives on its own; float inputs, read as they are, the
// bits of the same values as doubles. Every
// chain structure the config can produce, odd block sizes, and samples that
// are non-finite, huge or tiny; on every form of the wavefront this CPU runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/keychain/KeyChainWavefront.h"
#include "engine/keychain/KeyFilterChain.h"
#include "engine/keychain/KeyFilterConfig.h"
#include "engine/keychain/ReleaseAhead.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = KeyFilterConfig::kMaxSections;

struct Reference {
    BiquadState st[2][kMax];
};

// One block of the plain cascade, one channel at a time.
void referenceBlock(const KeyFilterChain& chain, Reference& r, const double* const x[2], double* const out[2],
                    double* const tap[2], int32_t n) {
    const BiquadSection* sec = chain.sections();
    const int32_t count = chain.sectionCount(), tapAt = chain.tapIndex();
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < n; ++i) {
            double v = x[c][i], t = v;
            for (int32_t k = 0; k < count; ++k) {
                if (k == tapAt) t = v;
                BiquadState& st = r.st[c][k];
                const double y = sec[k].b0 * v + st.s1;
                st.s1 = sec[k].b1 * v - sec[k].a1 * y + st.s2;
                st.s2 = sec[k].b2 * v - sec[k].a2 * y;
                v = y;
            }
            if (tapAt == count) t = v;
            if (!std::isfinite(v)) {
                v = t = 0.0;
                for (int32_t k = 0; k < count; ++k) r.st[c][k] = BiquadState{};
            }
            out[c][i] = v;
            tap[c][i] = t;
        }
        for (int32_t k = 0; k < count; ++k) {
            BiquadState& st = r.st[c][k];
            if (std::fabs(st.s1) < 1e-30 && std::fabs(st.s2) < 1e-30) st = BiquadState{};
        }
    }
}

// Every structure: high-pass and low-pass off, 12 or 24 dB/oct, the band,
// Focus off, 24 or 48 dB/oct, the notch.
std::vector<KeyFilterConfig> everyStructure() {
    std::vector<KeyFilterConfig> all;
    for (int hp = 0; hp < 3; ++hp)
        for (int lp = 0; lp < 3; ++lp)
            for (int band = 0; band < 2; ++band)
                for (int focus = 0; focus < 3; ++focus)
                    for (int notch = 0; notch < 2; ++notch) {
                        KeyFilterConfig c;
                        c.keyHpOn = hp > 0;
                        c.keyHpHz = 80.0;
                        c.keyHpSlope = hp == 2 ? kSlope24dB : kSlope12dB;
                        c.keyLpOn = lp > 0;
                        c.keyLpHz = 9000.0;
                        c.keyLpSlope = lp == 2 ? kSlope24dB : kSlope12dB;
                        c.keyBandOn = band > 0;
                        c.keyBandHz = 1200.0;
                        c.keyBandQ = 4.0;
                        c.keyFocusOn = focus > 0;
                        c.focusHz = 900.0;
                        c.focusWidthOct = 1.0;
                        c.focusSlope = focus == 2 ? kFocus48dB : kFocus24dB;
                        c.keyNotchOn = notch > 0;
                        c.notchHz = 3000.0;
                        c.notchQ = 2.0;
                        c.notchDepthDb = -30.0;
                        all.push_back(c);
                    }
    return all;
}

enum class Lane { kNone, kLeft, kRight, kBoth };

// A block: its size, then what goes in (noise unless said otherwise).
struct BlockCase {
    int32_t size;
    double scale;   // of the noise: 0 for silence, 1e300 to overflow, 1e-33 for the flush
    double special; // put at `where` in `lane`
    int where;      // 0 first, 1 middle, 2 last sample
    Lane lane;
};

const std::vector<BlockCase>& blockCases() {
    static const std::vector<BlockCase> cases{
        {64, 1.0, 0.0, 0, Lane::kNone},   {63, 1.0, 0.0, 0, Lane::kNone},  {13, 1.0, 0.0, 0, Lane::kNone},
        {0, 1.0, 0.0, 0, Lane::kNone},    {1, 1.0, 0.0, 0, Lane::kNone},   {2, 1.0, 0.0, 0, Lane::kNone},
        {64, 1.0, kNaN, 0, Lane::kLeft},  {64, 1.0, kInf, 1, Lane::kRight}, {64, 1.0, -kInf, 2, Lane::kBoth},
        {13, 1.0, kNaN, 1, Lane::kBoth},  {63, 1.0, kNaN, 2, Lane::kLeft},  {1, 1.0, kInf, 0, Lane::kRight},
        {2, 1.0, kNaN, 2, Lane::kBoth},   {64, 1.0, 1e300, 1, Lane::kLeft}, {64, 1e300, 0.0, 0, Lane::kNone},
        {64, 1.0, -1e308, 2, Lane::kBoth}, {64, 1.0, 0.0, 0, Lane::kNone},  {64, 0.0, 0.0, 0, Lane::kNone},
        {64, 1e-33, 0.0, 0, Lane::kNone}, {13, 1e-33, 0.0, 0, Lane::kNone}, {64, 0.0, 0.0, 0, Lane::kNone},
        {64, 1.0, 0.0, 0, Lane::kNone},   {64, 0.0, 0.0, 0, Lane::kNone},   {64, 0.0, 0.0, 0, Lane::kNone},
    };
    return cases;
}

bool sameBits(const double* a, const double* b, int32_t n) {
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

void checkEveryStructure(const char* form) {
    uint32_t seed = 777;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    };
    for (const KeyFilterConfig& config : everyStructure()) {
        KeyFilterChain chain;
        chain.setSampleRate(44100.0);
        chain.configure(config);
        Reference ref{};
        // The reject band-pass riding along on the taps, and its plain twin.
        StereoBiquad band, plainBand;
        band.setSection(designBandPass(1500.0, 2.0, 44100.0));
        plainBand.setSection(band.section());
        const std::string where = std::string(form) + ": " + std::to_string(chain.sectionCount()) +
                                  " sections, tap " + std::to_string(chain.tapIndex());
        // The detector riding along, and its twin fed the plain cascade's
        // magnitudes; short enough to rebuild and wrap inside blocks.
        SlidingMaxWindow window, twin;
        for (SlidingMaxWindow* w : {&window, &twin}) {
            w->setCapacity(40);
            w->setLength(23);
        }
        int32_t detectedPushes = 0;
        int32_t blockNo = 0;
        // Twice round, so every case also starts from the states the others left.
        for (int round = 0; round < 2; ++round) {
            for (const BlockCase& b : blockCases()) {
                double x[2][64], out[2][64], tap[2][64], rOut[2][64], rTap[2][64];
                for (int32_t i = 0; i < b.size; ++i) {
                    x[0][i] = b.scale * noise();
                    x[1][i] = b.scale * noise();
                }
                if (b.lane != Lane::kNone && b.size > 0) {
                    const int32_t at = b.where == 0 ? 0 : b.where == 1 ? b.size / 2 : b.size - 1;
                    if (b.lane != Lane::kRight) x[0][at] = b.special;
                    if (b.lane != Lane::kLeft) x[1][at] = b.special;
                }
                // In the second round every other block goes in as floats (the
                // reference takes the same values), half of them without taps.
                const bool fromFloats = round == 1 && blockNo % 2 == 0;
                const bool withTaps = !fromFloats || blockNo % 4 == 0;
                float xf[2][64];
                if (fromFloats) {
                    for (int32_t c = 0; c < 2; ++c)
                        for (int32_t i = 0; i < b.size; ++i) x[c][i] = xf[c][i] = static_cast<float>(x[c][i]);
                }
                const double* xs[2] = {x[0], x[1]};
                double* rOuts[2] = {rOut[0], rOut[1]};
                double* rTaps[2] = {rTap[0], rTap[1]};
                referenceBlock(chain, ref, xs, rOuts, rTaps, b.size);
                // A release rides along on every other block: the lanes head
                // elsewhere, from above -96 dB and from below it.
                const bool withRelease = blockNo % 2 == 1;
                double walk[2][64], rWalk[2][64];
                ReleaseAhead release{{-0.5 - 3.0 * round, -120.0}, {-60.0, -96.0}, 0.9995, {walk[0], walk[1]}};
                ReleaseAhead plain = release;
                plain.db[0] = rWalk[0];
                plain.db[1] = rWalk[1];
                plain.run(b.size);
                const bool withBand = blockNo % 3 != 0;
                double banded[2][64], rBanded[2][64];
                if (withBand) plainBand.processStereoBlock(rTap[0], rTap[1], rBanded[0], rBanded[1], b.size);
                const bool withDetector = blockNo % 4 != 2;
                double magnitude[64], level[64], rMagnitude[64], rLevel[64];
                SlidingMaxWindow::SteadyRun run = window.steadyRun(b.size);
                const KeyWaveDetector detector{&run, magnitude, level};
                const KeyWaveRiders riders{withRelease ? &release : nullptr, withBand ? &band : nullptr, banded[0],
                                           banded[1], withDetector ? &detector : nullptr};
                const bool detected =
                    fromFloats ? chain.processStereoBlock(xf[0], xf[1], out[0], out[1], withTaps ? tap[0] : nullptr,
                                                          withTaps ? tap[1] : nullptr, b.size, riders)
                               : chain.processStereoBlock(x[0], x[1], out[0], out[1], tap[0], tap[1], b.size, riders);
                if (!withDetector || chain.sectionCount() != 1) {
                    ASSERT_FALSE(detected) << where << ", block " << blockNo;
                }
                for (int32_t i = 0; i < b.size; ++i) rMagnitude[i] = std::max(std::fabs(rOut[0][i]), std::fabs(rOut[1][i]));
                twin.pushBlock(rMagnitude, rLevel, b.size);
                if (detected) {
                    ASSERT_TRUE(sameBits(magnitude, rMagnitude, b.size)) << where << ", detector, block " << blockNo;
                    window.endSteadyRun(run.count, run.newer);
                    window.pushBlock(magnitude + run.count, level + run.count, b.size - run.count);
                    detectedPushes += run.count;
                } else {
                    // What the caller does then: the window has not moved.
                    window.pushBlock(rMagnitude, level, b.size);
                }
                ASSERT_TRUE(sameBits(level, rLevel, b.size)) << where << ", detector, block " << blockNo;
                if (withBand) {
                    for (int32_t c = 0; c < 2; ++c) {
                        ASSERT_TRUE(sameBits(banded[c], rBanded[c], b.size)) << where << ", band, block " << blockNo;
                        ASSERT_EQ(std::memcmp(&band.state(c), &plainBand.state(c), sizeof(BiquadState)), 0)
                            << where << ", band, block " << blockNo;
                    }
                }
                for (int32_t c = 0; c < 2; ++c) {
                    if (withRelease) {
                        ASSERT_TRUE(sameBits(walk[c], rWalk[c], b.size)) << where << ", release, block " << blockNo;
                    }
                    ASSERT_TRUE(sameBits(out[c], rOut[c], b.size)) << where << ", block " << blockNo << ", channel " << c;
                    if (withTaps) {
                        ASSERT_TRUE(sameBits(tap[c], rTap[c], b.size)) << where << ", block " << blockNo << ", channel " << c;
                    }
                    ASSERT_EQ(std::memcmp(chain.states(c), ref.st[c], sizeof(BiquadState) * chain.sectionCount()), 0)
                        << where << ", block " << blockNo << ", channel " << c;
                }
                ++blockNo;
            }
        }
        if (chain.sectionCount() == 1) {
            EXPECT_GT(detectedPushes, 100) << where;
        }
    }
}

// A lone section's wave over floats with the detector's window and the
// trigger's riding along pushes as the plain windows do over the plain
// cascade's magnitudes: blocks of every length up to a chunk, rings short
// enough to wrap inside a block, windows steady from the start or due to
// rebuild, a release along or not; the trigger's window left out now and
// then, and refused by the form over doubles.
TEST(KeyChainBlockTest, WindowsRidingALoneSectionOverFloatsPushAsPlainOnes) {
    KeyFilterConfig config;  // the default high-pass alone
    config.keyHpOn = true;
    config.keyLpOn = config.keyBandOn = config.keyFocusOn = config.keyNotchOn = false;
    KeyFilterChain chain;
    chain.setSampleRate(48000.0);
    chain.configure(config);
    ASSERT_EQ(chain.sectionCount(), 1);
    Reference ref{};
    SlidingMaxWindow level, levelTwin, peak, peakTwin;
    for (SlidingMaxWindow* w : {&level, &levelTwin, &peak, &peakTwin}) w->setCapacity(40);
    level.setLength(23);
    levelTwin.setLength(23);
    peak.setLength(37);
    peakTwin.setLength(37);
    uint32_t seed = 99;
    auto noise = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<double>(seed >> 8) / 8388608.0 - 1.0);
    };
    int32_t levelPushes = 0, peakPushes = 0;
    constexpr int32_t kBlock = KeyFilterChain::kFloatBlock;
    for (int32_t b = 0; b < 300; ++b) {
        const int32_t n = 1 + (b * 37) % kBlock;
        float xf[2][kBlock];
        double x[2][kBlock], rOut[2][kBlock], rTap[2][kBlock], out[2][kBlock];
        for (int32_t i = 0; i < n; ++i) {
            // Louder and quieter stretches, so that the maxima move both ways.
            const float scale = b % 5 == 0 ? 0.01f : 1.0f;
            for (int32_t c = 0; c < 2; ++c) x[c][i] = xf[c][i] = scale * noise();
        }
        const double* xs[2] = {x[0], x[1]};
        double* rOuts[2] = {rOut[0], rOut[1]};
        double* rTaps[2] = {rTap[0], rTap[1]};
        referenceBlock(chain, ref, xs, rOuts, rTaps, n);
        double rMagnitude[kBlock], rLevel[kBlock], rPeak[kBlock];
        for (int32_t i = 0; i < n; ++i) rMagnitude[i] = std::max(std::fabs(rOut[0][i]), std::fabs(rOut[1][i]));
        levelTwin.pushBlock(rMagnitude, rLevel, n);
        peakTwin.pushBlock(rMagnitude, rPeak, n);

        const bool withPeak = b % 4 != 3, withRelease = b % 2 == 1;
        double walk[kBlock], rWalk[kBlock];
        ReleaseAhead release{{-3.0, -3.0}, {-96.0, -96.0}, 0.999, {walk, walk}};
        ReleaseAhead plain = release;
        plain.db[0] = plain.db[1] = rWalk;
        plain.run(n);
        double magnitude[kBlock], got[kBlock], gotPeak[kBlock];
        SlidingMaxWindow::SteadyRun levelRun = level.steadyRun(n), peakRun = peak.steadyRun(n);
        const KeyWaveDetector detector{&levelRun, magnitude, got, withPeak ? &peakRun : nullptr, gotPeak};
        const KeyWaveRiders riders{withRelease ? &release : nullptr, nullptr, nullptr, nullptr, &detector};
        // Now and then the same values as doubles: that form leaves the trigger's window out.
        const bool asDoubles = b % 7 == 6;
        ASSERT_TRUE(asDoubles ? chain.processStereoBlock(x[0], x[1], out[0], out[1], rTap[0], rTap[1], n, riders)
                              : chain.processStereoBlock(xf[0], xf[1], out[0], out[1], nullptr, nullptr, n, riders))
            << b;
        if (asDoubles && withPeak) {
            ASSERT_EQ(peakRun.count, 0) << b;
        }
        for (int32_t c = 0; c < 2; ++c) {
            ASSERT_TRUE(sameBits(out[c], rOut[c], n)) << "block " << b << ", channel " << c;
            ASSERT_EQ(std::memcmp(chain.states(c), ref.st[c], sizeof(BiquadState)), 0) << "block " << b;
        }
        ASSERT_TRUE(sameBits(magnitude, rMagnitude, n)) << "block " << b;
        if (withRelease) {
            ASSERT_TRUE(sameBits(walk, rWalk, n)) << "release, block " << b;
        }
        level.endSteadyRun(levelRun.count, levelRun.newer);
        level.pushBlock(magnitude + levelRun.count, got + levelRun.count, n - levelRun.count);
        const int32_t pushed = withPeak ? peakRun.count : 0;
        peak.endSteadyRun(pushed, peakRun.newer);
        peak.pushBlock(magnitude + pushed, gotPeak + pushed, n - pushed);
        ASSERT_TRUE(sameBits(got, rLevel, n)) << "detector's window, block " << b;
        ASSERT_TRUE(sameBits(gotPeak, rPeak, n)) << "trigger's window, block " << b;
        levelPushes += levelRun.count;
        peakPushes += pushed;
    }
    EXPECT_GT(levelPushes, 1500);
    EXPECT_GT(peakPushes, 1500);
}

TEST(KeyChainBlockTest, BlocksGiveThePlainCascadesBits) {
    checkEveryStructure("fastest form");
#if defined(KVX_KEY_WAVEFRONT)
    kvx::KeyWaveFn& active = kvx::keyWaveActive();
    const kvx::KeyWaveFn best = active;
    if (best != kvx::keyWaveSse2) {
        active = kvx::keyWaveSse2;
        checkEveryStructure("baseline");
        active = best;
    }
#endif
}

}  // namespace
