#pragma once
// The signal processor of one plug-in instance: key filters, bleed reject,
// detector, gate / expander / ducker, lookahead, MIDI trigger, monitor, bypass
// and meters on the fast path; latency alignment, reconfiguration fades, links,
// multiband and the Focus / Notch monitors on the full path. Allocates only in
// its constructor, in prepare and in fitBuffers.
//
// The full path's large buffers (the alignment rings and the linear-phase
// crossover) are held either always (an engine made without spares) or only
// while the configuration in effect, a pending one or the settings about to
// come need them (an engine given the process's spares). Such an engine that is
// switched, while audio runs, to a configuration whose buffers it lacks takes
// spares lock-free on the audio thread during the fade-out; should none be
// there, the output stays silent at the bottom of the fade until one comes.

#include <cstdint>
#include <memory>

#include "engine/multiband/AlignmentRings.h"
#include "engine/multiband/AlignmentStage.h"
#include "engine/dsp/DelayLine.h"
#include "engine/EngineTypes.h"
#include "engine/dynamics/Expander.h"
#include "engine/dynamics/GainEnvelope.h"
#include "engine/GateSettings.h"
#include "engine/dynamics/GateStateMachine.h"
#include "engine/keychain/KeyChunk.h"
#include "engine/keychain/KeyFilterChain.h"
#include "engine/keychain/KeyMonitorFilters.h"
#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/link/LinkState.h"
#include "engine/meters/MeterRecorder.h"
#include "engine/midi/MidiTrigger.h"
#include "engine/multiband/MultibandMixer.h"
#include "engine/dsp/SlidingMaxWindow.h"
#include "engine/dsp/StereoBiquad.h"

class SpareBuffers;
struct UnlinkedDetectIo;

// Which reference Bleed Reject compares the key against in this block.
enum class BleedMode : int32_t { kOff = 0, kBand = 1, kSidechain = 2 };

// Detector outcome of one sample for both channels.
struct DetectResult {
    bool allowed0 = true;
    bool allowed1 = true;
};

// When an envelope has come to rest: a ducker at unity, a full mute at 0, else at its floor.
struct EnvelopeRest {
    bool duck = false;
    bool fullMute = false;
    double floorBound = 0.0;  // the floor gain with room for rounding
    bool at(double gain) const {
        if (duck) return gain >= 1.0;
        if (fullMute) return gain == 0.0;
        return gain <= floorBound;
    }
};

// The key of one sample through the filters and the detector.
struct KeySample {
    KeyFilterOutput f0;
    KeyFilterOutput f1;
    DetectResult det;
};

// What both paths decide once per block.
struct BlockSetup {
    bool mono = false;
    bool sideStereo = false;
    bool externalKey = false;
    bool keyStereo = false;
    bool linked = true;
    BleedMode bleed = BleedMode::kOff;
    bool triggerOn = false;
    bool metersOn = false;
    bool keyListen = false;
    bool expand = false;
    const float* side0 = nullptr;  // sidechain channels; side1 repeats side0 for a mono sidechain
    const float* side1 = nullptr;
};

class GateEngine {
public:
    static constexpr double kMaxLookaheadMs = 10.0;

    // spares: where the audio thread takes full-path buffers it lacks; none
    // makes an engine that always holds them.
    explicit GateEngine(SpareBuffers* spares = nullptr);

    void prepare(double sampleRate, int32_t maxBlockSize);
    void applySettings(const GateSettings& s, bool force);
    void reset();
    // Off the audio thread, never while processing: an engine with spares makes
    // the full-path buffers that the configuration in effect, a pending one and
    // `upcoming` need, and lets go of the others. False when memory ran out for
    // one; the configuration that needs it then waits, silent, for a spare.
    bool fitBuffers(const GateSettings& upcoming);
    bool holdsRings() const { return rings_ != nullptr; }
    bool holdsLinearPhase() const { return crossover_ != nullptr; }

    void setMetersEnabled(bool enabled) { meters_.setEnabled(enabled); }
    void setMonitorMode(int32_t mode) { requestedMonitor_ = mode; }
    void setTransport(bool playing, int64_t projectTimeSamples) { link_.setTransport(playing, projectTimeSamples); }
    // The own slot in the link hub (after joining), or none and -1 (before leaving).
    void attachLinkSlot(VxLink::LinkSlot* slots, int32_t index) { link_.attachLinkSlot(slots, index); }

