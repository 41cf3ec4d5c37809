#pragma once
// Splits a stereo signal into up to eight bands with the magnitudes of the
// zero-latency tree but linear phase: every band but the last is a symmetric
// FIR run as a uniformly partitioned FFT convolution (single precision), and
// the last band is the delayed input minus the others, so the bands always add
// up to the input delayed by latency(). Allocates only in build.

#include <cstdint>
#include <vector>

#include "engine/AlignedBuffer.h"
#include "engine/CrossoverFrequencies.h"
#include "engine/LinearPhaseSizes.h"

struct PFFFT_Setup;

class LinearPhaseCrossover {
public:
    LinearPhaseCrossover() = default;
    ~LinearPhaseCrossover();
    LinearPhaseCrossover(const LinearPhaseCrossover&) = delete;
    LinearPhaseCrossover& operator=(const LinearPhaseCrossover&) = delete;

    // (Re)creates everything for a rate. The partition is at least 32 and the
    // FIR at least two partitions. Stays unbuilt when the FFT cannot be set up.
    void build(double sampleRate, int32_t firLength, int32_t partition);
    // Band count clamped to 1..8, frequencies sanitised; marks the kernels for
    // rebuilding only when something changed.
    void configure(int32_t bands, const double* freqs);
    // Clears the signal and builds marked kernels at once (no crossfade).
    void reset();

    // One sample per channel in, one sample of every band out (out[b][c]).
    // Non-finite input counts as 0. Runs processBlock at each partition's end.
    void push(const double in[2], double out[][2]);
    // The partition step: marked kernels are built into the other set and,
    // when only frequencies changed, crossfaded in over one partition.
    void processBlock();
    void buildKernels(int32_t set);
    // One band's convolution over all partitions, back in the time domain in
    // out (2P floats, aligned); the second half is the new output.
    void convolveBand(int32_t set, int32_t band, int32_t channel, float* out);
    void releaseSetups();

    bool built() const { return built_; }
    double sampleRate() const { return sampleRate_; }
    int32_t bands() const { return bands_; }
    const double* crossoverHz() const { return crossoverHz_; }
    int32_t partition() const { return partition_; }
    int32_t firLength() const { return firLength_; }
    int32_t partitions() const { return partitions_; }
    int32_t centre() const { return centre_; }
    int32_t latency() const { return partition_ + centre_; }
    int32_t activeSet() const { return activeSet_; }
    bool kernelsDirty() const { return kernelsDirty_; }

private:
    static constexpr int32_t kKernelBands = kMaxCrossoverBands - 1;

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
    double crossoverHz_[kMaxCrossovers] = {200.0, 2000.0, 6000.0, 9000.0, 12000.0, 15000.0, 18000.0};

    PFFFT_Setup* blockSetup_ = nullptr;
    PFFFT_Setup* designSetup_ = nullptr;

    AlignedBuffer inputWindow_[2];               // the last two partitions of input
    AlignedBuffer history_[2];                   // partitions spectra, used as a ring
    std::vector<float> inputPartition_[2];       // P samples being filled
    std::vector<double> dry_[2];                 // P + centre: the input delayed by the latency
    std::vector<float> bandOut_[2];              // 7 bands x P: the partition being played
    AlignedBuffer kernels_[2][kKernelBands];     // partitions spectra per set and band
    AlignedBuffer accumulator_, accumulator2_;   // 2P
    AlignedBuffer scratch_, impulse_;            // max(2P, 2N)
    AlignedBuffer designSpectrum_;               // 2N
    std::vector<double> window_;                 // N - 1 taps of the taper

    int32_t activeSet_ = 0;
    int32_t setBands_[2] = {0, 0};
    bool kernelsDirty_ = false;
    bool frequenciesOnly_ = false;
    int32_t historyIndex_ = 0;
    int32_t position_ = 0;
    int32_t dryIndex_ = 0;
};
