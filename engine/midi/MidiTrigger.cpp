#include "engine/midi/MidiTrigger.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The first i in [from, to) with x[i] >= t, else to (a NaN never reaches t);
// four values per test.
int32_t firstReaching(const double* x, int32_t from, int32_t to, double t) {
    int32_t i = from;
#if defined(__SSE2__)
    const __m128d vt = _mm_set1_pd(t);
    for (; i + 4 <= to; i += 4) {
        const __m128d a = _mm_cmpge_pd(_mm_loadu_pd(x + i), vt), b = _mm_cmpge_pd(_mm_loadu_pd(x + i + 2), vt);
        if (_mm_movemask_pd(_mm_or_pd(a, b)) != 0) break;
    }
#endif
    while (i < to && !(x[i] >= t)) ++i;
    return i;
}

// Whether x[k] >= t for every k < n (n even; a NaN never reaches t).
inline bool allReach(const double* x, int32_t n, double t) {
#if defined(__SSE2__)
    const __m128d vt = _mm_set1_pd(t);
    __m128d all = _mm_cmpge_pd(_mm_loadu_pd(x), vt);
    for (int32_t k = 2; k < n; k += 2) all = _mm_and_pd(all, _mm_cmpge_pd(_mm_loadu_pd(x + k), vt));
    return _mm_movemask_pd(all) == 3;
#else
    for (int32_t k = 0; k < n; ++k)
        if (!(x[k] >= t)) return false;
    return true;
#endif
}

// Samples the armed, falling trigger tests as one group.
constexpr int32_t kFallGroup = 8;

