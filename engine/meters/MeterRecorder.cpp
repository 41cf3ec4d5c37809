#include "engine/meters/MeterRecorder.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/dsp/DspMath.h"
#include "engine/meters/MeterDecibels.h"
#include "engine/dynamics/GateStateMachine.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Comparisons written so that a NaN sample never replaces a peak or a minimum,
// and as selections, which compile to maxsd and minsd instead of branches that
// a stretch's figures mispredict.
inline void raisePeak(double& peak, double x) {
    const double a = std::fabs(x);
    peak = a > peak ? a : peak;
}
inline void lowerMin(double& minimum, double x) { minimum = x < minimum ? x : minimum; }

}  // namespace

void MeterRecorder::prepare(double sampleRate) {
    const int64_t len = kvx::roundHalfAway(kvx::sanitizeRate(sampleRate) * 0.0025);
    sliceLength_ = static_cast<int32_t>(std::clamp<int64_t>(len, 1, INT32_MAX));
    std::fill(std::begin(slices_), std::end(slices_), MeterSlice{});
    reset();
}

void MeterRecorder::reset() {
    sliceCounter_ = 0;
    sliceCount_ = 0;
    convertedCount_ = 0;
    resetSliceAccumulators();
    takeBlock();
}

void MeterRecorder::setEnabled(bool enabled) {
    // Whatever piled up while the editor was closed is stale: start afresh.
    if (enabled && !enabled_) reset();
    enabled_ = enabled;
}

// The block's and the open slice's figures take one sample's or one stretch's.
void MeterRecorder::raiseFigures(double inL, double inR, double key, double level, double outL, double outR,
                                 double minGain) {
    raisePeak(blockInL_, inL);
    raisePeak(blockInR_, inR);
    raisePeak(blockKey_, key);
    raisePeak(blockOutL_, outL);
    raisePeak(blockOutR_, outR);
    lowerMin(blockMinGain_, minGain);
    if (level > sliceKey_) sliceKey_ = level;
    raisePeak(sliceIn_, inL);
    raisePeak(sliceIn_, inR);
    raisePeak(sliceOut_, outL);
    raisePeak(sliceOut_, outR);
    lowerMin(sliceMinGain_, minGain);
}

void MeterRecorder::accumulate(double inL, double inR, double outL, double outR, double level, double minGain,
                               int32_t stateCode) {
    if (!enabled_) return;

    raiseFigures(inL, inR, level, level, outL, outR, minGain);
    if (statePriority(stateCode) > statePriority(sliceState_)) sliceState_ = stateCode;

    if (++sliceCounter_ >= sliceLength_) closeSlice();
}

void MeterRecorder::closeSlice() {
    sliceCounter_ = 0;
    // A full buffer loses this slice, but the next one still starts on time.
    if (sliceCount_ < kMaxSlices) {
        if (sliceCount_ - convertedCount_ == kMaxPending) convertPending();
        double* x = pending_[sliceCount_ - convertedCount_];
        x[0] = sliceKey_;
        x[1] = sliceIn_;
        x[2] = sliceOut_;
        x[3] = sliceMinGain_;
        MeterSlice& s = slices_[sliceCount_++];
        s.gateState = static_cast<uint8_t>(sliceState_);
        s.trigger = sliceTrigger_;
        s.velocity = sliceVelocity_;
    }
    resetSliceAccumulators();
}

void MeterRecorder::convertPending() const {
    const int32_t n = sliceCount_ - convertedCount_;
    // The slices' chains are independent: the processor overlaps them.
    for (int32_t k = 0; k < n; ++k) {
        float db[4];
        meterDb4(pending_[k], db);
        MeterSlice& s = slices_[convertedCount_ + k];
        const double g = pending_[k][3];
        s.keyDb = db[0];
        s.inDb = db[1];
        s.outDb = db[2];
        s.grDb = g <= 0.0 ? 90.0f : (g >= 1.0 ? 0.0f : -db[3]);  // gainReductionDb(g)
    }
    convertedCount_ = sliceCount_;
}

