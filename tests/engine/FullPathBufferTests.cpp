// The full path's buffers held only while a configuration needs them: which
// settings hold which, a switch while audio runs that sounds exactly like an
// engine holding everything (spares taken on the audio thread, nothing
// allocated there), the silent wait when no spare is there, and engines taking
// spares on their own threads while the keeper makes new ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "engine/multiband/AlignmentConfig.h"
#include "engine/GateEngine.h"
#include "engine/multiband/SpareBuffers.h"
#include "tests/support/AllocCounter.h"
#include "tests/support/EngineHarness.h"

using kvxtest::SettingsChange;
using kvxtest::StereoBuffer;

namespace {

constexpr double kRate = 48000.0;
constexpr int32_t kBlock = 512;
const int32_t kCapacity = alignmentRingCapacity(kRate, kBlock);

GateSettings linearPhase(int32_t bands = 2, GateSettings s = {}) {
    s.multiband = true;
    s.crossoverPhase = kPhaseLinear;
    s.bands = bands;
    return s;
}

GateSettings receiver(GateSettings s = {}) {
    s.linkGroup = 1;
    s.linkRole = kRoleReceive;
    return s;
}

GateSettings transparent(GateSettings s = {}) {
    s.rangeDb = 0.0;
    return s;
}

// Noise bursts over a quiet floor, so the gate opens and closes.
StereoBuffer bursts(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    StereoBuffer b(n);
    for (size_t i = 0; i < n; ++i) {
        const float env = (i / 6000) % 2 ? 0.001f : 0.5f;
        b.left[i] = env * u(rng);
        b.right[i] = env * u(rng);
    }
    return b;
}

// As a processor runs it: each change before the block it falls in, and the
// heap allocations of the settings and process calls counted.
StereoBuffer play(GateEngine& e, const StereoBuffer& in, const std::vector<SettingsChange>& changes,
                  int64_t& allocations) {
    StereoBuffer out(in.size());
    MidiOutQueue queue;
    BlockResult result;
    size_t next = 0;
    for (size_t pos = 0; pos < in.size(); pos += kBlock) {
        const auto n = static_cast<int32_t>(std::min<size_t>(kBlock, in.size() - pos));
        const float* ins[2] = {in.left.data() + pos, in.right.data() + pos};
        float* outs[2] = {out.left.data() + pos, out.right.data() + pos};
        kvxtest::AllocCounter counter;
        while (next < changes.size() && changes[next].at <= pos) e.applySettings(changes[next++].settings, false);
        e.process(ins, outs, 2, nullptr, 0, n, queue, result);
        allocations += counter.count();
    }
    return out;
}

}  // namespace

TEST(FullPathBuffers, HeldOnlyForTheSettingsThatNeedThem) {
    struct Case {
        const char* name;
        GateSettings settings;
        bool rings, crossover;
    };
    GateSettings sendOnly = receiver();
    sendOnly.linkRole = kRoleSend;
    GateSettings zeroLatency = linearPhase(3);
    zeroLatency.crossoverPhase = kPhaseZeroLatency;
    GateSettings phaseAlone;
    phaseAlone.crossoverPhase = kPhaseLinear;
    const Case cases[] = {
        {"defaults", GateSettings{}, false, false},
        {"zero-latency multiband, 3 bands", zeroLatency, false, false},
        {"linear phase selected, multiband off", phaseAlone, false, false},
        {"send only", sendOnly, false, false},
        {"receiver", receiver(), true, false},
        {"linear phase", linearPhase(), true, true},
        {"receiver with linear phase, 3 bands", receiver(linearPhase(3)), true, true},
    };
    SpareBuffers spares;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GateEngine e(&spares);
        e.prepare(kRate, kBlock);
        EXPECT_FALSE(e.holdsRings());
        EXPECT_FALSE(e.holdsLinearPhase());
        ASSERT_TRUE(e.fitBuffers(transparent(c.settings)));
        EXPECT_EQ(e.holdsRings(), c.rings);
        EXPECT_EQ(e.holdsLinearPhase(), c.crossover);
        e.applySettings(transparent(c.settings), false);

        // Such an engine is heard with the whole latency of its settings.
        StereoBuffer impulse(static_cast<size_t>(e.latencySamples() + 3000));
        impulse.left[100] = impulse.right[100] = 1.0f;
        const auto r = kvxtest::render(e, impulse, kBlock);
        EXPECT_EQ(kvxtest::impulseOnset(r.out.left), static_cast<size_t>(100 + e.latencySamples()));

        // Settings that need less let the buffers go at the next fit, once in effect.
        e.reset();
        e.applySettings(GateSettings{}, false);
        ASSERT_TRUE(e.fitBuffers(GateSettings{}));
        EXPECT_FALSE(e.holdsRings());
        EXPECT_FALSE(e.holdsLinearPhase());
    }
    // An engine without spares holds them always.
    GateEngine always;
    EXPECT_TRUE(always.holdsRings());
    EXPECT_TRUE(always.holdsLinearPhase());
}