// kFallGroup samples on which the armed trigger, falling, can only lower its
// valley: every level at or above close, and no peak reaching the factor times
// the lowest valley the group could leave behind (every valley on the way is at
// least that low). Then the valley is the lowest of the group's peaks, as one
// followPeak per sample leaves it. False, with nothing changed, otherwise.
inline bool fallQuietly(const double* level, const double* peak, double close, double factor, double& valley) {
    double top, low;
#if defined(__SSE2__)
    const __m128d c = _mm_set1_pd(close);
    // maxpd(x, floor) is x > floor ? x : floor: a NaN peak takes the floor, as in detect.
    const __m128d floor = _mm_set1_pd(kPeakFloor);
    __m128d reached = _mm_cmpge_pd(_mm_loadu_pd(level), c);
    __m128d hi = _mm_max_pd(_mm_loadu_pd(peak), floor), lo = hi;
    for (int32_t k = 2; k < kFallGroup; k += 2) {
        reached = _mm_and_pd(reached, _mm_cmpge_pd(_mm_loadu_pd(level + k), c));
        const __m128d p = _mm_max_pd(_mm_loadu_pd(peak + k), floor);
        hi = _mm_max_pd(hi, p);
        lo = _mm_min_pd(lo, p);
    }
    if (_mm_movemask_pd(reached) != 3) return false;
    top = std::max(_mm_cvtsd_f64(hi), _mm_cvtsd_f64(_mm_unpackhi_pd(hi, hi)));
    low = std::min(_mm_cvtsd_f64(lo), _mm_cvtsd_f64(_mm_unpackhi_pd(lo, lo)));
#else
    top = 0.0;
    low = INFINITY;
    for (int32_t k = 0; k < kFallGroup; ++k) {
        if (!(level[k] >= close)) return false;
        const double p = peak[k] > kPeakFloor ? peak[k] : kPeakFloor;
        top = std::max(top, p);
        low = std::min(low, p);
    }
#endif
    if (!(valley >= low)) low = valley;  // a NaN valley stays, and so does every sample's test
    if (!(top < low * factor)) return false;
    valley = low;
    return true;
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

    endDueNotes(time, sampleOffset, queue);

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

void MidiTriggerGenerator::endDueNotes(int64_t time, int32_t sampleOffset, MidiOutQueue& queue) {
    for (int32_t i = 0; i < soundingCount_;) {
        if (sounding_[i].offTime <= time) {
            queue.append(noteOff(sampleOffset, sounding_[i].channel, sounding_[i].note));
            sounding_[i] = sounding_[--soundingCount_];  // the moved note is examined next
        } else {
            ++i;
        }
    }
}

int64_t MidiTriggerGenerator::quietUntil() const {
    if (pendingCount_ > 0) return INT64_MIN;
    int64_t t = INT64_MAX;
    for (int32_t i = 0; i < soundingCount_; ++i) t = sounding_[i].offTime < t ? sounding_[i].offTime : t;
    return t;
}

void MidiTriggerGenerator::detectBlock(int64_t time, int32_t sampleOffset, const double* level, const double* peak,
                                       int32_t n, MidiOutQueue& queue) {
    const double open = config_.openThreshold, close = config_.closeThreshold;
    const double factor = retriggerFactor_;
    // The tracking state lives in locals between the samples detect itself takes.
    bool armed = armed_, rising = rising_;
    double track = peakTrack_, valley = valley_;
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
                i = firstReaching(level, i, stop, open);  // stays unarmed up to i
                break;
            }
            // Falling through a hit's decay: groups that only lower the valley.
            if (!rising)
                while (stop - i >= kFallGroup && fallQuietly(level + i, peak + i, close, factor, valley))
                    i += kFallGroup;
            // Otherwise up to a group's samples one at a time.
            const int32_t end = stop - i > kFallGroup ? i + kFallGroup : stop;
            bool attempt = false;
            for (; i < end; ++i) {
                if (!(level[i] >= close)) {
                    armed = false;
                    ++i;
                    break;
                }
                const double p = peak[i] > kPeakFloor ? peak[i] : kPeakFloor;
                // A retrigger attempt: detect takes the sample from the same state.
                if (followPeak(p, factor, rising, track, valley)) {
                    attempt = true;
                    break;
                }
            }
            if (attempt) break;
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

void MidiTriggerGenerator::detectWindowed(int64_t time, int32_t sampleOffset, const double* level, const double* x,
                                          SlidingMaxWindow& window, int32_t n, MidiOutQueue& queue) {
    constexpr int32_t kGroup = SlidingMaxWindow::kGroup;
    constexpr int32_t kSpan = 32;  // samples per pass of the window and detectBlock otherwise
    const double close = config_.closeThreshold, factor = retriggerFactor_;
    // As in detectBlock: with both thresholds above 0 a NaN level needs no test of its own.
    const bool positive = config_.openThreshold > 0.0 && close > 0.0;
    double peak[kSpan];
    for (int32_t i = 0; i < n;) {
        const int64_t now = time + i;
        if (positive && armed_ && !rising_) {
            // Falling groups up to the next note-off: their peaks fall from first
            // to last, and no rise can reach the factor times a valley when the
            // highest stays below it from the lowest.
            const int64_t quiet = quietUntil();
            const int32_t room = quiet <= now ? 0 : (quiet - now < n - i ? static_cast<int32_t>(quiet - now) : n - i);
            double valley = valley_;
            const double* lv = level + i;
            const int32_t done = window.pushDecidedGroups(x + i, room, [&](int32_t k, double first, double last) {
                if (!allReach(lv + k, kGroup, close)) return false;
                const double top = first > kPeakFloor ? first : kPeakFloor;
                double low = last > kPeakFloor ? last : kPeakFloor;
                if (!(valley >= low)) low = valley;
                if (!(top < low * factor)) return false;
                valley = low;
                return true;
            });
            valley_ = valley;
            i += done;
            if (i == n) break;
        }
        const int32_t m = std::min(n - i, armed_ && !rising_ ? kGroup : kSpan);
        window.pushBlock(x + i, peak, m);
        detectBlock(time + i, sampleOffset + i, level + i, peak, m, queue);
        i += m;
    }
}

bool MidiTriggerGenerator::peakUnusedIn(const double* level, int32_t n) const {
    // Only a positive open threshold is out of reach of a NaN level (detect's 0).
    if (armed_ || pendingCount_ > 0 || !(config_.openThreshold > 0.0)) return false;
    return firstReaching(level, 0, n, config_.openThreshold) == n;
}

void MidiTriggerGenerator::endNotesBlock(int64_t time, int32_t sampleOffset, int32_t n, MidiOutQueue& queue) {
    while (soundingCount_ > 0) {
        int64_t due = sounding_[0].offTime;
        for (int32_t i = 1; i < soundingCount_; ++i) due = sounding_[i].offTime < due ? sounding_[i].offTime : due;
        if (due - time >= n) break;
        const int64_t at = due > time ? due : time;
        endDueNotes(at, sampleOffset + static_cast<int32_t>(at - time), queue);
    }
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
