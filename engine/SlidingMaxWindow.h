#pragma once
// Maximum of the last `length` pushed values: a monotonic deque in two
// power-of-two rings, sized once so that pushing never allocates.

#include <cstdint>
#include <vector>

class SlidingMaxWindow {
public:
    // capacity = max(1, capacity); rings resized and zeroed; length limited; cleared.
    void setCapacity(int32_t capacity);
    // length = min(capacity, max(n, 1)); the deque is kept.
    void setLength(int32_t n);
    void clear() { head_ = tail_ = counter_ = 0; }

    // The maximum of the last `length` values including x.
    double push(double x) {
        while (head_ != tail_ && x >= values_[(tail_ - 1) & mask_]) tail_ = (tail_ - 1) & mask_;
        values_[tail_] = x;
        stamps_[tail_] = counter_;
        tail_ = (tail_ + 1) & mask_;
        while (counter_ >= stamps_[head_] + length_) head_ = (head_ + 1) & mask_;
        ++counter_;
        return values_[head_];
    }

    int32_t length() const { return length_; }
    int32_t capacity() const { return capacity_; }

private:
    std::vector<double> values_ = std::vector<double>(4, 0.0);
    std::vector<int64_t> stamps_ = std::vector<int64_t>(4, 0);
    int64_t mask_ = 3;
    int64_t head_ = 0;
    int64_t tail_ = 0;
    int64_t counter_ = 0;
    int32_t length_ = 1;
    int32_t capacity_ = 1;
};

// Samples of the detector window for a key frequency: one period, 1..25 ms.
int32_t detectorWindowSamples(double sampleRate, double freqHz);
// Capacity of every detector, reject and trigger window: 25 ms.
int32_t windowCapacity(double sampleRate);