// Linear phase on, three bands, off, on again and a receiver added, each while
// audio runs: the output is the very same as from an engine that held its
// buffers all along, and nothing on the audio thread allocates.
TEST(FullPathBuffers, SwitchWhileAudioRunsSoundsLikeAnEngineHoldingEverything) {
    SpareBuffers spares;
    spares.addUser(kRate, kCapacity);
    GateEngine lazy(&spares);
    GateEngine always;
    for (GateEngine* e : {&lazy, &always}) {
        e->prepare(kRate, kBlock);
        e->fitBuffers(GateSettings{});
    }
    ASSERT_FALSE(lazy.holdsLinearPhase());
    const std::vector<SettingsChange> changes = {
        {4 * kBlock, linearPhase()},   {20 * kBlock, linearPhase(3)},           {36 * kBlock, GateSettings{}},
        {44 * kBlock, linearPhase(3)}, {60 * kBlock, receiver(linearPhase(3))}, {76 * kBlock, receiver()},
        {84 * kBlock, GateSettings{}},
    };
    const StereoBuffer in = bursts(96 * kBlock, 7);
    int64_t lazyAllocations = 0, alwaysAllocations = 0;
    const StereoBuffer a = play(lazy, in, changes, lazyAllocations);
    const StereoBuffer b = play(always, in, changes, alwaysAllocations);
    EXPECT_EQ(lazyAllocations, 0);
    EXPECT_TRUE(lazy.holdsLinearPhase());
    float heard = 0.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(a.left[i], b.left[i]) << "sample " << i;
        ASSERT_EQ(a.right[i], b.right[i]) << "sample " << i;
        heard = std::max(heard, std::fabs(a.left[i]));
    }
    EXPECT_GT(heard, 0.1f);
    spares.removeUser(kRate, kCapacity);
}

