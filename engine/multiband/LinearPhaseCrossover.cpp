/*
 * Splits a stereo signal into bands with long symmetric FIR filters, run as partitioned
 * overlap-save convolutions. Input gathers in a partition while the bands computed at the previous
 * partition's end are played; once it is full, processBlock() convolves it with the active kernel
 * set to get the next partition of output. The last band has no filter: it is the delayed input
 * less the other bands. configure() only marks kernels as outdated; build slots within the
 * partition design them piece by piece in the inactive set, and processBlock() swaps the sets.
 * Bands are filtered only after build() has succeeded.
 */
#include "engine/multiband/LinearPhaseCrossover.h"

#include <pffft.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/dsp/DspMath.h"

namespace {

constexpr double kPi = 3.141592653589793;

// PFFFT's real transforms need a multiple of 32 and assert on anything else
// (only the prime factors beyond that are reported, by a null set-up).
PFFFT_Setup* realSetup(int32_t size) {
    if (size <= 0 || size % 32 != 0) return nullptr;
    return pffft_new_setup(size, PFFFT_REAL);
}

}  // namespace

LinearPhaseCrossover::~LinearPhaseCrossover() { releaseSetups(); }

void LinearPhaseCrossover::releaseSetups() {
    if (blockSetup_) pffft_destroy_setup(blockSetup_);
    if (designSetup_) pffft_destroy_setup(designSetup_);
    blockSetup_ = nullptr;
    designSetup_ = nullptr;
    built_ = false;
}

void LinearPhaseCrossover::build(double sampleRate, int32_t firLength, int32_t partition, int32_t maxBands) {
    releaseSetups();
    sampleRate_ = kvx::sanitizeRate(sampleRate);
    maxBands_ = std::clamp(maxBands, 1, kMaxCrossoverBands);
    bands_ = std::min(bands_, maxBands_);
    const int32_t kernelBands = maxBands_ - 1;

    partition_ = std::max(partition, 32);
    blockSize_ = 2 * partition_;
    firLength_ = std::max(firLength, blockSize_);
    partitions_ = firLength_ / partition_;
    designSize_ = 2 * firLength_;
    // The kernel has firLength_ - 1 taps, an odd count for an even length, so that it is symmetric
    // about a whole sample: 4096 gives 4095 taps around tap 2047.
    centre_ = firLength_ / 2 - 1;

    blockSetup_ = realSetup(blockSize_);
    designSetup_ = realSetup(designSize_);

    const int32_t spectra = partitions_ * blockSize_;
    bool buffers = true;
    auto aligned = [&buffers](AlignedBuffer& b, int32_t count) {
        b = makeAlignedBuffer(count);
        buffers = buffers && b != nullptr;
    };
    for (int c = 0; c < 2; ++c) {
        aligned(inputWindow_[c], blockSize_);
        aligned(history_[c], spectra);
        inputPartition_[c].assign(static_cast<size_t>(partition_), 0.0f);
        // A sample leaves this ring one full turn after it entered. That turn equals the bands'
        // delay, one partition of buffering plus the kernel's centre: 512 + 2047 = 2559 samples
        // for a partition of 512 and a length of 4096. With any other size the subtraction for the
        // last band would mix samples of different times.
        dry_[c].assign(static_cast<size_t>(partition_ + centre_), 0.0);
        bandOut_[c].assign(static_cast<size_t>(kernelBands * partition_), 0.0f);
    }
    for (auto& set : kernels_)
        for (int32_t b = 0; b < kKernelBands; ++b) {
            if (b < kernelBands)
                aligned(set[b], spectra);
            else
                set[b].reset();
        }
    const int32_t larger = std::max(blockSize_, designSize_);
    aligned(accumulator_, blockSize_);
    aligned(accumulator2_, blockSize_);
    aligned(scratch_, larger);
    aligned(impulse_, larger);
    aligned(designSpectrum_, designSize_);
    for (auto& set : tails_)
        for (auto& band : set)
            for (auto& t : band) aligned(t, blockSize_);

    // Tukey taper: cosine over the first and last quarter, flat in between.
    const int32_t taps = firLength_ - 1;
    window_.assign(static_cast<size_t>(taps), 1.0);
    for (int32_t n = 0; n < taps; ++n) {
        const double x = static_cast<double>(n) / (firLength_ - 2);
        if (x < 0.25)
            window_[n] = 0.5 * (std::cos(4.0 * kPi * x - kPi) + 1.0);
        else if (x > 0.75)
            window_[n] = 0.5 * (std::cos(4.0 * kPi * x - 3.0 * kPi) + 1.0);
    }

    slotSpacing_ = std::max(1, partition_ / kBuildSlots);
    tailsOn_ = partition_ >= kTailsFromPartition;
    // Slots keep a sixteenth of the partition clear at both ends, away from the work
    // processBlock() does at the boundary: with 512 samples they lie between positions 32 and 479.
    firstBuildSlot_ = partition_ / 16;
    lastBuildSlot_ = partition_ - 1 - partition_ / 16;
    activeSet_ = 0;
    setBands_[0] = setBands_[1] = 0;
    frequenciesOnly_ = false;
    building_ = false;
    historyIndex_ = position_ = dryIndex_ = 0;
    if (blockSetup_ && designSetup_ && buffers) {
        built_ = true;
        buildKernels(0);
        kernelsDirty_ = false;
    } else {
        // Without set-ups processBlock() computes nothing: the filtered bands stay at the zeros
        // assigned above and the last band carries the whole delayed input.
        releaseSetups();
        kernelsDirty_ = true;
    }
    reset();
}

