#pragma once
// Two-channel lookahead delay. A change of delay after audio has run is
// crossfaded over 10 ms between the two read positions; before that it jumps.

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/dsp/DspMath.h"
#include "engine/EngineTypes.h"

class DelayLine {
public:
    // Sizes both rings for maxMs at the rate (allocates), then resets.
    void prepare(double sampleRate, double maxMs);
    void setDelay(double ms);
    void reset();

    StereoPair process(double l, double r) {
        running_ = true;
        left_[static_cast<size_t>(write_)] = l;
        right_[static_cast<size_t>(write_)] = r;
        StereoPair out;
        if (!fading_ && current_ == target_) {
            const auto idx = static_cast<size_t>((write_ - current_) & mask_);
            out = {left_[idx], right_[idx]};
        } else {
            if (!fading_) {
                fading_ = true;
                fadeTo_ = target_;
                fadeCounter_ = 0;
            }
            ++fadeCounter_;
            const double s = kvx::smoothstep(static_cast<double>(fadeCounter_) / crossfadeLength_);
            const auto a = static_cast<size_t>((write_ - current_) & mask_);
            const auto b = static_cast<size_t>((write_ - fadeTo_) & mask_);
            out.left = (1.0 - s) * left_[a] + s * left_[b];
            out.right = (1.0 - s) * right_[a] + s * right_[b];
            if (fadeCounter_ >= crossfadeLength_) {
                current_ = fadeTo_;
                fading_ = false;
            }
        }
        write_ = (write_ + 1) & mask_;
        return out;
    }

    // No crossfade running or due: process() would read at the current delay.
    bool steady() const { return !fading_ && current_ == target_; }
    // n process() calls while steady(): the inputs go into the rings first, then
    // the delayed samples come out, in stretches short enough that no write lands
    // on a sample still to be read.
    void processSteadyBlock(const float* l, const float* r, double* outL, double* outR, int32_t n) {
        steadyRuns(l, r, n, [&](int32_t at, int64_t rd, int32_t run) {
            for (int32_t k = 0; k < run; ++k) {
                outL[at + k] = left_[static_cast<size_t>(rd + k)];
                outR[at + k] = right_[static_cast<size_t>(rd + k)];
            }
        });
    }

    // processSteadyBlock without the copy out, where the n delayed samples lie
    // in one stretch of each ring: the inputs go in and outL, outR point at the
    // delayed samples in the rings, valid until the next write. False (and
    // nothing done) otherwise.
    bool processSteadyInPlace(const float* l, const float* r, const double*& outL, const double*& outR, int32_t n) {
        const int64_t ring = mask_ + 1;
        if (n > ring - current_) return false;  // a write would land on a sample still to be read
        const int64_t rd = (write_ - current_) & mask_;
        if (rd + n > ring) return false;
        writeRings(l, r, n);
        outL = left_.data() + rd;
        outR = right_.data() + rd;
        return true;
    }

    // processSteadyBlock with what comes out written at once as the output:
    // outL[i] = float(delayed * gain[i]), times g after the gain unless g is 1,
    // and outR likewise unless it is null. The delayed samples are not kept, so
    // the pass that stored them goes. The outputs may be the inputs: each stretch
    // takes its inputs into the rings before it writes its outputs.
    void processSteadyBlockGained(const float* l, const float* r, const double* gain, double g, float* outL,
                                  float* outR, int32_t n) {
        processSteadyBlockGained(l, r, gain, gain, g, outL, outR, n);
    }
    // The same with a gain of each channel's own (gainR for the right).
    void processSteadyBlockGained(const float* l, const float* r, const double* gainL, const double* gainR, double g,
                                  float* outL, float* outR, int32_t n) {
        steadyRuns(l, r, n, [&](int32_t at, int64_t rd, int32_t run) {
            gainRun(left_.data() + rd, gainL + at, g, outL + at, run);
            if (outR) gainRun(right_.data() + rd, gainR + at, g, outR + at, run);
        });
    }

