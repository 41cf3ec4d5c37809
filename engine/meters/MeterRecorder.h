#pragma once
// The engine's meter slices and block-wide peaks, recorded while the editor is
// open. A fixed buffer of 1024 slices: nothing allocates after prepare.

#include <cstdint>

#include "engine/EngineTypes.h"
#include "engine/meters/MeterSlice.h"
#include "engine/meters/MeterStretches.h"

class MeterRecorder {
public:
    static constexpr int32_t kMaxSlices = 1024;

    // Slice length for the rate (2.5 ms); the buffer becomes 1024 empty slices.
    void prepare(double sampleRate);
    // Clears every accumulator and the slice count.
    void reset();
    // Off to on resets first; switching off keeps everything.
    void setEnabled(bool enabled);
    bool enabled() const { return enabled_; }

    void accumulate(double inL, double inR, double outL, double outR, double level, double minGain,
                    int32_t stateCode);
    // n accumulate calls at once (minGain and stateCode per sample), with the
    // note-ons of queue events from firstEvent on counted as countNoteOns right
    // before the sample at their offset (sample i sits at offset0 + i).
    void accumulateBlock(const float* inL, const float* inR, const float* outL, const float* outR,
                         const double* level, const double* minGain, const int32_t* stateCode, int32_t n,
                         const MidiOutQueue& queue, int32_t firstEvent, int32_t offset0);
    // The next n samples cut where slices close, into s.count and s.end; false
    // (and accumulateBlock serves) when they take more than MeterStretches::kMax.
    bool planStretches(int32_t n, MeterStretches& s) const;
    // What accumulateBlock records for the planned samples, from the figures the
    // passes took of each stretch: the note-ons counted alike.
    void addStretches(const MeterStretches& s, const MidiOutQueue& queue, int32_t firstEvent, int32_t offset0);
    // Counts the note-ons from index firstNew to the end of the queue.
    void countNoteOns(const MidiOutQueue& queue, int32_t firstNew);
    void dropSlices(int32_t count);
    // Starts new block-wide values.
    void takeBlock();

    int32_t sliceLength() const { return sliceLength_; }
    int32_t sliceCount() const { return sliceCount_; }
    // The slices with their decibels: those of the slices closed since the last
    // read are taken here, several at once.
    const MeterSlice* slices() const {
        convertPending();
        return slices_;
    }

    double blockInPeakL() const { return blockInL_; }
    double blockInPeakR() const { return blockInR_; }
    double blockKeyPeak() const { return blockKey_; }
    double blockOutPeakL() const { return blockOutL_; }
    double blockOutPeakR() const { return blockOutR_; }
    double blockMinGain() const { return blockMinGain_; }
    int32_t triggerCount() const { return triggerCount_; }
    int32_t lastVelocity() const { return lastVelocity_; }

private:
    void resetSliceAccumulators();
    void closeSlice();
    void raiseFigures(double inL, double inR, double key, double level, double outL, double outR, double minGain);
    // The decibels of the slices closed since the last read, from their figures.
    void convertPending() const;
    // One stretch's figures into the block's and the open slice's, which closes
    // when the stretch reaches its end.
    void mergeStretch(int32_t length, double inL, double inR, double outL, double outR, double key, double level,
                      double minGain, int32_t topPriority);
    void countNoteOn(const MidiOutEvent& e);

    bool enabled_ = false;
    int32_t sliceLength_ = 120;
    int32_t sliceCounter_ = 0;
    // One slice's logarithms are a dependency chain that a slice closing alone
    // waits out: a closing slice keeps its four figures, and their decibels are
    // taken when the slices are read or kMaxPending wait, the chains of several
    // slices side by side. Slices from convertedCount_ on hold their figures in
    // pending_[slice - convertedCount_]. Only the decibels are taken late, so
    // the reading accessor may fill them in.
    static constexpr int32_t kMaxPending = 16;
    mutable MeterSlice slices_[kMaxSlices]{};
    mutable double pending_[kMaxPending][4]{};
    mutable int32_t convertedCount_ = 0;
    int32_t sliceCount_ = 0;

    double sliceKey_ = 0.0, sliceIn_ = 0.0, sliceOut_ = 0.0, sliceMinGain_ = 1.0;
    int32_t sliceState_ = 0;
    uint8_t sliceTrigger_ = 0, sliceVelocity_ = 0;

    double blockInL_ = 0.0, blockInR_ = 0.0, blockKey_ = 0.0, blockOutL_ = 0.0, blockOutR_ = 0.0;
    double blockMinGain_ = 1.0;
    int32_t triggerCount_ = 0;
    int32_t lastVelocity_ = 0;
};
