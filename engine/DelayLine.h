#pragma once
// Two-channel lookahead delay. A change of delay after audio has run is
// crossfaded over 10 ms between the two read positions; before that it jumps.

#include <cstdint>
#include <vector>

#include "engine/DspMath.h"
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
    // process() while steady(), without the crossfade's checks.
    StereoPair processSteady(double l, double r) {
        running_ = true;
        left_[static_cast<size_t>(write_)] = l;
        right_[static_cast<size_t>(write_)] = r;
        const auto idx = static_cast<size_t>((write_ - current_) & mask_);
        write_ = (write_ + 1) & mask_;
        return {left_[idx], right_[idx]};
    }

    // The lookahead L the rest of the engine uses.
    int32_t reportedDelay() const { return reported_; }
    int32_t currentDelay() const { return current_; }
    bool fading() const { return fading_; }
    size_t ringLength() const { return left_.size(); }
    int32_t crossfadeLength() const { return crossfadeLength_; }

private:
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
