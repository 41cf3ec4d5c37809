#pragma once
// A fixed ring of block indexes handed from one thread to one other without a
// lock: the audio thread on one side, a host or timer thread on the other.
// Sized (and allocated) with reset while neither side uses it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kvx {

class SpscIndexRing {
public:
    // Empty, room for capacity indexes; not concurrent with push or pop.
    void reset(std::uint32_t capacity) {
        slots.reset(capacity ? new std::uint32_t[capacity] : nullptr);
        size = capacity;
        head.store(0, std::memory_order_relaxed);
        tail.store(0, std::memory_order_relaxed);
    }
    // Producer side; false when full.
    bool push(std::uint32_t index) {
        const std::size_t t = tail.load(std::memory_order_relaxed);
        if (t - head.load(std::memory_order_acquire) >= size) return false;
        slots[t % size] = index;
        tail.store(t + 1, std::memory_order_release);
        return true;
    }
    // Consumer side; false when empty.
    bool pop(std::uint32_t& index) {
        const std::size_t h = head.load(std::memory_order_relaxed);
        if (h == tail.load(std::memory_order_acquire)) return false;
        index = slots[h % size];
        head.store(h + 1, std::memory_order_release);
        return true;
    }

private:
    std::unique_ptr<std::uint32_t[]> slots;
    std::uint32_t size = 0;
    std::atomic<std::size_t> head{0};
    std::atomic<std::size_t> tail{0};
    static_assert(std::atomic<std::size_t>::is_always_lock_free);
};

}  // namespace kvx
