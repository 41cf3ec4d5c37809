#pragma once
// Splits a stereo signal into up to eight bands with the magnitudes of the
// zero-latency tree but linear phase: every band but the last is a symmetric
// FIR run as a uniformly partitioned FFT convolution (single precision), and
// the last band is the delayed input minus the others, so the bands always add
// up to the input delayed by latency(). Allocates only in build.

#include <cstdint>
#include <vector>

#include "engine/dsp/AlignedBuffer.h"
#include "engine/multiband/CrossoverFrequencies.h"
#include "engine/multiband/LinearPhaseSizes.h"

struct PFFFT_Setup;

class LinearPhaseCrossover {
public:
    LinearPhaseCrossover() = default;
    ~LinearPhaseCrossover();
    LinearPhaseCrossover(const LinearPhaseCrossover&) = delete;
    LinearPhaseCrossover& operator=(const LinearPhaseCrossover&) = delete;

    // (Re)creates everything for a rate. The partition is at least 32 and the
    // FIR at least two partitions. Kernels and band outputs are made for at most
    // maxBands bands (1..8): an owner that never splits into more saves the
    // memory of the others. Stays unbuilt when the FFT cannot be set up.
    void build(double sampleRate, int32_t firLength, int32_t partition,
               int32_t maxBands = kMaxCrossoverBands);
    // Band count clamped to 1..maxBands, frequencies sanitised; marks the
    // kernels for rebuilding only when something changed.
    void configure(int32_t bands, const double* freqs);
    // Clears the signal and builds marked kernels at once (no crossfade).
    void reset();
    // reset() for the audio thread, the same output: marked kernels are built
    // in the build slots of the first partition and are in use from its end on
    // (while the bands are still silent), without a crossfade.
    void resetSpread();

    // One sample per channel in, one sample of every band out (out[b][c]).
    // Non-finite input counts as 0. Runs processBlock at each partition's end
    // and, between partition ends, the pieces of a kernel build.
    void push(const double in[2], double out[][2]) {
        if (!pushSample(in, out)) return;
        if (--untilBuildSlot_ <= 0) buildSlot();
        if (++position_ == partition_) {
            position_ = 0;
            untilBuildSlot_ = firstBuildSlot_ + 1;
            processBlock();
        }
    }
    // n push calls: in0/in1 the channels' samples, band0[b]/band1[b] their
    // bands' samples for b < bands(). The samples between a partition's build
    // slots and ends go through as runs.
    void pushBlock(const double* in0, const double* in1, int32_t n, double* const* band0, double* const* band1);
    // The partition step: a finished kernel build becomes the active set and,
    // when only frequencies changed, is crossfaded in over one partition.
    void processBlock();
    // Designs every kernel of one set at once.
    void buildKernels(int32_t set);
    // One band's convolution over all partitions, back in the time domain in
    // out (2P floats, aligned); the second half is the new output.
    void convolveBand(int32_t set, int32_t band, int32_t channel, float* out);
    void releaseSetups();

    bool built() const { return built_; }
    double sampleRate() const { return sampleRate_; }
    int32_t bands() const { return bands_; }
    int32_t maxBands() const { return maxBands_; }
    const double* crossoverHz() const { return crossoverHz_; }
    int32_t partition() const { return partition_; }
    int32_t firLength() const { return firLength_; }
    int32_t partitions() const { return partitions_; }
    int32_t centre() const { return centre_; }
    int32_t latency() const { return partition_ + centre_; }
    int32_t activeSet() const { return activeSet_; }
    // The configuration differs from the active kernels' (their build may be under way).
    bool kernelsDirty() const { return kernelsDirty_ || building_; }

private:
    static constexpr int32_t kKernelBands = kMaxCrossoverBands - 1;
    // A kernel build runs in pieces of bounded work, one per build slot: the
    // design spectrum in kDesignPieces runs of bins, its transform, then the
    // partitions kPartitionsPerPiece at a time, band after band. The slots lie
    // kBuildSlots to a partition, away from its ends, so that no short host
    // block has to carry a build piece besides the partition step.
    static constexpr int32_t kDesignPieces = 4;
    static constexpr int32_t kPartitionsPerPiece = 2;
    static constexpr int32_t kBuildSlots = 64;
    // The spare build slots sum the older partitions' share of the next step's
    // convolutions ahead of it (the tails), for the first kTailBands bands of
    // both kernel sets; the step then only adds the newest input's share.
    static constexpr int32_t kTailBands = 2;
    // Only long partitions (from 64 kHz) need it: a shorter step is cheap
    // enough within any block, and summing ahead costs some cache traffic.
    static constexpr int32_t kTailsFromPartition = 1024;

