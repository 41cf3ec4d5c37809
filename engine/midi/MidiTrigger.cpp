#include "engine/midi/MidiTrigger.h"

#include <cmath>
#include <cstdint>

#include "engine/dsp/DspMath.h"

namespace {

// Floor of the peak tracking, so a silent key never divides the valley to zero.
constexpr double kPeakFloor = 1e-6;

// The armed trigger follows the peak p: up to its top, then down to a valley.
// True, with nothing changed, when p has risen from the valley by the retrigger
// factor.
inline bool followPeak(double p, double factor, bool& rising, double& track, double& valley) {
    if (rising) {
        if (p > track) {
            track = p;
        } else if (p < track) {
            valley = p;
            rising = false;
        }
        return false;
    }
    if (p < valley) {
        valley = p;
        return false;
    }
    return p >= valley * factor;
}

MidiOutEvent noteOff(int32_t sampleOffset, int32_t channel, int32_t pitch) {
    MidiOutEvent e;
    e.sampleOffset = sampleOffset;
    e.noteOn = false;
    e.channel = channel;
    e.pitch = pitch;
    e.velocity = 0;
    return e;
}

}  // namespace

void MidiTriggerGenerator::configure(const MidiTriggerConfig& c) {
    config_ = c;
    // Negative (and NaN) sensitivity counts as 0 dB.
    const double sens = c.retriggerSensDb > 0.0 ? c.retriggerSensDb : 0.0;
    retriggerFactor_ = std::pow(10.0, sens / 20.0);
}

void MidiTriggerGenerator::arm(double level, double peak) {
    rising_ = true;
    peakTrack_ = peak;
    valley_ = peak;
    // Already loud when switched on: wait for the next rise rather than firing now.
    armed_ = level >= config_.closeThreshold;
    lastTriggerTime_ = kLongAgo;
}

void MidiTriggerGenerator::detect(int64_t time, int32_t sampleOffset, double level, double peak, bool allowed,
                                  MidiOutQueue& queue) {
    // A NaN would otherwise keep the trigger armed and poison the velocity peak.
    if (std::isnan(level)) level = 0.0;
    if (std::isnan(peak)) peak = 0.0;

    for (int32_t i = 0; i < soundingCount_;) {
        if (sounding_[i].offTime <= time) {
            queue.append(noteOff(sampleOffset, sounding_[i].channel, sounding_[i].note));
            sounding_[i] = sounding_[--soundingCount_];  // the moved note is examined next
        } else {
            ++i;
        }
    }

    bool attempt = false;
    if (!armed_) {
        if (level >= config_.openThreshold && allowed) {
            armed_ = true;
            attempt = true;
        }
    } else if (level < config_.closeThreshold) {
        armed_ = false;
    } else {
        const double p = peak > kPeakFloor ? peak : kPeakFloor;
        if (followPeak(p, retriggerFactor_, rising_, peakTrack_, valley_) && allowed) attempt = true;
    }

    if (attempt) {
        // Even a refused attempt restarts the tracking, so a roll is measured from here.
        peakTrack_ = peak > kPeakFloor ? peak : kPeakFloor;
        rising_ = true;
        if (time - lastTriggerTime_ >= config_.retriggerSamples && pendingCount_ < kMaxPending) {
            lastTriggerTime_ = time;
            const int32_t d1 = config_.noteOnDelay;
            const int32_t d2 = config_.velocityWindow;
            PendingTrigger& t = pending_[pendingCount_++];
            t.emitTime = time + d1;
            t.peakUntilTime = time + (d1 < d2 ? d1 : d2);
            t.peak = peak;
            t.note = config_.note;
            t.channel = config_.channel;
        }
    }

    for (int32_t i = 0; i < pendingCount_;) {
        PendingTrigger& t = pending_[i];
        if (time <= t.peakUntilTime && peak > t.peak) t.peak = peak;
        if (time >= t.emitTime) {
            const PendingTrigger due = t;
            pending_[i] = pending_[--pendingCount_];  // the moved trigger is examined next
            emit(due, sampleOffset, queue);
        } else {
            ++i;
        }
    }
}

