#pragma once
// Turns hits in the key into MIDI notes, held back by the lookahead so that
// each note-on lands on the sample where its onset leaves the delay line.

#include <cstdint>

#include "engine/EngineTypes.h"
#include "engine/dsp/SlidingMaxWindow.h"

struct MidiTriggerConfig {
    double openThreshold = 0.01;
    double closeThreshold = 0.0063;
    double thresholdDb = -40.0;
    int32_t note = 36;
    int32_t channel = 9;  // zero-based
    int32_t velocityMode = 1;  // 0 Fixed, anything else Dynamic
    double velocitySpanDb = 30.0;
    int32_t fixedVelocity = 100;
    double retriggerSensDb = 6.0;
    int32_t retriggerSamples = 1920;
    int32_t noteLengthSamples = 960;
    int32_t noteOnDelay = 48;    // D1: the lookahead L
    int32_t velocityWindow = 48; // D2: 3 ms
};

struct PendingTrigger {
    int64_t emitTime = 0;
    int64_t peakUntilTime = 0;
    double peak = 0.0;
    int32_t note = 36;
    int32_t channel = 9;
};

struct SoundingNote {
    int64_t offTime = 0;
    int32_t note = 36;
    int32_t channel = 9;
};

class MidiTriggerGenerator {
public:
    static constexpr int32_t kMaxPending = 16;
    static constexpr int32_t kMaxSounding = 32;
    // Note-ons stop here, leaving room for the note-offs of every sounding note.
    static constexpr int32_t kNoteOnQueueLimit = MidiOutQueue::kCapacity - kMaxSounding - 1;
    static constexpr int64_t kLongAgo = -(int64_t{1} << 40);

    void configure(const MidiTriggerConfig& c);
    void arm(double level, double peak);
    void detect(int64_t time, int32_t sampleOffset, double level, double peak, bool allowed, MidiOutQueue& queue);
    // detect would change nothing for this sample: no note sounding or pending,
    // not armed, and no arming now.
    bool idleAt(double level, bool allowed) const {
        return soundingCount_ == 0 && pendingCount_ == 0 && !armed_ && !(level >= config_.openThreshold && allowed);
    }
    // n samples of detect with every sample allowed: sample i at time + i and
    // sampleOffset + i, with level[i] and peak[i]. The samples on which detect
    // would only follow the peak, or do nothing, take a short step of their own.
    void detectBlock(int64_t time, int32_t sampleOffset, const double* level, const double* peak, int32_t n,
                     MidiOutQueue& queue);
    // detectBlock with the peaks pushed into the window on the way: sample i's
    // peak is what window.push(x[i]) returns. Through a hit's decay the falling
    // trigger reads only the highest and lowest peak of each group whose peaks
    // the window's older part decides, and the window pushes them without results.
    void detectWindowed(int64_t time, int32_t sampleOffset, const double* level, const double* x,
                        SlidingMaxWindow& window, int32_t n, MidiOutQueue& queue);
    // No sample of level[0..n) would read the peak: not armed, nothing pending,
    // and no level reaching the open threshold (a NaN level counts as 0).
    bool peakUnusedIn(const double* level, int32_t n) const;
    // The n samples of detectBlock when peakUnusedIn said so: only the note-offs
    // that fall due.
    void endNotesBlock(int64_t time, int32_t sampleOffset, int32_t n, MidiOutQueue& queue);
    void flush(int32_t sampleOffset, MidiOutQueue& queue);

    const MidiTriggerConfig& config() const { return config_; }
    double retriggerFactor() const { return retriggerFactor_; }
    bool armed() const { return armed_; }
    bool rising() const { return rising_; }
    double peakTrack() const { return peakTrack_; }
    double valley() const { return valley_; }
    int32_t pendingCount() const { return pendingCount_; }
    int32_t soundingCount() const { return soundingCount_; }

private:
    // The earliest note-off time, or the lowest time when a trigger is pending:
    // before it, with nothing pending, detect would at most follow the peak.
    int64_t quietUntil() const;
    void endDueNotes(int64_t time, int32_t sampleOffset, MidiOutQueue& queue);
    void emit(const PendingTrigger& t, int32_t sampleOffset, MidiOutQueue& queue);
    int32_t velocityFor(double peak) const;

    MidiTriggerConfig config_{};
    double retriggerFactor_ = 1.9952623149688795;  // 6 dB
    bool armed_ = false;
    bool rising_ = true;
    double peakTrack_ = 0.0;
    double valley_ = 0.0;
    int64_t lastTriggerTime_ = kLongAgo;
    PendingTrigger pending_[kMaxPending]{};
    int32_t pendingCount_ = 0;
    SoundingNote sounding_[kMaxSounding]{};
    int32_t soundingCount_ = 0;
};