void LinearPhaseCrossover::configure(int32_t bands, const double* freqs) {
    const int32_t n = std::clamp(bands, 1, maxBands_);
    double list[kMaxCrossovers] = {};
    sanitizeCrossoverFrequencies(n, freqs, list, sampleRate_, 20.0, 20000.0, 1.0 / 3.0);
    if (n == bands_ && std::equal(list, list + n - 1, crossoverHz_)) return;
    frequenciesOnly_ = n == bands_;
    bands_ = n;
    std::copy(list, list + kMaxCrossovers, crossoverHz_);
    kernelsDirty_ = true;
}

// Builds all outdated kernels in this one call, straight into the active set: with the signal
// cleared there is no old output to crossfade from. A build in progress is dropped, since
// crossoverHz_ already holds the latest frequencies.
void LinearPhaseCrossover::reset() {
    if (!built_) return;
    clearSignal();
    if (kernelsDirty_ || building_) {
        buildKernels(activeSet_);
        kernelsDirty_ = false;
        frequenciesOnly_ = false;
        building_ = false;
    }
}

// Unlike reset(), leaves the kernel design to the build slots of the first partition. That
// partition plays the zeros just written to bandOut_ in any case, so the kernels are first needed
// at its end, where finishAtStep_ has processBlock() complete them.
void LinearPhaseCrossover::resetSpread() {
    if (!built_) return;
    const bool pending = kernelsDirty_ || building_;
    building_ = false;
    clearSignal();
    if (!pending) return;
    frequenciesOnly_ = false;  // nothing to crossfade from: the bands start silent
    startBuild();
    finishAtStep_ = true;
}

void LinearPhaseCrossover::clearSignal() {
    const size_t window = static_cast<size_t>(blockSize_) * sizeof(float);
    const size_t spectra = static_cast<size_t>(partitions_) * window;
    for (int c = 0; c < 2; ++c) {
        std::memset(inputWindow_[c].get(), 0, window);
        std::memset(history_[c].get(), 0, spectra);
        std::fill(inputPartition_[c].begin(), inputPartition_[c].end(), 0.0f);
        std::fill(dry_[c].begin(), dry_[c].end(), 0.0);
        std::fill(bandOut_[c].begin(), bandOut_[c].end(), 0.0f);
    }
    historyIndex_ = position_ = dryIndex_ = 0;
    // The count includes the sample the slot falls on: with a first slot of 32 it starts at 33 and
    // runs out at position 32.
    untilBuildSlot_ = firstBuildSlot_ + 1;
    for (auto& set : tailReady_)
        for (auto& band : set) band[0] = band[1] = false;
}

