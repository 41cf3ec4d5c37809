// Per-sample detection and gain decision of the gate engine.

#include <algorithm>
#include <cmath>

#include "engine/dsp/DspMath.h"
#include "engine/dynamics/UnlinkedDetector.h"
#include "engine/GateEngine.h"

using kvx::magnitudeOrZero;

// Gives the reject reference one sample at a time. With a one-channel key or sidechain the second
// filter channel is not stepped and the right side repeats the left.
StereoPair GateEngine::bleedReference(BleedMode mode, double tap0, double tap1, bool keyStereo, double side0,
                                      double side1, bool sideStereo) {
    StereoPair ref;
    switch (mode) {
        case BleedMode::kBand:
            ref.left = magnitudeOrZero(rejectBandPass_.process(0, tap0));
            ref.right = keyStereo ? magnitudeOrZero(rejectBandPass_.process(1, tap1)) : ref.left;
            break;
        case BleedMode::kSidechain:
            ref.left = magnitudeOrZero(sidechainRefChain_.process(0, side0).output);
            ref.right = sideStereo ? magnitudeOrZero(sidechainRefChain_.process(1, side1).output) : ref.left;
            break;
        case BleedMode::kOff:
            break;
    }
    return ref;
}

// Takes k0, k1 and the references as they come and does not rectify them, so the caller passes
// magnitudes. Linked, only the first window of each kind is pushed, so the second ones go stale
// until handOverToUnlinked clears them.
DetectResult GateEngine::detectKey(double k0, double k1, double ref0, double ref1, bool linked, bool bleedOn) {
    DetectResult r;
    if (linked) {
        const double level = detectorWindows_[0].push(std::max(k0, k1));
        detectorLevel_[0] = detectorLevel_[1] = level;
        if (bleedOn) {
            const double ref = rejectWindows_[0].push(std::max(ref0, ref1));
            // The key must reach the reference times the margin: at a margin of 2 and a reference
            // of 0.2, a level of 0.3 is refused and 0.4 passes.
            r.allowed0 = r.allowed1 = level >= ref * rejectMarginFactor_;
        }
        return r;
    }
    detectorLevel_[0] = detectorWindows_[0].push(k0);
    detectorLevel_[1] = detectorWindows_[1].push(k1);
    if (bleedOn) {
        const double r0 = rejectWindows_[0].push(ref0);
        const double r1 = rejectWindows_[1].push(ref1);
        r.allowed0 = !(detectorLevel_[0] < r0 * rejectMarginFactor_);
        r.allowed1 = !(detectorLevel_[1] < r1 * rejectMarginFactor_);
    }
    return r;
}