void MeterRecorder::accumulateBlock(const float* inL, const float* inR, const float* outL, const float* outR,
                                    const double* level, const double* minGain, const int32_t* stateCode,
                                    int32_t n, const MidiOutQueue& queue, int32_t firstEvent, int32_t offset0) {
    if (!enabled_) return;
    const int32_t events = std::clamp(queue.count, 0, MidiOutQueue::kCapacity);
    int32_t next = std::max(firstEvent, 0);
    // Stretches up to the end of the slice: every peak and minimum of a stretch
    // taken by the same rule as per sample (a NaN never wins), then merged.
    for (int32_t i = 0; i < n;) {
        const int32_t end = std::min(n, i + (sliceLength_ - sliceCounter_));
        while (next < events && queue.events[next].sampleOffset < offset0 + end) countNoteOn(queue.events[next++]);
        double pInL = 0.0, pInR = 0.0, pOutL = 0.0, pOutR = 0.0, pKey = 0.0, pLevel = 0.0, low = 1.0;
        int32_t topPriority = 0;
        int32_t k = i;
#if defined(__SSE2__)
        {
            // Four float samples or two doubles per register; maxps/maxpd(a, m) is
            // a > m ? a : m and minpd(g, m) is g < m ? g : m, the per-sample rules
            // lane by lane. A float's peak converts to the double's exactly.
            const __m128 absF = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const __m128d abs = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
            __m128 mInL = _mm_setzero_ps(), mInR = mInL, mOutL = mInL, mOutR = mInL;
            __m128d mKey = _mm_setzero_pd(), mLevel = mKey, mLow = _mm_set1_pd(1.0);
            // Priorities of the codes (open 3, hold 2, released 1, else 0), their
            // maximum per lane; they stay below 4, so the 16-bit maximum serves.
            const __m128i open = _mm_set1_epi32(kStateOpen), hold = _mm_set1_epi32(kStateHold);
            const __m128i released = _mm_set1_epi32(kStateReleased);
            __m128i mPriority = _mm_setzero_si128();
            for (; k + 4 <= end; k += 4) {
                mInL = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inL + k), absF), mInL);
                mInR = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(inR + k), absF), mInR);
                mOutL = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(outL + k), absF), mOutL);
                mOutR = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(outR + k), absF), mOutR);
                const __m128d lv0 = _mm_loadu_pd(level + k), lv1 = _mm_loadu_pd(level + k + 2);
                mKey = _mm_max_pd(_mm_and_pd(lv0, abs), mKey);
                mKey = _mm_max_pd(_mm_and_pd(lv1, abs), mKey);
                mLevel = _mm_max_pd(lv0, mLevel);
                mLevel = _mm_max_pd(lv1, mLevel);
                mLow = _mm_min_pd(_mm_loadu_pd(minGain + k), mLow);
                mLow = _mm_min_pd(_mm_loadu_pd(minGain + k + 2), mLow);
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stateCode + k));
                const __m128i p = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(c, open), _mm_set1_epi32(3)),
                                               _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(c, hold), _mm_set1_epi32(2)),
                                                            _mm_and_si128(_mm_cmpeq_epi32(c, released),
                                                                          _mm_set1_epi32(1))));
                mPriority = _mm_max_epi16(p, mPriority);
            }
            // The lanes are merged in registers: a branch per lane on which one is
            // highest mispredicts often, and costs more than the loop above. No
            // lane holds a NaN (each started at a number and maxps/minpd keep the
            // register's value against one), so the order of the merge does not
            // matter, and a tie of the gains keeps the lower lane as before.
            auto highF = [](__m128 m, double& peak) {
                m = _mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
                m = _mm_max_ps(m, _mm_movehl_ps(m, m));
                const double x = _mm_cvtss_f32(m);
                if (x > peak) peak = x;
            };
            auto high = [](__m128d m, double& peak) {
                const double x = _mm_cvtsd_f64(_mm_max_pd(m, _mm_unpackhi_pd(m, m)));
                if (x > peak) peak = x;
            };
            highF(mInL, pInL);
            highF(mInR, pInR);
            highF(mOutL, pOutL);
            highF(mOutR, pOutR);
            high(mKey, pKey);
            high(mLevel, pLevel);
            lowerMin(low, _mm_cvtsd_f64(_mm_min_pd(_mm_unpackhi_pd(mLow, mLow), mLow)));
            __m128i q = _mm_max_epi16(mPriority, _mm_shuffle_epi32(mPriority, _MM_SHUFFLE(1, 0, 3, 2)));
            q = _mm_max_epi16(q, _mm_shuffle_epi32(q, _MM_SHUFFLE(2, 3, 0, 1)));
            topPriority = std::max(topPriority, _mm_cvtsi128_si32(q));
        }
