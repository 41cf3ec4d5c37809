#pragma once
// A run of biquad sections over a block of both key channels, reordered as a
// wavefront: in step t section k takes sample t - k, so the sections of one
// step do not wait on each other and their ticks overlap. Every section sees
// the same samples in the same order with the same operations as tickFlush
// (without its flush), so the results are bit for bit those of the plain
// per-sample cascade. Other serial work on the same samples may ride along,
// one step per sample, its chain overlapping the sections'. SSE2 builds only.

#include <cstdint>

#include "engine/dsp/Biquad.h"
#include "engine/dsp/SlidingMaxWindow.h"
#include "engine/keychain/ReleaseAhead.h"
#include "engine/dsp/StereoBiquad.h"

// A linked detector riding along on a one-section wave, whose chain leaves
// most of each step's time idle: magnitude[i] = the larger of the two outputs'
// magnitudes, as std::max(|y0|, |y1|) gives it, for all n samples, and the first
// run->count of them pushed into the window as its SteadyRun describes, with
// their levels in level[i]; run->newer is left where the pushes took it.
// With peakRun, a second window, the trigger's, takes the same magnitudes
// likewise: the first peakRun->count of them, their results in peak[i]; only
// the float form does so, the others set peakRun->count to 0.
struct KeyWaveDetector {
    SlidingMaxWindow::SteadyRun* run = nullptr;
    double* magnitude = nullptr;
    double* level = nullptr;
    SlidingMaxWindow::SteadyRun* peakRun = nullptr;
    double* peak = nullptr;
};

// What rides along with a wave, each when not null: a release, its n steps run
// as ReleaseAhead::run does; a two-channel section run over the wave's input
// (its output with bandOnOutput) as its processStereoBlock does, into band0
// and band1 (which overlap nothing); the detector, on a wave of one section
// only (others leave it be).
struct KeyWaveRiders {
    const ReleaseAhead* release = nullptr;
    StereoBiquad* band = nullptr;
    double* band0 = nullptr;
    double* band1 = nullptr;
    const KeyWaveDetector* detector = nullptr;
    bool bandOnOutput = false;
};

#if defined(__SSE2__)
#define KVX_KEY_WAVEFRONT 1
// 256-bit registers where the CPU has them, chosen at run time. Not on Windows,
// where GCC misaligns 32-byte stack spills.
#if defined(__linux__) && defined(__GNUC__)
#define KVX_KEY_WAVE_AVX 1
#endif

namespace kvx {

// Sections sec[0..count) over n samples: x is the input, y the output of the
// last section (y may be x itself, not overlap it otherwise); st0/st1 are the
// states of channels 0 and 1. Needs 1 <= count <= kWaveMaxSections and n >= count.
using KeyWaveFn = void (*)(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1,
                           const double* x0, const double* x1, double* y0, double* y1, int32_t n,
                           const KeyWaveRiders& riders);

// Longer cascades run as several waves, one after the other, in place.
inline constexpr int32_t kWaveMaxSections = 10;

// The baseline for every CPU with SSE2.
void keyWaveSse2(const BiquadSection* sec, int32_t count, BiquadState* st0, BiquadState* st1, const double* x0,
                 const double* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders);
// The form the key chains run: the fastest this CPU has, chosen once. Tests
// set it to the baseline to check both.
KeyWaveFn& keyWaveActive();
// One section's wave (the form every CPU runs for one) over float inputs,
// each converted to double as it is read: the same bits as over the
// converted inputs. Takes no band; y0 and y1 overlap nothing.
void keyWaveOneSection(const BiquadSection* sec, BiquadState* st0, BiquadState* st1, const float* x0,
                       const float* x1, double* y0, double* y1, int32_t n, const KeyWaveRiders& riders);

}  // namespace kvx
#endif