bool LinearPhaseCrossover::pushSample(const double in[2], double out[][2]) {
    const int32_t last = bands_ - 1;
    if (dry_[0].empty()) {  // never built: nothing to delay with
        for (int32_t b = 0; b <= last; ++b) out[b][0] = out[b][1] = 0.0;
        return false;
    }
    for (int c = 0; c < 2; ++c) {
        // A non-finite sample would enter a spectrum in history_ and spoil the output for as long
        // as that spectrum is in use.
        const double x = std::isfinite(in[c]) ? in[c] : 0.0;
        inputPartition_[c][position_] = static_cast<float>(x);
        double& slot = dry_[c][dryIndex_];
        const double old = slot;
        slot = x;
        double sum = 0.0;
        for (int32_t b = 0; b < last; ++b) {
            const double v = bandOut_[c][b * partition_ + position_];
            out[b][c] = v;
            sum += v;
        }
        // Taking the remainder makes the bands add up to the delayed input, apart from rounding,
        // even while kernels crossfade or are still missing.
        out[last][c] = old - sum;
    }
    if (++dryIndex_ == static_cast<int32_t>(dry_[0].size())) dryIndex_ = 0;
    return true;
}

namespace {

// pushSample's steps for one channel over a run: the finite input into the
// partition and the dry ring, the bands played, and the last band as the dry
// sample less their sum (added in band order). kOthers: bands before the
// last, 0 when not known here.
template <int kOthers>
int32_t pushChannelRun(const double* in, int32_t m, float* part, double* dry, int32_t drySize, int32_t d,
                       const float* played, int32_t partition, double* const* band, int32_t at, int32_t others) {
    if constexpr (kOthers > 0) others = kOthers;
    const float* p0 = played;
    const float* p1 = played + partition;
    double* y0 = band[0] + at;
    double* y1 = others > 1 ? band[1] + at : nullptr;
    double* rest = band[others] + at;
    for (int32_t i = 0; i < m; ++i) {
        const double x = std::isfinite(in[i]) ? in[i] : 0.0;
        part[i] = static_cast<float>(x);
        const double old = dry[d];
        dry[d] = x;
        if (++d == drySize) d = 0;
        double sum = 0.0;
        if constexpr (kOthers == 1 || kOthers == 2) {
            const double v0 = p0[i];
            y0[i] = v0;
            sum += v0;
            if constexpr (kOthers == 2) {
                const double v1 = p1[i];
                y1[i] = v1;
                sum += v1;
            }
        } else {
            for (int32_t b = 0; b < others; ++b) {
                const double v = played[b * partition + i];
                band[b][at + i] = v;
                sum += v;
            }
        }
        rest[i] = old - sum;
    }
    return d;
}

}  // namespace

// Handles m samples that must not reach past the end of the partition, because the input and band
// pointers advance without wrapping; pushBlock() cuts its runs accordingly. position_ is left for
// the caller to move.
void LinearPhaseCrossover::pushRun(const double* in0, const double* in1, int32_t m, double* const* band0,
                                   double* const* band1, int32_t at) {
    const int32_t others = bands_ - 1;
    const auto drySize = static_cast<int32_t>(dry_[0].size());
    int32_t d = dryIndex_;
    for (int c = 0; c < 2; ++c) {
        const double* in = c ? in1 : in0;
        double* const* band = c ? band1 : band0;
        float* part = inputPartition_[c].data() + position_;
        double* dry = dry_[c].data();
        const float* played = bandOut_[c].data() + position_;
        auto run = others == 2   ? pushChannelRun<2>
                   : others == 1 ? pushChannelRun<1>
                                 : pushChannelRun<0>;
        d = run(in, m, part, dry, drySize, dryIndex_, played, partition_, band, at, others);
    }
    dryIndex_ = d;
}

