// The full path's chunked road (every stage a pass over a chunk) against its
// per-sample road: the same notes, block verdicts, detector levels and meter
// states, and the samples, lowest gains and meter figures within what the
// envelopes' block step allows (their gains within two units in the last
// place), across the settings that change what each stage does, block sizes
// around the chunk length, a link partner and changes while audio runs.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/GateEngine.h"
#include "engine/link/LinkMembership.h"
#include "tests/support/TestNoise.h"

// The tests' switch to the full path's per-sample road.
class FullPathPerSample {
public:
    // Sets the flag and offers no way back, so the test makes fresh engines for each case and
    // calls this on one of them before preparing it.
    static void set(GateEngine& e) { e.perSampleOnly_ = true; }
};

namespace {

// Half a second at 48 kHz: eight bursts of 3000 samples. The later settings come in around sample
// 12000, which leaves about four bursts on either side of the change.
constexpr int32_t kLength = 24000;

// Bursts of noise at several levels with decaying tails and a quiet low tone
// under them, different on each channel and on the sidechain.
std::vector<float> hits(uint32_t seed, double gain) {
    std::vector<float> x(kLength);
    uint32_t r = seed;
    for (int32_t i = 0; i < kLength; ++i) {
        const double noise = testNoise(r);
        // The burst number modulo 3 is 0, 1 or 2, so the levels run 0.02, 0.47, 0.92 and start
        // over.
        const double level = 0.02 + 0.9 * ((i / 3000) % 3) / 2.0;
        // By the end of a burst the decay has reached exp(-7.5), about 0.00055, so the tone of
        // 0.003 outweighs the noise in the tail.
        const double env = std::exp(-static_cast<double>(i % 3000) / 400.0);
        x[static_cast<size_t>(i)] = static_cast<float>(gain * (noise * env * level + 0.003 * std::sin(i * 0.013)));
    }
    return x;
}

struct Case {
    const char* name;
    GateSettings settings;
    GateSettings later;  // applied (unforced) half way through
    int32_t block;
    int32_t channels;
    bool sidechain;
    bool partner;  // a link partner sends in the group
    int32_t monitor;
    bool meters = true;
};

// The settings come in by value, so the shared bases stay as they are. The edit is a plain
// function pointer, so a lambda passed here may capture nothing.
GateSettings with(GateSettings s, void (*edit)(GateSettings&)) {
    edit(s);
    return s;
}

// Base for most cases. The threshold of -30 dB is about 0.032 in amplitude, above the low tone and
// the softest burst but below the levels of the two louder ones. MIDI output is on because the
// notes are compared at the end.
GateSettings bands(int32_t phase, int32_t count) {
    GateSettings s;
    s.multiband = true;
    s.bands = count;
    s.crossoverPhase = phase;
    s.midiOut = true;
    s.thresholdDb = -30.0;
    s.holdMs = 10.0;
    s.releaseMs = 80.0;
    return s;
}

// Both engines get the same audio, settings, transport and slot set-up and differ in the
// per-sample flag alone. Results are compared block by block, so a failure names the block where
// the roads first part.
TEST(FullPathChunks, SoundAsThePerSampleRoad) {
    const GateSettings zl3 = bands(kPhaseZeroLatency, 3), lp3 = bands(kPhaseLinear, 3);
    const GateSettings lp2 = bands(kPhaseLinear, 2), zl2 = bands(kPhaseZeroLatency, 2);
    // Where a case edits a base and names the plain base as its later settings, the edit is undone
    // half way through while audio runs. Other cases switch to something new there, such as bypass
    // or another band count.
    const Case cases[] = {
        {"three bands zero latency, key listen", zl3, zl3, 512, 2, false, false, kMonitorKey},
        {"three bands linear phase, unlinked band reject, expander", with(lp3, [](GateSettings& s) {
             s.stereoLink = false;
             s.bleedRejectOn = true;
             s.gateMode = kModeExpand;
         }), lp3, 129, 2, false, false, kMonitorOff},
        {"two bands linear phase, external key, ducker, delta, depths", with(lp2, [](GateSettings& s) {
             // An external key goes with the case's sidechain flag set to true; without the flag
             // the engines are handed a null sidechain.
             s.keySource = kKeyExternal;
             s.gateMode = kModeDuck;
             s.bandDepth[1] = 0.5;
             s.bandGate[0] = false;
         }), lp2, 100, 2, true, false, kMonitorDelta},
        {"sidechain reject, unlinked, key filters", with(zl3, [](GateSettings& s) {
             s.bleedRejectOn = true;
             s.rejectSource = kRejectSidechain;
             s.stereoLink = false;
             s.keyLpOn = true;
             s.keyBandOn = true;
         }), zl3, 37, 2, true, false, kMonitorOff},
        {"receiver of a partner, three bands", with(zl3, [](GateSettings& s) {
             // Has to be the group the partner is given below, or this case would run without a
             // sender to receive from.
             s.linkGroup = 2;
             s.linkRole = kRoleReceive;
         }), zl3, 256, 2, false, true, kMonitorKey},
        {"sender and receiver, linear phase, output gain, no meters", with(lp3, [](GateSettings& s) {
             s.linkGroup = 2;
             s.outputDb = -4.0;
         }), lp3, 500, 2, false, true, kMonitorOff, false},
        {"mono, zero latency, then bypass", zl2, with(zl2, [](GateSettings& s) { s.bypass = true; }), 1, 1, false,
         false, kMonitorOff},
        {"band count and kind switched while playing, no meters", zl2, lp3, 300, 2, false, false, kMonitorOff, false},
        {"three bands, expander, no meters", with(zl3, [](GateSettings& s) { s.gateMode = kModeExpand; }), zl3, 512, 2,
         false, false, kMonitorOff, false},
        {"multiband switched off while playing", lp3, GateSettings{}, 512, 2, false, false, kMonitorDelta},
        {"link group only, then three bands", with(GateSettings{}, [](GateSettings& s) { s.linkGroup = 1; }),
         with(zl3, [](GateSettings& s) { s.linkGroup = 1; }), 128, 2, false, false, kMonitorOff, false},
    };
    // The right input is half the left and the right sidechain a quarter of its left, so unlinked
    // channels can come to different decisions.
    const std::vector<float> inL = hits(3, 1.0), inR = hits(11, 0.5), scL = hits(29, 0.8), scR = hits(41, 0.2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the engines and so destroyed after them, also when a failed ASSERT
        // leaves the test before the slots are detached.
        VxLink::LinkMembership partnerSlot, chunkSlot, sampleSlot;
        // One number for all three, so that they meet in the same hub.
        for (VxLink::LinkMembership* m : {&partnerSlot, &chunkSlot, &sampleSlot}) m->join(0x5eed0 + c.block);
        GateEngine partner, chunked, perSample;
        FullPathPerSample::set(perSample);
        partner.attachLinkSlot(partnerSlot.hub()->slots, partnerSlot.slot());
        chunked.attachLinkSlot(chunkSlot.hub()->slots, chunkSlot.slot());
        perSample.attachLinkSlot(sampleSlot.hub()->slots, sampleSlot.slot());
        // The partner is set up in every case but processes audio only where the case asks for
        // one.
        GateSettings partnerSettings;
        partnerSettings.linkGroup = 2;
        partnerSettings.linkRole = kRoleSend;
        partner.prepare(48000.0, 512);
        partner.applySettings(partnerSettings, true);
        for (GateEngine* e : {&chunked, &perSample}) {
            e->prepare(48000.0, 512);
            e->applySettings(c.settings, true);
            e->setMetersEnabled(c.meters);
            e->setMonitorMode(c.monitor);
        }

        auto queue = std::make_unique<MidiOutQueue>();
        std::vector<float> outs[2][2];
        for (auto& o : outs) o[0].resize(c.block), o[1].resize(c.block);
        std::vector<MidiOutEvent> events[2];
        // Whole blocks only. With 129 samples that is 186 blocks, or 23994 samples, and the last 6
        // are left out.
        for (int32_t at = 0; at + c.block <= kLength; at += c.block) {
            // True for exactly one block, the one that holds sample 12000. With blocks of 512 it
            // starts at 11776, and the new settings apply from there.
            if (at <= kLength / 2 && at + c.block > kLength / 2)
                for (GateEngine* e : {&chunked, &perSample}) e->applySettings(c.later, false);
            const float* ins[2] = {inL.data() + at, inR.data() + at};
            const float* side[2] = {scL.data() + at, scR.data() + at};
            BlockResult results[2];
            // The partner runs before the two engines in each block. It borrows the chunked
            // engine's output buffers, result and queue, which is fine only because that engine
            // writes them afterwards and the partner's notes are not collected.
            if (c.partner) {
                float* po[2] = {outs[0][0].data(), outs[0][1].data()};
                partner.setTransport(true, at);
                partner.process(ins, po, 2, nullptr, 0, c.block, *queue, results[0]);
            }
            GateEngine* engines[2] = {&chunked, &perSample};
            for (int32_t k = 0; k < 2; ++k) {
                float* o[2] = {outs[k][0].data(), outs[k][1].data()};
                engines[k]->setTransport(true, at);
                engines[k]->process(ins, o, c.channels, c.sidechain ? side : nullptr, c.sidechain ? 2 : 0, c.block,
                                    *queue, results[k]);
                // Copied right after the call, since the next engine writes to the same queue.
                for (int32_t e = 0; e < queue->count; ++e) events[k].push_back(queue->events[e]);
            }
            // A gain two units in the last place apart moves a sample by far less than this.
            for (int32_t ch = 0; ch < c.channels; ++ch)
                for (int32_t i = 0; i < c.block; ++i)
                    ASSERT_NEAR(outs[0][ch][static_cast<size_t>(i)], outs[1][ch][static_cast<size_t>(i)], 1e-9)
                        << "channel " << ch << ", sample " << at + i;
            // Two units in the last place of a gain near 1 are about 4.4e-16, so this bound is
            // wide for rounding yet tight for anything else.
            ASSERT_NEAR(results[0].minGain, results[1].minGain, 1e-14) << at;
            ASSERT_EQ(results[0].anyOpen, results[1].anyOpen) << at;
            // Detector levels come before the envelopes, so no rounding difference is allowed
            // here.
            ASSERT_EQ(chunked.detectorLevel(0), perSample.detectorLevel(0)) << at;
            ASSERT_EQ(chunked.detectorLevel(1), perSample.detectorLevel(1)) << at;
            ASSERT_EQ(chunked.meters().sliceCount(), perSample.meters().sliceCount()) << at;
            for (int32_t i = 0; i < chunked.meters().sliceCount(); ++i) {
                const MeterSlice& x = chunked.meters().slices()[i];
                const MeterSlice& y = perSample.meters().slices()[i];
                // Key and input levels, states and triggers do not contain the gain and must match
                // exactly; the output and gain reduction below do contain it.
                ASSERT_TRUE(x.keyDb == y.keyDb && x.inDb == y.inDb && x.gateState == y.gateState &&
                            x.trigger == y.trigger && x.velocity == y.velocity)
                    << "slice " << i << " of the block at " << at;
                ASSERT_NEAR(x.outDb, y.outDb, 1e-4) << "slice " << i << " of the block at " << at;
                ASSERT_NEAR(x.grDb, y.grDb, 1e-4) << "slice " << i << " of the block at " << at;
            }
            // Emptied after every block, so that index 0 is the first slice of the new block and
            // nothing is compared twice.
            for (GateEngine* e : engines) e->dropMeterSlices(e->meters().sliceCount());
        }
        ASSERT_EQ(events[0].size(), events[1].size());
        for (size_t i = 0; i < events[0].size(); ++i) {
            const MidiOutEvent& x = events[0][i];
            const MidiOutEvent& y = events[1][i];
            EXPECT_TRUE(x.sampleOffset == y.sampleOffset && x.noteOn == y.noteOn && x.channel == y.channel &&
                        x.pitch == y.pitch && x.velocity == y.velocity)
                << i;
        }
        // Keeps the comparison from passing on two empty lists.
        EXPECT_GE(events[0].size(), 4u);
        // The slots belong to the memberships, which end with this iteration, so the engines let
        // go of them first.
        for (GateEngine* e : {&partner, &chunked, &perSample}) e->attachLinkSlot(nullptr, -1);
    }
}

}  // namespace