// The key, tap, band and output pointers start at this chunk, while the sidechain is indexed from
// the start of the whole block, which is what base is for. A non-null reference0, used unlinked
// with bleed rejection on, asks for the reference magnitudes in place of the allowed flags.
void GateEngine::detectBlock(const BlockSetup& b, int32_t base, int32_t n, const double* key0, const double* key1,
                             const double* tap0, const double* tap1, double* level0, double* level1, double* level,
                             bool* allowed0, bool* allowed1, const double* band0, const double* band1,
                             double* reference0, double* reference1) {
    // Keeps the scratch arrays small on the stack: 150 samples run as passes of 64, 64 and 22.
    constexpr int32_t kPass = 64;
    const bool linked = b.linked;
    const bool bleedOn = b.bleed != BleedMode::kOff;
    const double margin = rejectMarginFactor_;
    for (int32_t o = 0; o < n; o += kPass) {
        const int32_t m = std::min(kPass, n - o);
        double k0[kPass], r0[kPass], r1[kPass];
        // Only the linked key is rectified here, since the maximum needs magnitudes; unlinked,
        // detectUnlinked gets the raw key.
        if (linked)
            for (int32_t i = 0; i < m; ++i) k0[i] = std::max(magnitudeOrZero(key0[o + i]), magnitudeOrZero(key1[o + i]));

        // The reference, as bleedReference gives it: magnitudes in r0 and r1, or
        // (unlinked, the band-pass run already) the band-pass's outputs as they are.
        const double* ref0 = r0;
        const double* ref1 = r1;
        if (b.bleed == BleedMode::kBand) {
            if (b.keyStereo) {
                const double* y0 = band0 ? band0 + o : r0;
                const double* y1 = band1 ? band1 + o : r1;
                // Bands already worked out beside the key filters must not be run again, or the
                // filter's state would step twice over the same samples.
                if (!band0) rejectBandPass_.processStereoBlock(tap0 + o, tap1 + o, r0, r1, m);
                if (linked) {
                    for (int32_t i = 0; i < m; ++i) {
                        r0[i] = magnitudeOrZero(y0[i]);
                        r1[i] = magnitudeOrZero(y1[i]);
                    }
                } else {
                    // The fused detector takes the magnitudes itself.
                    ref0 = y0;
                    ref1 = y1;
                }
            } else {
                // A one-channel key steps only channel 0 of the band-pass, as bleedReference does.
                for (int32_t i = 0; i < m; ++i) r0[i] = r1[i] = magnitudeOrZero(rejectBandPass_.process(0, tap0[o + i]));
            }
        } else if (b.bleed == BleedMode::kSidechain) {
            const float* sc0 = b.side0;
            const float* sc1 = b.side1;
            for (int32_t i = 0; i < m; ++i) {
                const int32_t j = base + o + i;
                const double side0 = sc0 ? static_cast<double>(sc0[j]) : 0.0;
                const double side1 = sc1 ? static_cast<double>(sc1[j]) : side0;
                if (b.sideStereo) {
                    KeyFilterOutput f0, f1;
                    sidechainRefChain_.processStereo(side0, side1, f0, f1);
                    r0[i] = magnitudeOrZero(f0.output);
                    r1[i] = magnitudeOrZero(f1.output);
                } else {
                    r0[i] = r1[i] = magnitudeOrZero(sidechainRefChain_.process(0, side0).output);
                }
            }
        }

        double* l0 = level0 + o;
        double* l1 = level1 + o;
        double* lv = level + o;
        bool* a0 = allowed0 + o;
        bool* a1 = allowed1 + o;
        if (linked) {
            detectorWindows_[0].pushBlock(k0, l0, m);
            for (int32_t i = 0; i < m; ++i) lv[i] = l1[i] = l0[i];
            if (bleedOn) {
                // The channels merge before the window, so a single reject window serves the
                // linked pair, matching the single detector window.
                for (int32_t i = 0; i < m; ++i) r0[i] = std::max(r0[i], r1[i]);
                rejectWindows_[0].pushBlock(r0, r0, m);
                for (int32_t i = 0; i < m; ++i) a0[i] = a1[i] = l0[i] >= r0[i] * margin;
            } else {
                for (int32_t i = 0; i < m; ++i) a0[i] = a1[i] = true;
            }
        } else {
            UnlinkedDetectIo io;
            io.key0 = key0 + o;
            io.key1 = key1 + o;
            // A null reference tells detectUnlinked that bleed rejection is off.
            io.ref0 = bleedOn ? ref0 : nullptr;
            io.ref1 = bleedOn ? ref1 : nullptr;
            io.margin = margin;
            io.level0 = l0;
            io.level1 = l1;
            io.level = lv;
            io.allowed0 = a0;
            io.allowed1 = a1;
            if (bleedOn && reference0) {
                io.magnitude0 = reference0 + o;
                io.magnitude1 = reference1 + o;
            }
            detectUnlinked(io, m);
        }
    }
    // Leaves the members as a sample-by-sample run would, for readers such as beginBlock when it
    // arms the trigger. An empty chunk keeps the earlier levels.
    if (n > 0) {
        detectorLevel_[0] = level0[n - 1];
        detectorLevel_[1] = level1[n - 1];
    }
}

// Alternates between steady runs handled in one go and single samples where a window has work of
// its own. Each turn advances by at least one sample, so the loop ends.
void GateEngine::detectUnlinked(const UnlinkedDetectIo& io, int32_t n) {
    SlidingMaxWindow* const det = detectorWindows_;
    // When the magnitudes are handed out, the reject windows stay untouched here because gateChunk
    // passes them to RejectOnDemand; pushing here as well would feed them the same samples twice.
    SlidingMaxWindow* const rej = io.ref0 && !io.magnitude0 ? rejectWindows_ : nullptr;
    for (int32_t i = 0; i < n;) {
        // The stretch over which none of the windows rebuilds or fills: the two
        // channels' windows need not be in step (the second restarts from clear
        // at a handover), so it is the shortest of their runs.
        SlidingMaxWindow::SteadyRun d[2] = {det[0].steadyRun(n - i), det[1].steadyRun(n - i)};
        SlidingMaxWindow::SteadyRun r[2];
        // Runs of 40 and 25 in the detector windows and 30 and 33 in the reject windows give a
        // shared run of 25.
        int32_t count = std::min(d[0].count, d[1].count);
        if (rej) {
            r[0] = rej[0].steadyRun(n - i);
            r[1] = rej[1].steadyRun(n - i);
            count = std::min(count, std::min(r[0].count, r[1].count));
        }
        if (count > 0) {
            pushUnlinkedSteady(d, rej ? r : nullptr, io.from(i), count);
            // Every window that took part is closed with the shared count, not its own longer run,
            // before steadyRun is asked again.
            det[0].endSteadyRun(count, d[0].newer);
            det[1].endSteadyRun(count, d[1].newer);
            if (rej) {
                rej[0].endSteadyRun(count, r[0].newer);
                rej[1].endSteadyRun(count, r[1].newer);
            }
            i += count;
            continue;
        }
        // A window rebuilds or is still filling: this sample as detectKey takes it.
        const double lev0 = det[0].push(magnitudeOrZero(io.key0[i]));
        const double lev1 = det[1].push(magnitudeOrZero(io.key1[i]));
        io.level0[i] = lev0;
        io.level1[i] = lev1;
        io.level[i] = std::max(lev0, lev1);
        if (rej) {
            io.allowed0[i] = !(lev0 < rej[0].push(magnitudeOrZero(io.ref0[i])) * io.margin);
            io.allowed1[i] = !(lev1 < rej[1].push(magnitudeOrZero(io.ref1[i])) * io.margin);
        } else if (io.magnitude0) {
            // Only the magnitudes are stored; the allowed flags stay unwritten, so a caller that
            // passes reference0 must not read them.
            io.magnitude0[i] = magnitudeOrZero(io.ref0[i]);
            io.magnitude1[i] = magnitudeOrZero(io.ref1[i]);
        } else {
            io.allowed0[i] = io.allowed1[i] = true;
        }
        ++i;
    }
}