void LinearPhaseCrossover::pushBlock(const double* in0, const double* in1, int32_t n, double* const* band0,
                                     double* const* band1) {
    if (dry_[0].empty()) {  // never built: as pushSample
        for (int32_t b = 0; b < bands_; ++b)
            for (int32_t i = 0; i < n; ++i) band0[b][i] = band1[b][i] = 0.0;
        return;
    }
    for (int32_t done = 0; done < n;) {
        // Up to the next build slot or the partition's end, whichever comes first.
        int32_t m = std::min(n - done, partition_ - position_);
        m = std::max(1, std::min(m, untilBuildSlot_));
        pushRun(in0 + done, in1 + done, m, band0, band1, done);
        done += m;
        untilBuildSlot_ -= m;
        position_ += m - 1;  // the run's last sample, where push would stand
        if (untilBuildSlot_ <= 0) buildSlot();
        if (++position_ == partition_) {
            position_ = 0;
            untilBuildSlot_ = firstBuildSlot_ + 1;
            // The bands computed here from the completed partition are played from the next sample
            // on.
            processBlock();
        }
    }
}

// Does at most one unit of work per slot, a build piece or one tail sum, so that the cost is
// spread over the partition. Build pieces go first: convolveBand() makes up for a missing tail,
// while an unfinished build puts off the new kernels.
void LinearPhaseCrossover::buildSlot() {
    untilBuildSlot_ = position_ + slotSpacing_ <= lastBuildSlot_ ? slotSpacing_ : 1 << 30;
    if (!built_) return;
    if (!building_) {
        if (!kernelsDirty_) {
            sumTail();
            return;
        }
        startBuild();
    }
    if (buildPiece_ < buildPieces_) {
        const int32_t per = piecesPerKernel();
        buildPiece(buildSet_, buildPiece_ / per, buildPiece_ % per, buildBands_, buildHz_);
        ++buildPiece_;
        return;
    }
    sumTail();
}

void LinearPhaseCrossover::startBuild() {
    // Built from the configuration of this moment; a later change marks the
    // kernels again and is built once this build is in use.
    building_ = true;
    finishAtStep_ = false;
    buildFrequenciesOnly_ = frequenciesOnly_;
    buildSet_ = 1 - activeSet_;
    buildBands_ = bands_;
    std::copy(crossoverHz_, crossoverHz_ + kMaxCrossovers, buildHz_);
    buildPiece_ = 0;
    buildPieces_ = (bands_ - 1) * piecesPerKernel();
    setBands_[buildSet_] = bands_;
    for (auto& band : tailReady_[buildSet_]) band[0] = band[1] = false;
    kernelsDirty_ = false;
    frequenciesOnly_ = false;
}

// Sums one channel of one band per call, over all partitions but the newest, whose input is not
// complete yet. This works ahead of time because historyIndex_ already points to the slot the next
// spectrum will take, so partition 1 meets the latest stored one. Returns false when nothing is
// left to sum.
bool LinearPhaseCrossover::sumTail() {
    if (!tailsOn_) return false;
    // The active set first; the finished build's set, which the next step
    // switches to, after it.
    const bool switching = building_ && buildPiece_ == buildPieces_;
    // Both sets are covered because a crossfade convolves with both.
    for (int32_t which = 0; which < (switching ? 2 : 1); ++which) {
        const int32_t set = which == 0 ? activeSet_ : buildSet_;
        const int32_t bands = std::min(setBands_[set] - 1, kTailBands);
        for (int32_t b = 0; b < bands; ++b) {
            for (int c = 0; c < 2; ++c) {
                if (tailReady_[set][b][c]) continue;
                float* t = tails_[set][b][c].get();
                std::memset(t, 0, static_cast<size_t>(blockSize_) * sizeof(float));
                accumulatePartitions(set, b, c, 1, t);
                tailReady_[set][b][c] = true;
                return true;
            }
        }
    }
    return false;
}

