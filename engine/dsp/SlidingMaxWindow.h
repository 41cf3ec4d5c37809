#pragma once
// Maximum of the last `length` pushed values, sized once so that pushing never
// allocates. Two stacks over one power-of-two ring: the older part of the window
// holds its suffix maxima, the newer part only a running maximum, and the older
// part is rebuilt from the ring once per window length. On noise this has no
// data-dependent branch per push, which a monotonic deque cannot avoid.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

class SlidingMaxWindow {
public:
    // capacity = max(1, capacity); rings resized and zeroed; length limited; cleared.
    void setCapacity(int32_t capacity);
    // length = min(capacity, max(n, 1)). Values that have left the window stay
    // gone: a longer window grows over the following pushes.
    void setLength(int32_t n);
    void clear() {
        counter_ = start_ = split_ = 0;
        newerMax_ = -std::numeric_limits<double>::infinity();
    }

    // The maximum of the last `length` values including x (none from before clear).
    double push(double x) {
        const int64_t n = counter_++;
        values_[static_cast<size_t>(n & mask_)] = x;
        if (x > newerMax_) newerMax_ = x;
        const int64_t first = n - length_ + 1;
        if (first > start_) start_ = first;
        if (start_ >= split_) rebuild(n);
        const double older = suffixMax_[static_cast<size_t>(start_ & mask_)];
        return older > newerMax_ ? older : newerMax_;
    }
    // n pushes: out[i] (out may be x) is what push(x[i]) would return, states afterwards the
    // same. The pushes between two rebuilds run as one loop.
    void pushBlock(const double* x, double* out, int32_t n);
    // n pushes whose results nobody reads: the values are kept, and the pushes
    // after them return what they would have (a maximum of zeros perhaps with
    // the other sign: the rebuilds come at other pushes).
    void skipBlock(const double* x, int32_t n);
    // What the last push returned (or would have, after skipBlock), whatever the
    // length since; -infinity when nothing was pushed since clear.
    double latest() const;
    int64_t pushCount() const { return counter_; }

    // The next pushes that neither rebuild nor find the window still filling,
    // for a loop that does them beside other work: push k < count stores its
    // value v at values[(first + k) & mask], takes newer = v > newer ? v : newer
    // and returns older > newer ? older : newer, where older is
    // suffix[(first + k - length + 1) & mask]. endSteadyRun(count, newer) then
    // leaves the state push would have left; without it nothing has changed that
    // a later push reads.
    struct SteadyRun {
        double* values;
        const double* suffix;
        int64_t mask;
        int64_t first;
        int64_t length;
        double newer;
        int32_t count;
    };
    // Up to n such pushes; count is 0 when the next one rebuilds or fills.
    SteadyRun steadyRun(int32_t n) {
        const bool steady = counter_ >= start_ + length_;
        const int64_t ahead = steady ? pushesBeforeRebuild() : 0;
        const int32_t count = ahead < n ? static_cast<int32_t>(ahead) : n;
        return {values_.data(), suffixMax_.data(), mask_, counter_, length_, newerMax_, count > 0 ? count : 0};
    }
    void endSteadyRun(int32_t pushed, double newer) {
        if (pushed <= 0) return;
        counter_ += pushed;
        start_ = counter_ - length_;
        newerMax_ = newer;
    }

    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

private:
    // Everything in the window becomes the older part: suffix maxima of
    // [start_, n], and an empty newer part.
    void rebuild(int64_t n);
    // Pushes from now until (not including) the next one that rebuilds.
    int64_t pushesBeforeRebuild() const {
        if (start_ >= split_) return 0;
        const int64_t at = split_ + length_ - 1;  // the push whose window starts at split_
        return at > counter_ ? at - counter_ : 0;
    }

    std::vector<double> values_ = std::vector<double>(4, 0.0);
    std::vector<double> suffixMax_ = std::vector<double>(4, 0.0);
    int64_t mask_ = 3;
    int64_t counter_ = 0;  // pushes since clear
    int64_t start_ = 0;    // oldest push still in the window
    int64_t split_ = 0;    // first push of the newer part
    double newerMax_ = -std::numeric_limits<double>::infinity();
    int32_t length_ = 1;
    int32_t capacity_ = 1;
};

// Samples of the detector window for a key frequency: one period, 1..25 ms.
int32_t detectorWindowSamples(double sampleRate, double freqHz);
// Capacity of every detector, reject and trigger window: 25 ms.
int32_t windowCapacity(double sampleRate);