#endif
        for (; k < end; ++k) {
            raisePeak(pInL, inL[k]);
            raisePeak(pInR, inR[k]);
            raisePeak(pOutL, outL[k]);
            raisePeak(pOutR, outR[k]);
            raisePeak(pKey, level[k]);
            if (level[k] > pLevel) pLevel = level[k];
            lowerMin(low, minGain[k]);
            topPriority = std::max(topPriority, statePriority(stateCode[k]));
        }
        mergeStretch(end - i, pInL, pInR, pOutL, pOutR, pKey, pLevel, low, topPriority);
        i = end;
    }
}

void MeterRecorder::mergeStretch(int32_t length, double inL, double inR, double outL, double outR, double key,
                                 double level, double minGain, int32_t topPriority) {
    // Every priority above 0 has one code: the stretch's highest, if above the
    // slice's so far, is the slice's state.
    if (topPriority > statePriority(sliceState_))
        sliceState_ = topPriority == 3 ? kStateOpen : (topPriority == 2 ? kStateHold : kStateReleased);
    raiseFigures(inL, inR, key, level, outL, outR, minGain);
    sliceCounter_ += length;
    if (sliceCounter_ >= sliceLength_) closeSlice();
}

bool MeterRecorder::planStretches(int32_t n, MeterStretches& s) const {
    int32_t count = 0;
    for (int32_t i = 0, room = sliceLength_ - sliceCounter_; i < n; room = sliceLength_) {
        if (count == MeterStretches::kMax) return false;
        i = std::min(n, i + room);
        s.end[count++] = i;
    }
    s.count = count;
    return true;
}

void MeterRecorder::addStretches(const MeterStretches& s, const MidiOutQueue& queue, int32_t firstEvent,
                                 int32_t offset0) {
    if (!enabled_) return;
    const int32_t events = std::clamp(queue.count, 0, MidiOutQueue::kCapacity);
    int32_t next = std::max(firstEvent, 0);
    for (int32_t k = 0, start = 0; k < s.count; start = s.end[k++]) {
        while (next < events && queue.events[next].sampleOffset < offset0 + s.end[k])
            countNoteOn(queue.events[next++]);
        // The levels are never negative: the slice's key peak is the block's.
        mergeStretch(s.end[k] - start, s.inL[k], s.inR[k], s.outL[k], s.outR[k], s.key[k], s.key[k], s.minGain[k],
                     s.topPriority[k]);
    }
}

void MeterRecorder::countNoteOns(const MidiOutQueue& queue, int32_t firstNew) {
    if (!enabled_) return;
    const int32_t end = std::clamp(queue.count, 0, MidiOutQueue::kCapacity);
    for (int32_t i = std::max(firstNew, 0); i < end; ++i) {
        countNoteOn(queue.events[i]);
    }
}

void MeterRecorder::countNoteOn(const MidiOutEvent& e) {
    if (!e.noteOn) return;
    const int32_t v = std::clamp(e.velocity, 0, 127);
    sliceTrigger_ = 1;
    ++triggerCount_;
    if (v > sliceVelocity_) sliceVelocity_ = static_cast<uint8_t>(v);
    lastVelocity_ = v;
}

void MeterRecorder::dropSlices(int32_t count) {
    const int32_t n = std::clamp(count, 0, sliceCount_);
    if (n == 0) return;
    convertPending();
    std::copy(slices_ + n, slices_ + sliceCount_, slices_);
    sliceCount_ -= n;
    convertedCount_ = sliceCount_;
}

void MeterRecorder::takeBlock() {
    blockInL_ = blockInR_ = blockKey_ = blockOutL_ = blockOutR_ = 0.0;
    blockMinGain_ = 1.0;
    triggerCount_ = 0;
    lastVelocity_ = 0;
}

void MeterRecorder::resetSliceAccumulators() {
    sliceKey_ = sliceIn_ = sliceOut_ = 0.0;
    sliceMinGain_ = 1.0;
    sliceState_ = 0;
    sliceTrigger_ = 0;
    sliceVelocity_ = 0;
}