// Order matters here: the set is switched first, the new spectrum is stored before any band reads
// it, and historyIndex_ moves on only after the last convolution.
void LinearPhaseCrossover::processBlock() {
    if (!built_) return;
    bool crossfade = false;
    if (building_ && finishAtStep_) {
        // The first partition after resetSpread plays the new kernels whatever
        // is left of their build; only more bands than its slots hold leave any.
        const int32_t per = piecesPerKernel();
        for (; buildPiece_ < buildPieces_; ++buildPiece_)
            buildPiece(buildSet_, buildPiece_ / per, buildPiece_ % per, buildBands_, buildHz_);
        finishAtStep_ = false;
    }
    if (building_ && buildPiece_ == buildPieces_) {
        // The counts are compared as well as the flag: a change from 2 to 3 bands followed by a
        // new frequency before the build starts leaves the flag true, though the active set has no
        // kernel for the added band.
        crossfade = buildFrequenciesOnly_ && buildBands_ == setBands_[activeSet_];
        activeSet_ = buildSet_;
        building_ = false;
    }
    // Bands the active kernels do not have (their count changed and the new
    // kernels are still being built) stay silent.
    const int32_t kernelBands = setBands_[activeSet_] - 1;
    for (int32_t b = std::max(kernelBands, 0); b < bands_ - 1; ++b)
        for (int c = 0; c < 2; ++c) std::fill_n(bandOutput(c, b), partition_, 0.0f);

    const int32_t p = partition_;
    for (int c = 0; c < 2; ++c) {
        float* window = inputWindow_[c].get();
        // The window is the previous partition followed by the new one. Of the circular
        // convolution only the second half is free of wrap-around, which is why `fresh` and
        // `faded` start p samples in.
        std::memmove(window, window + p, static_cast<size_t>(p) * sizeof(float));
        std::memcpy(window + p, inputPartition_[c].data(), static_cast<size_t>(p) * sizeof(float));
        pffft_transform(blockSetup_, window, history_[c].get() + historyIndex_ * blockSize_, scratch_.get(),
                        PFFFT_FORWARD);
    }

    const float* fresh = accumulator_.get() + p;
    const float* faded = accumulator2_.get() + p;
    for (int32_t b = 0; b < kernelBands && b < bands_ - 1; ++b) {
        for (int c = 0; c < 2; ++c) {
            float* dst = bandOutput(c, b);
            convolveBand(activeSet_, b, c, accumulator_.get());
            if (!crossfade) {
                std::memcpy(dst, fresh, static_cast<size_t>(p) * sizeof(float));
                continue;
            }
            convolveBand(1 - activeSet_, b, c, accumulator2_.get());
            const float step = 1.0f / static_cast<float>(p);
            // The weight of the new kernels rises from 0.5/p to 1 - 0.5/p; with p = 512 that is
            // about 0.001 to 0.999.
            for (int32_t j = 0; j < p; ++j)
                dst[j] = faded[j] + (static_cast<float>(j) + 0.5f) * step * (fresh[j] - faded[j]);
        }
    }
    historyIndex_ = (historyIndex_ + 1) % partitions_;
    for (auto& set : tailReady_)
        for (auto& band : set) band[0] = band[1] = false;
}

// Leaves two partitions of samples in out, of which the caller uses the second. Falls back to the
// full sum when the tail was not prepared in time, with the same result apart from rounding.
void LinearPhaseCrossover::convolveBand(int32_t set, int32_t band, int32_t channel, float* out) {
    const size_t bytes = static_cast<size_t>(blockSize_) * sizeof(float);
    if (band < kTailBands && tailReady_[set][band][channel]) {
        // The older partitions were summed ahead; only the newest input is left.
        std::memcpy(out, tails_[set][band][channel].get(), bytes);
        const float scale = 1.0f / static_cast<float>(blockSize_);
        pffft_zconvolve_accumulate(blockSetup_, history_[channel].get() + historyIndex_ * blockSize_,
                                   kernel(set, band), out, scale);
    } else {
        std::memset(out, 0, bytes);
        accumulatePartitions(set, band, channel, 0, out);
    }
    pffft_transform(blockSetup_, out, out, scratch_.get(), PFFFT_BACKWARD);
}