    // One block. numChannels is 1 or 2; sidechain may be null.
    void process(const float* const* inputs, float* const* outputs, int32_t numChannels,
                 const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                 MidiOutQueue& queue, BlockResult& result);
    bool needsFullPath() const;
    // Lookahead plus the alignment delay the settings ask for.
    int32_t latencySamples() const { return audioDelay_.reportedDelay() + computedDelay_; }

    // Output stages every path runs at the end of each sample.
    double stepOutputGain();
    StereoPair stepMonitor(StereoPair out, StereoPair monitor);
    StereoPair stepBypass(StereoPair out, StereoPair dry);

    // Per-sample detection steps, shared by the paths.
    StereoPair bleedReference(BleedMode mode, double tap0, double tap1, bool keyStereo, double side0,
                              double side1, bool sideStereo);
    DetectResult detectKey(double k0, double k1, double ref0, double ref1, bool linked, bool bleedOn);
    // bleedReference and detectKey for n samples of the key (base: offset of the
    // samples in the block's sidechain), exactly as n calls of both, each stage
    // a pass: the levels after each sample, their maximum, the allowed flags.
    // band0/band1, when given, are what the reject band-pass gave for the taps
    // of a stereo key (it has run over them already). reference0/reference1,
    // when given to an unlinked block with bleed reject, take the reference
    // magnitudes instead of the reject windows, and the allowed flags are not
    // written: gateChunk asks the windows where the gate reads them.
    void detectBlock(const BlockSetup& b, int32_t base, int32_t n, const double* key0, const double* key1,
                     const double* tap0, const double* tap1, double* level0, double* level1, double* level,
                     bool* allowed0, bool* allowed1, const double* band0 = nullptr, const double* band1 = nullptr,
                     double* reference0 = nullptr, double* reference1 = nullptr);
    // Block stages for n <= KeyChunk::kLength samples (the key filters up to
    // their block's length), as the per-sample steps:
    // the key (k0, k1: the key channels' samples) through the filters,
    // with the releases under way walked ahead and the reject band-pass over
    // the taps; then the gate or expander and the envelopes over the levels and
    // allowed flags (channel 0 only when linked), the gains and state codes of
    // each sample out. True when the gate was open or holding at some sample.
    // The envelopes take a release's exps together: the gains are channelGain's
    // within two units in the last place, their states after the chunk exactly.
    // aheadDb[c]: the walk of channel c's release under way from the chunk's
    // start (KeyBlock::aheadDb), null where there is none.
    template <int32_t L>
    void filterKeyChunk(const BlockSetup& b, const float* k0, const float* k1, int32_t n, KeyBlock<L>& k);
    // With reference (the magnitudes detectBlock left), the gate asks each
    // channel's reject window for the flags it reads and allowed is not read
    // (the gate only, not the expander).
    bool gateChunk(const BlockSetup& b, int32_t n, const double* const levels[2], const bool* const allowed[2],
                   const double* const aheadDb[2], double gains[][KeyChunk::kLength],
                   int32_t states[][KeyChunk::kLength], const double* const reference[2] = nullptr);
    // The walks of the releases under way at a chunk's start, offset samples
    // into the fast path's key stretch: the stretch's own where the release it
    // walked from its start still goes on unchanged (its next step is then the
    // same), null otherwise.
    void stretchReleases(const BlockSetup& b, int32_t offset, const double* aheadDb[2]) const;
    // The gate's or expander's decision for this sample as a gain target in dB.
    double gateTargetDb(int32_t channel, double level, bool allowed);
    // That decision, then the envelope's step toward it.
    double channelGain(int32_t channel, double level, bool allowed);
    EnvelopeRest envelopeRest() const;
    // The meters' state code for a gate state (or, expanding, open or not) and a gain.
    int32_t stateCodeFor(bool expand, int32_t state, double gain) const;
    // The same with the rest test taken beforehand, for a run of samples.
    static int32_t stateCodeFor(bool expand, int32_t state, double gain, const EnvelopeRest& rest) {
        if (expand) {
            if (state == kStateOpen) return kStateOpen;
            return rest.at(gain) ? kStateClosed : kStateReleased;
        }
        if (state == kStateReleased && rest.at(gain)) return kStateClosed;
        return state;
    }
    int32_t gateStateCode(int32_t channel) const;
    int32_t combinedStateCode(bool linked, bool stereo) const;
    // Channel 1 continues from channel 0 when a linked block is followed by an unlinked one.
    void handOverToUnlinked();