    // n process() calls while steady() whose outputs nobody reads: the rings stay current.
    // Copied run by run: the library's copy moves more bytes per store than one
    // loop that fills both rings.
    void pushSteadyBlock(const double* l, const double* r, int32_t n) {
        running_ = true;
        const int64_t ring = mask_ + 1;
        for (int32_t i = 0; i < n;) {
            const int32_t run = static_cast<int32_t>(ring - write_ < n - i ? ring - write_ : n - i);
            const size_t bytes = static_cast<size_t>(run) * sizeof(double);
            std::memcpy(left_.data() + write_, l + i, bytes);
            std::memcpy(right_.data() + write_, r + i, bytes);
            i += run;
            write_ = (write_ + run) & mask_;
        }
    }

    // pushSteadyBlock without the copy, where the n samples' places lie in one
    // stretch of each ring: l and r point at them there, for the caller to fill
    // before the line is used again, and the write position moves on. False
    // (and nothing done) otherwise.
    bool pushSteadyInPlace(double*& l, double*& r, int32_t n) {
        if (n > mask_ + 1 - write_) return false;
        running_ = true;
        l = left_.data() + write_;
        r = right_.data() + write_;
        write_ = (write_ + n) & mask_;
        return true;
    }

    // The lookahead L the rest of the engine uses.
    int32_t reportedDelay() const { return reported_; }
    int32_t currentDelay() const { return current_; }
    bool fading() const { return fading_; }
    size_t ringLength() const { return left_.size(); }
    int32_t crossfadeLength() const { return crossfadeLength_; }

private:
    // The walk of n steady samples: the inputs go into the rings first, then
    // readRun(at, rd, run) takes the delayed samples for outputs at..at+run-1
    // from ring index rd on, in stretches short enough that no write lands on a
    // sample still to be read and runs that do not wrap.
    template <class ReadRun>
    void steadyRuns(const float* l, const float* r, int32_t n, ReadRun&& readRun) {
        const int64_t ring = mask_ + 1;
        const int64_t room = ring - current_;  // >= 1: the ring is longer than any delay
        for (int32_t done = 0; done < n;) {
            const int32_t m = static_cast<int32_t>(room < n - done ? room : n - done);
            int64_t rd = (write_ - current_) & mask_;
            writeRings(l + done, r + done, m);
            for (int32_t i = 0; i < m;) {
                const int32_t run = static_cast<int32_t>(ring - rd < m - i ? ring - rd : m - i);
                readRun(done + i, rd, run);
                i += run;
                rd = (rd + run) & mask_;
            }
            done += m;
        }
    }
    static void gainRun(const double* x, const double* gain, double g, float* out, int32_t n) {
        if (g == 1.0) {
            for (int32_t k = 0; k < n; ++k) out[k] = static_cast<float>(x[k] * gain[k]);
        } else {
            for (int32_t k = 0; k < n; ++k) out[k] = static_cast<float>(x[k] * gain[k] * g);
        }
    }
    // n samples into both rings at the write position, which moves on.
    template <class T>
    void writeRings(const T* l, const T* r, int32_t n) {
        running_ = true;
        const int64_t ring = mask_ + 1;
        for (int32_t i = 0; i < n;) {
            const int32_t run = static_cast<int32_t>(ring - write_ < n - i ? ring - write_ : n - i);
            for (int32_t k = 0; k < run; ++k) {
                left_[static_cast<size_t>(write_ + k)] = l[i + k];
                right_[static_cast<size_t>(write_ + k)] = r[i + k];
            }
            i += run;
            write_ = (write_ + run) & mask_;
        }
    }

    std::vector<double> left_ = std::vector<double>(1, 0.0);
    std::vector<double> right_ = std::vector<double>(1, 0.0);
    int64_t mask_ = 0;
    int64_t write_ = 0;
    double sampleRate_ = 48000.0;
    double maxMs_ = 10.0;
    double requestedMs_ = 0.0;
    int32_t crossfadeLength_ = 480;
    int32_t target_ = 0;
    int32_t current_ = 0;
    int32_t fadeTo_ = 0;
    int32_t fadeCounter_ = 0;
    bool fading_ = false;
    bool running_ = false;
    int32_t reported_ = 0;
};