void LinearPhaseCrossover::accumulatePartitions(int32_t set, int32_t band, int32_t channel, int32_t from,
                                                float* out) {
    // PFFFT does not scale its transforms, so a forward and backward pair multiplies by the size;
    // this factor takes it out.
    const float scale = 1.0f / static_cast<float>(blockSize_);
    const float* history = history_[channel].get();
    const float* k = kernel(set, band);
    for (int32_t i = from; i < partitions_; ++i) {
        // Kernel partition i meets the input from i partitions ago. With 8 partitions and
        // historyIndex_ at 2, i = 3 reads slot (8 + 2 - 3) % 8 = 7; adding partitions_ keeps the
        // dividend positive.
        const int32_t slot = (partitions_ + historyIndex_ - i) % partitions_;
        pffft_zconvolve_accumulate(blockSetup_, history + slot * blockSize_, k + i * blockSize_, out, scale);
    }
}

int32_t LinearPhaseCrossover::piecesPerKernel() const {
    return kDesignPieces + 1 + (partitions_ + kPartitionsPerPiece - 1) / kPartitionsPerPiece;
}

void LinearPhaseCrossover::buildKernels(int32_t set) {
    if (!built_) return;
    setBands_[set] = bands_;
    for (auto& band : tailReady_[set]) band[0] = band[1] = false;
    const int32_t per = piecesPerKernel();
    for (int32_t b = 0; b < bands_ - 1; ++b)
        for (int32_t piece = 0; piece < per; ++piece) buildPiece(set, b, piece, bands_, crossoverHz_);
}

// One step of the kernel for band b. The steps hand over through designSpectrum_ and impulse_, so
// they must run in order, and one kernel must be finished before the next begins. accumulator_ is
// only borrowed within a step, as processBlock() uses it too.
void LinearPhaseCrossover::buildPiece(int32_t set, int32_t b, int32_t piece, int32_t bands, const double* freqs) {
    const int32_t n = firLength_;
    const int32_t size = designSize_;
    float* spectrum = designSpectrum_.get();
    float* impulse = impulse_.get();
    if (piece < kDesignPieces) {
        // Zero-phase design spectrum in the ordered layout: DC, Nyquist, then bins.
        const double binHz = sampleRate_ / size;
        // Shares out bins 1 to n - 1 with no gap or overlap despite the integer division, since
        // each piece starts where the one before ended.
        const int32_t from = 1 + piece * (n - 1) / kDesignPieces;
        const int32_t to = 1 + (piece + 1) * (n - 1) / kDesignPieces;
        if (piece == 0) {
            spectrum[0] = static_cast<float>(crossoverBandMagnitude(b, bands, freqs, 0.0));
            spectrum[1] = static_cast<float>(crossoverBandMagnitude(b, bands, freqs, n * binHz));
        }
        for (int32_t k = from; k < to; ++k) {
            spectrum[2 * k] = static_cast<float>(crossoverBandMagnitude(b, bands, freqs, k * binHz));
            // With no imaginary part the impulse comes out symmetric about index 0.
            spectrum[2 * k + 1] = 0.0f;
        }
        return;
    }
    if (piece == kDesignPieces) {
        pffft_transform_ordered(designSetup_, spectrum, impulse, scratch_.get(), PFFFT_BACKWARD);
        return;
    }

    // Centred on tap `centre`, tapered, cut into partitions.
    const double norm = 1.0 / size;
    float* block = accumulator_.get();
    float* dst = kernel(set, b);
    const int32_t first = (piece - kDesignPieces - 1) * kPartitionsPerPiece;
    for (int32_t part = first; part < first + kPartitionsPerPiece && part < partitions_; ++part) {
        // The second half of the block stays zero; the overlap-save window needs this padding for
        // its own second half to be a linear convolution.
        std::memset(block, 0, static_cast<size_t>(blockSize_) * sizeof(float));
        for (int32_t j = 0; j < partition_; ++j) {
            const int32_t tap = j + part * partition_;
            if (tap >= n - 1) break;
            // Moves the peak from index 0 to tap centre_, wrapping the negative half: with n =
            // 4096 and size 8192, tap 0 reads index 6145, tap 2047 index 0 and tap 4094 index
            // 2047.
            const int32_t from = ((tap - centre_) % size + size) % size;
            block[j] = static_cast<float>(impulse[from] * window_[tap] * norm);
        }
        pffft_transform(blockSetup_, block, dst + part * blockSize_, scratch_.get(), PFFFT_FORWARD);
    }
}