    // Meters (forwarded to the recorder).
    void accumulateMeters(double inL, double inR, double outL, double outR, double level, double minGain,
                          int32_t stateCode) {
        meters_.accumulate(inL, inR, outL, outR, level, minGain, stateCode);
    }
    void countNoteOns(const MidiOutQueue& queue, int32_t firstNew) { meters_.countNoteOns(queue, firstNew); }
    void dropMeterSlices(int32_t count) { meters_.dropSlices(count); }
    void takeBlockMeters() { meters_.takeBlock(); }
    const MeterRecorder& meters() const { return meters_; }
    // Link counters for the meter block, which clears the sums after sending.
    const LinkState& link() const { return link_; }
    void clearLinkLateAndReads() { link_.clearLateAndReads(); }

    int32_t audibleMonitorMode() const { return monitorFade_ > 0.0 ? monitorInEffect_ : 0; }
    bool isMultibandAudible() const { return alignment_.current().multiband || mixer_.transition() > 0.0; }
    bool bleedStageActive() const { return bleedActive_; }

    // Read access for the processor, the meter sender and tests.
    const GateSettings& settings() const { return settings_; }
    double sampleRate() const { return sampleRate_; }
    int32_t maxBlockSize() const { return maxBlockSize_; }
    int32_t lookaheadSamplesInUse() const { return audioDelay_.reportedDelay(); }
    int32_t windowLength() const { return windowLength_; }
    int32_t holdLength() const { return holdLength_; }
    int32_t triggerWindowLength() const { return triggerWindow_.length(); }
    double openThreshold() const { return openThreshold_; }
    double closeThreshold() const { return closeThreshold_; }
    double outputGain() const { return outputGain_; }
    double bypassFade() const { return bypassFade_; }
    double monitorFade() const { return monitorFade_; }
    int32_t monitorModeInEffect() const { return monitorInEffect_; }
    const GateStateMachine& gateMachine(int32_t channel) const { return gates_[channel ? 1 : 0]; }
    const GainEnvelope& envelope(int32_t channel) const { return envelopes_[channel ? 1 : 0]; }
    double detectorLevel(int32_t channel) const { return detectorLevel_[channel ? 1 : 0]; }
    const KeyFilterChain& keyChain() const { return keyChain_; }
    const MidiTriggerGenerator& trigger() const { return trigger_; }
    int64_t sampleClock() const { return sampleClock_; }
    const AlignmentStage& alignment() const { return alignment_; }
    const MultibandMixer& mixer() const { return mixer_; }
    const KeyMonitorFilters& keyMonitors() const { return monitors_; }
    // The meter block takes the per-band minimum gains and starts them afresh.
    void resetBandMinGains() { mixer_.resetBandMinGains(); }

private:
    friend class FastPathReference;  // the tests' plain per-sample form of the fast path
    friend class FullPathPerSample;  // the tests' switch to the full path's per-sample road

    void processFast(const float* const* inputs, float* const* outputs, int32_t numChannels,
                     const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                     MidiOutQueue& queue, BlockResult& result);
    void processFull(const float* const* inputs, float* const* outputs, int32_t numChannels,
                     const float* const* sidechain, int32_t sidechainChannels, int32_t numSamples,
                     MidiOutQueue& queue, BlockResult& result);
    // The full path while no transition runs and no Focus or Notch monitor
    // plays: every stage a pass over a chunk, as on the fast path.
    void processFullChunks(const BlockSetup& b, const float* in0, const float* in1, float* out0, float* out1,
                           int32_t numSamples, MidiOutQueue& queue, BlockResult& result);
    // The fast path's linked gate with nothing else to step, and its passes (in1
    // repeats in0 and out1 is null for a mono track).
    bool linkedGateApplies(const BlockSetup& b) const;
    void processLinkedGate(const BlockSetup& b, const float* in0, const float* in1, float* out0, float* out1,
                           int32_t numSamples, MidiOutQueue& queue, BlockResult& result);
    template <bool kTrigger, bool kMeters>
    void processLinkedGate(const BlockSetup& b, const float* in0, const float* in1, float* out0, float* out1,
                           int32_t numSamples, MidiOutQueue& queue, BlockResult& result);
    BlockSetup beginBlock(int32_t numChannels, const float* const* sidechain, int32_t sidechainChannels,
                          MidiOutQueue& queue, BlockResult& result);
    KeySample analyseKey(const BlockSetup& b, double key0, double key1, int32_t i);
    // detectBlock's unlinked windows and tests (or, given io.magnitude0, the
    // reference magnitudes) for n samples, in one loop while none of the
    // windows rebuilds or fills.
    void detectUnlinked(const UnlinkedDetectIo& io, int32_t n);
    // Channel gains of the sample; sets anyOpen at the first open or holding sample.
    void gateGains(const BlockSetup& b, double level0, bool allowed0, double level1, bool allowed1, bool& anyOpen,
                   double& gL, double& gR);