    // False when never built: the bands are silent and nothing moves on.
    bool pushSample(const double in[2], double out[][2]);
    // pushSample for m samples from position_ on, none past the partition's end.
    void pushRun(const double* in0, const double* in1, int32_t m, double* const* band0, double* const* band1,
                 int32_t at);
    void clearSignal();
    void buildSlot();
    void startBuild();
    // Sums one tail not yet summed for the next step; false when none is left.
    bool sumTail();
    // Accumulates the partitions from..partitions-1 of band b of a set into out.
    void accumulatePartitions(int32_t set, int32_t band, int32_t channel, int32_t from, float* out);
    int32_t piecesPerKernel() const;
    // Piece `piece` of band b's kernel of set `set`, for `bands` bands at freqs.
    void buildPiece(int32_t set, int32_t b, int32_t piece, int32_t bands, const double* freqs);

    float* kernel(int32_t set, int32_t band) { return kernels_[set][band].get(); }
    float* bandOutput(int32_t channel, int32_t band) { return bandOut_[channel].data() + band * partition_; }

    double sampleRate_ = 48000.0;
    bool built_ = false;
    int32_t partition_ = 512;    // P
    int32_t blockSize_ = 1024;   // 2P
    int32_t firLength_ = 4096;   // N
    int32_t partitions_ = 8;     // N div P
    int32_t designSize_ = 8192;  // 2N
    int32_t centre_ = 2047;      // N div 2 - 1
    int32_t bands_ = 3;
    int32_t maxBands_ = kMaxCrossoverBands;
    double crossoverHz_[kMaxCrossovers] = {200.0, 2000.0, 6000.0, 9000.0, 12000.0, 15000.0, 18000.0};

    PFFFT_Setup* blockSetup_ = nullptr;
    PFFFT_Setup* designSetup_ = nullptr;

    AlignedBuffer inputWindow_[2];               // the last two partitions of input
    AlignedBuffer history_[2];                   // partitions spectra, used as a ring
    std::vector<float> inputPartition_[2];       // P samples being filled
    std::vector<double> dry_[2];                 // P + centre: the input delayed by the latency
    std::vector<float> bandOut_[2];              // maxBands - 1 bands x P: the partition being played
    AlignedBuffer kernels_[2][kKernelBands];     // partitions spectra per set and band (maxBands - 1 made)
    AlignedBuffer accumulator_, accumulator2_;   // 2P
    AlignedBuffer scratch_, impulse_;            // max(2P, 2N)
    AlignedBuffer designSpectrum_;               // 2N
    AlignedBuffer tails_[2][kTailBands][2];      // 2P per set, band and channel
    bool tailReady_[2][kTailBands][2] = {};
    std::vector<double> window_;                 // N - 1 taps of the taper

    int32_t activeSet_ = 0;
    int32_t setBands_[2] = {0, 0};
    bool kernelsDirty_ = false;
    bool frequenciesOnly_ = false;
    int32_t historyIndex_ = 0;
    int32_t position_ = 0;
    int32_t dryIndex_ = 0;

    // The build under way: its set, what it was started for, and its next piece.
    bool tailsOn_ = false;
    bool building_ = false;
    bool finishAtStep_ = false;  // started by resetSpread: done by the next step whatever it takes
    bool buildFrequenciesOnly_ = false;
    int32_t buildSet_ = 1;
    int32_t buildBands_ = 3;
    double buildHz_[kMaxCrossovers] = {};
    int32_t buildPiece_ = 0;
    int32_t buildPieces_ = 0;
    // Pushes to the next build slot; slots run from position firstBuildSlot_
    // of a partition, one every slotSpacing_ samples, up to lastBuildSlot_.
    int32_t untilBuildSlot_ = 1 << 30;
    int32_t firstBuildSlot_ = 1 << 30;
    int32_t lastBuildSlot_ = 0;
    int32_t slotSpacing_ = 1;
};
