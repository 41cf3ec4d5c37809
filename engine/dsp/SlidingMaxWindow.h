#pragma once
// Maximum of the last `length` pushed values, sized once so that pushing never
// allocates. Two stacks over one power-of-two ring: the older part of the window
// holds its suffix maxima, the newer part only a running maximum, and the older
// part is rebuilt from the ring once per window length. On noise this has no
// data-dependent branch per push, which a monotonic deque cannot avoid.

#include <cstddef>
#include <cstdint>
#include <cstring>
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

    // For a reader that needs only the highest and lowest result of each group
    // of kGroup pushes: pushes x[0..n) a group at a time for as long as the
    // group neither rebuilds nor finds the window filling, each of its pushes
    // returns the older part's maximum (the newer part stays below it), and
    // accept(k, first, last) takes the group from x[k] whose results fall from
    // first to last. Returns the pushes done, a whole number of groups; the
    // state is what those pushes leave.
    static constexpr int32_t kGroup = 8;
    template <class Accept>
    int32_t pushDecidedGroups(const double* x, int32_t n, Accept&& accept);

    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

private:
    // What push's strict test keeps of a value seen after `earlier`.
    static double laterMax(double value, double earlier) { return value > earlier ? value : earlier; }
    // The maximum of kGroup values as push's tests leave it: every step puts the
    // later values first (a tie keeps the earlier), NaN made -infinity (which
    // the test never takes either).
    static double groupMax(const double* x) {
        const double none = -std::numeric_limits<double>::infinity();
        double m[kGroup];
        for (int32_t j = 0; j < kGroup; ++j) m[j] = laterMax(x[j], none);
        for (int32_t w = kGroup; w > 1; w /= 2)
            for (int32_t j = 0; j < w / 2; ++j) m[j] = laterMax(m[2 * j + 1], m[2 * j]);
        return m[0];
    }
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

template <class Accept>
int32_t SlidingMaxWindow::pushDecidedGroups(const double* x, int32_t n, Accept&& accept) {
    if (counter_ < start_ + length_) return 0;
    const int64_t ahead = pushesBeforeRebuild();
    const int32_t limit = ahead < n ? static_cast<int32_t>(ahead) : n;
    double* values = values_.data();
    const double* suffix = suffixMax_.data();
    const int64_t from = counter_ - length_ + 1;  // the first push's window starts here
    double newer = newerMax_;
    int32_t k = 0;
    for (; k + kGroup <= limit; k += kGroup) {
        const double next = laterMax(groupMax(x + k), newer);
        const double last = suffix[static_cast<size_t>((from + k + kGroup - 1) & mask_)];
        if (!(next < last)) break;
        if (!accept(k, suffix[static_cast<size_t>((from + k) & mask_)], last)) break;
        const int64_t at = (counter_ + k) & mask_;
        if (at + kGroup <= mask_ + 1) {
            std::memcpy(values + at, x + k, sizeof(double) * kGroup);
        } else {
            for (int32_t j = 0; j < kGroup; ++j) values[static_cast<size_t>((counter_ + k + j) & mask_)] = x[k + j];
        }
        newer = next;
    }
    if (k > 0) {
        counter_ += k;
        start_ = counter_ - length_;
        newerMax_ = newer;
    }
    return k;
}

// Samples of the detector window for a key frequency: one period, 1..25 ms.
int32_t detectorWindowSamples(double sampleRate, double freqHz);
// Capacity of every detector, reject and trigger window: 25 ms.
int32_t windowCapacity(double sampleRate);