    // Full-path configuration (alignment, crossovers, depths, monitor filters).
    void prepareAlignment();
    void reconfigure(bool force);
    void applyAlignmentConfig(const AlignmentConfig& config, bool rampInput);
    static GateSettings sanitized(const GateSettings& s);
    // Full-path buffers: whether those held serve a configuration, spares taken
    // for it (audio thread), and the held ones lent to the stages.
    bool buffersServe(const AlignmentConfig& config) const;
    void takeSpares(const AlignmentConfig& config);
    void lendBuffers();
    // Off the audio thread: makes (throws std::bad_alloc) or lets go of the rings and the crossover.
    void holdBuffers(bool rings, bool crossover);

    // full-path buffers, lent to alignment_ and mixer_
    SpareBuffers* spares_ = nullptr;
    std::unique_ptr<AlignmentRings> rings_;
    std::unique_ptr<LinearPhaseCrossover> crossover_;

    // configuration
    double sampleRate_ = 48000.0;
    GateSettings settings_{};
    int32_t maxBlockSize_ = 4096;

    // lookahead
    DelayLine audioDelay_;
    DelayLine keyListenDelay_;

    // key filters
    KeyFilterChain keyChain_;
    KeyFilterChain sidechainRefChain_;
    // The fast path's key, a stretch ahead of its chunks, and that key as
    // the doubles the filters read.
    KeyStretch keyStretch_;
    double keyStretchIn_[2][KeyStretch::kLength];
    StereoBiquad rejectBandPass_;
    double rejectMarginFactor_ = 1.0;
    bool bleedActive_ = false;

    // detection
    SlidingMaxWindow detectorWindows_[2];
    SlidingMaxWindow rejectWindows_[2];
    SlidingMaxWindow triggerWindow_;
    double triggerPeak_ = 0.0;
    // The trigger window's push count when the linked path left the last peak
    // in the window instead of triggerPeak_, or -1.
    int64_t triggerPeakLeftAt_ = -1;
    double detectorLevel_[2] = {0.0, 0.0};
    int32_t windowLength_ = 1;
    int32_t holdLength_ = 0;

    // gating
    GateStateMachine gates_[2];
    ExpanderHold expanderHolds_[2];
    GainEnvelope envelopes_[2];
    ExpanderParams expander_{};
    bool expanderOpen_[2] = {false, false};
    double openThreshold_ = 0.01;
    double closeThreshold_ = 0.0063;
    double rangeTarget_ = 40.0;
    double openTargetDb_ = 0.0;
    double closedTargetDb_ = -40.0;

    // trigger
    MidiTriggerGenerator trigger_;
    int32_t velocityWindow_ = 144;
    bool triggerWasOn_ = false;
    bool noteChannelChanged_ = false;

    // block flags
    bool wasLinked_ = true;
    int64_t sampleClock_ = 0;

    // fades and output
    double fadeStep_ = 1.0 / 480.0;
    double bypassTarget_ = 0.0;
    double bypassFade_ = 0.0;
    int32_t requestedMonitor_ = 0;
    int32_t monitorInEffect_ = 0;
    double monitorFade_ = 0.0;
    double outputTarget_ = 1.0;
    double outputGain_ = 1.0;
    double outputCoef_ = 0.0;

    // meters
    MeterRecorder meters_;

    // full path
    AlignmentStage alignment_;
    MultibandMixer mixer_;
    KeyMonitorFilters monitors_;
    int32_t computedDelay_ = 0;

    // link slot, transport and exchange
    LinkState link_;

    bool audioHasRun_ = false;
    // The full path steps every sample on its own even where it could run chunks.
    bool perSampleOnly_ = false;
};