// With no spare to take, the output goes silent at the bottom of the fade and
// stays so until buffers come: from a spare made later (the rebuild and the
// fade-in follow), from the host's next activation, or not at all when the
// change is taken back (it fades in again as it was).
TEST(FullPathBuffers, WithoutASpareTheSwitchWaitsSilentUntilBuffersCome) {
    enum class Then { kSpareComes, kHostRestarts, kTakenBack };
    const struct {
        const char* name;
        Then then;
    } cases[] = {{"a spare comes", Then::kSpareComes},
                 {"the host restarts", Then::kHostRestarts},
                 {"the change is taken back", Then::kTakenBack}};
    const GateSettings on = transparent(linearPhase());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpareBuffers spares;  // no user: nothing to take
        GateEngine e(&spares);
        e.prepare(kRate, kBlock);
        e.fitBuffers(transparent());
        StereoBuffer tone(40 * kBlock);
        kvxtest::addBurst(tone, 0, tone.size(), 440.0, 0.5, kRate);
        int64_t allocations = 0;
        const StereoBuffer waiting = play(e, tone, {{0, transparent()}, {8 * kBlock, on}}, allocations);
        EXPECT_EQ(allocations, 0);
        EXPECT_FALSE(e.holdsLinearPhase());
        const size_t bottom = 8 * kBlock + 240;  // 5 ms of fade-out
        EXPECT_GT(std::fabs(waiting.left[8 * kBlock - 1]), 0.0f);
        for (size_t i = bottom; i < tone.size(); ++i) ASSERT_EQ(waiting.left[i], 0.0f) << "sample " << i;

        std::vector<SettingsChange> later;
        if (c.then == Then::kSpareComes) spares.addUser(kRate, kCapacity);
        if (c.then == Then::kHostRestarts) {
            e.fitBuffers(on);
            e.reset();
        }
        if (c.then == Then::kTakenBack) later.push_back({0, transparent()});
        const StereoBuffer after = play(e, tone, later, allocations);
        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(e.holdsLinearPhase(), c.then != Then::kTakenBack);
        // The output returns, delayed by the latency of the settings in effect,
        // after the fade-in and, where a rebuild ran, the alignment ring's silence.
        const size_t delay = static_cast<size_t>(e.latencySamples());
        EXPECT_EQ(delay, c.then == Then::kTakenBack ? 48u : 48u + 2559u);
        const size_t from = c.then == Then::kTakenBack ? 240 : delay + 240 + 1;
        for (size_t i = from; i < after.size(); ++i)
            ASSERT_NEAR(after.left[i], tone.left[i - delay], 2e-4) << "sample " << i;
        if (c.then == Then::kSpareComes) spares.removeUser(kRate, kCapacity);
    }
}

// Engines on their own audio threads switch to linear phase and back while the
// keeper makes spares again and a host thread comes and goes as a user: each
// engine gets its buffers, allocates nothing on its thread, and no thread
// races another.
TEST(FullPathBuffers, EnginesTakeSparesOnTheirThreadsWhileTheKeeperMakesMore) {
    constexpr int kEngines = 4;
    const int32_t otherCapacity = alignmentRingCapacity(96000.0, kBlock);
    SpareBuffers spares;
    for (int i = 0; i < kEngines; ++i) spares.addUser(kRate, kCapacity);
    std::atomic<bool> done{false};
    std::thread host([&] {
        while (!done.load()) {
            spares.addUser(96000.0, otherCapacity);
            spares.removeUser(96000.0, otherCapacity);
            spares.addUser(kRate, kCapacity);
            spares.removeUser(kRate, kCapacity);
        }
    });
    std::vector<int64_t> allocations(kEngines, 0);
    std::vector<int> held(kEngines, 0);
    std::vector<std::thread> audio;
    const StereoBuffer in = bursts(16 * kBlock, 11);
    for (int t = 0; t < kEngines; ++t) {
        audio.emplace_back([&, t] {
            GateEngine e(&spares);
            e.prepare(kRate, kBlock);
            e.fitBuffers(GateSettings{});
            const GateSettings on = t % 2 ? receiver(linearPhase(3)) : linearPhase();
            // Until the buffers came, then a few switches more.
            for (int round = 0; round < 3000 && held[t] < 5; ++round) {
                play(e, in, {{0, on}, {12 * kBlock, GateSettings{}}}, allocations[t]);
                if (e.holdsLinearPhase())
                    ++held[t];
                else
                    std::this_thread::yield();
            }
        });
    }
    for (auto& a : audio) a.join();
    done = true;
    host.join();
    for (int t = 0; t < kEngines; ++t) {
        EXPECT_EQ(allocations[t], 0) << "engine " << t;
        EXPECT_EQ(held[t], 5) << "engine " << t;
    }
    for (int i = 0; i < kEngines; ++i) spares.removeUser(kRate, kCapacity);
    EXPECT_EQ(spares.ringSpares(), 0);
    EXPECT_EQ(spares.crossoverSpares(), 0);
}