// Steps the hold or gate state, so it must be called once per sample and channel, in order. The
// open and closed targets come from beginBlock, which swaps them for ducking.
double GateEngine::gateTargetDb(int32_t channel, double level, bool allowed) {
    const int c = channel ? 1 : 0;
    if (settings_.gateMode == kModeExpand) {
        // A refused key enters the hold as silence, so a level held from before can still keep the
        // expander open.
        double x = allowed ? level : 0.0;
        x = expanderHolds_[c].step(x);
        expanderOpen_[c] = x >= openThreshold_;
        // The floor meets the curve, as 1e-6 is exactly -120 dB, and it keeps zero away from the
        // logarithm.
        const double db = x > 1e-6 ? 20.0 * std::log10(x) : -120.0;
        const double gr = expanderGainDb(db, expander_);
        // Turns a reduction into a gain between -90 and 0 dB: 12 gives -12, 95 gives -90, and a
        // negative reduction gives 0.
        return gr >= 90.0 ? -90.0 : (gr > 0.0 ? -gr : 0.0);
    }
    const bool open = gates_[c].step(level, allowed);
    return open ? openTargetDb_ : closedTargetDb_;
}

double GateEngine::channelGain(int32_t channel, double level, bool allowed) {
    return envelopes_[channel ? 1 : 0].step(gateTargetDb(channel, level, allowed));
}

EnvelopeRest GateEngine::envelopeRest() const {
    // Both channels' envelopes share one configuration.
    const GainEnvelope& e = envelopes_[0];
    // The floor is raised by one part in a billion, 0.1 becoming 0.1000000001, which leaves room
    // for rounding when a gain is compared with it.
    return {settings_.gateMode == kModeDuck, e.fullMute(), e.floorGain() * 1.000000001};
}

// Builds the rest values on each call; the block loops fetch them once per chunk and use the other
// overload.
int32_t GateEngine::stateCodeFor(bool expand, int32_t state, double gain) const {
    return stateCodeFor(expand, state, gain, envelopeRest());
}

int32_t GateEngine::gateStateCode(int32_t channel) const {
    const int c = channel ? 1 : 0;
    const bool expand = settings_.gateMode == kModeExpand;
    // The expander does not step gates_, so its state comes from the open flag instead.
    return stateCodeFor(expand, expand ? (expanderOpen_[c] ? kStateOpen : kStateClosed) : gates_[c].state,
                        envelopes_[c].gain());
}

// The higher priority wins and a tie keeps the first channel's code. Linked or mono, the second
// channel is not read, since it is not stepped then.
int32_t GateEngine::combinedStateCode(bool linked, bool stereo) const {
    int32_t code = gateStateCode(0);
    if (!linked && stereo) {
        const int32_t other = gateStateCode(1);
        if (statePriority(other) > statePriority(code)) code = other;
    }
    return code;
}

// Linked, only channel 0 is stepped, so channel 1 takes over its state and gain and goes on
// without a jump. beginBlock calls this before the first unlinked sample.
void GateEngine::handOverToUnlinked() {
    gates_[1].state = gates_[0].state;
    gates_[1].holdCounter = gates_[0].holdCounter;
    expanderHolds_[1].heldLevel = expanderHolds_[0].heldLevel;
    expanderHolds_[1].counter = expanderHolds_[0].counter;
    envelopes_[1].copyGainFrom(envelopes_[0]);
    // These windows still hold samples from before the channels were linked, which would otherwise
    // count as current peaks.
    detectorWindows_[1].clear();
    rejectWindows_[1].clear();
}