void MidiTriggerGenerator::detectBlock(int64_t time, int32_t sampleOffset, const double* level, const double* peak,
                                       int32_t n, MidiOutQueue& queue) {
    const double open = config_.openThreshold, close = config_.closeThreshold;
    const double factor = retriggerFactor_;
    // The tracking state lives in locals between the samples detect itself takes.
    bool armed = armed_, rising = rising_;
    double track = peakTrack_, valley = valley_;
    // Before the earliest note-off, with nothing pending, detect would only follow the peak.
    auto quietUntil = [this] {
        if (pendingCount_ > 0) return INT64_MIN;
        int64_t t = INT64_MAX;
        for (int32_t i = 0; i < soundingCount_; ++i) t = sounding_[i].offTime < t ? sounding_[i].offTime : t;
        return t;
    };
    // With both thresholds above 0 a NaN level compares as detect's 0 does, and a
    // NaN peak falls to the floor as 0 would: no NaN test per sample.
    const int64_t quietNever = INT64_MIN;
    int64_t quiet = open > 0.0 && close > 0.0 ? quietUntil() : quietNever;
    for (int32_t i = 0; i < n; ++i) {
        // Quiet samples up to the next one detect must take, in stretches per state.
        const int64_t now = time + i;
        const int32_t stop = quiet <= now ? i : (quiet - now < n - i ? i + static_cast<int32_t>(quiet - now) : n);
        while (i < stop) {
            if (!armed) {
                while (i < stop && !(level[i] >= open)) ++i;  // stays unarmed
                break;
            }
            if (!(level[i] >= close)) {
                armed = false;
                ++i;
                continue;
            }
            const double p = peak[i] > kPeakFloor ? peak[i] : kPeakFloor;
            // A retrigger attempt: detect takes the sample from the same state.
            if (followPeak(p, factor, rising, track, valley)) break;
            ++i;
        }
        if (i == n) break;
        const int64_t t = time + i;
        armed_ = armed;
        rising_ = rising;
        peakTrack_ = track;
        valley_ = valley;
        detect(t, sampleOffset + i, level[i], peak[i], true, queue);
        armed = armed_;
        rising = rising_;
        track = peakTrack_;
        valley = valley_;
        if (quiet != quietNever) quiet = quietUntil();
    }
    armed_ = armed;
    rising_ = rising;
    peakTrack_ = track;
    valley_ = valley;
}

void MidiTriggerGenerator::flush(int32_t sampleOffset, MidiOutQueue& queue) {
    for (int32_t i = 0; i < soundingCount_; ++i)
        queue.append(noteOff(sampleOffset, sounding_[i].channel, sounding_[i].note));
    soundingCount_ = 0;
    pendingCount_ = 0;
}

void MidiTriggerGenerator::emit(const PendingTrigger& t, int32_t sampleOffset, MidiOutQueue& queue) {
    const int32_t velocity = velocityFor(t.peak);

    // Same pitch and channel: end the old note first so the host never sees two overlapping.
    for (int32_t i = 0; i < soundingCount_;) {
        if (sounding_[i].note == t.note && sounding_[i].channel == t.channel) {
            queue.append(noteOff(sampleOffset, sounding_[i].channel, sounding_[i].note));
            sounding_[i] = sounding_[--soundingCount_];
        } else {
            ++i;
        }
    }
    if (soundingCount_ >= kMaxSounding) {
        queue.append(noteOff(sampleOffset, sounding_[0].channel, sounding_[0].note));
        sounding_[0] = sounding_[--soundingCount_];
    }
    if (queue.count >= kNoteOnQueueLimit) return;

    MidiOutEvent on;
    on.sampleOffset = sampleOffset;
    on.noteOn = true;
    on.channel = t.channel;
    on.pitch = t.note;
    on.velocity = velocity;
    queue.append(on);

    SoundingNote& n = sounding_[soundingCount_++];
    n.offTime = t.emitTime + (config_.noteLengthSamples > 1 ? config_.noteLengthSamples : 1);
    n.note = t.note;
    n.channel = t.channel;
}

int32_t MidiTriggerGenerator::velocityFor(double peak) const {
    if (config_.velocityMode == 0) {
        const int32_t v = config_.fixedVelocity;
        return v < 1 ? 1 : (v > 127 ? 127 : v);
    }
    const double peakDb = peak > 1e-6 ? 20.0 * std::log10(peak) : -120.0;
    const double span = config_.velocitySpanDb > 1e-6 ? config_.velocitySpanDb : 1e-6;
    double x = (peakDb - config_.thresholdDb) / span;
    if (!(x >= 0.0)) x = 0.0;  // also catches NaN
    if (x > 1.0) x = 1.0;
    const int64_t v = kvx::roundHalfAway(1.0 + 126.0 * x);
    return static_cast<int32_t>(v < 1 ? 1 : (v > 127 ? 127 : v));
}
