#pragma once
// Full-path buffers made ahead and shared by the engines of a process: one set
// of alignment rings per ring capacity in use and one linear-phase crossover per
// sample rate in use. An engine whose settings ask, while audio runs, for
// buffers it does not hold takes a spare lock-free on the audio thread instead
// of allocating there; a keeper thread makes a new spare soon after one was
// taken. Spares exist only while some engine that may take them is active.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/multiband/AlignmentRings.h"
#include "engine/multiband/LinearPhaseCrossover.h"

class SpareBuffers {
public:
    // Kinds of spares: distinct ring capacities and sample rates in use at once.
    static constexpr int32_t kKinds = 8;
    // How often the keeper looks for spares to make again.
    static constexpr int32_t kKeeperPeriodMs = 2;

    // The process's spares.
    static SpareBuffers& process();

    // A linear-phase crossover built as an engine builds its own: for the rate, three bands.
    static std::unique_ptr<LinearPhaseCrossover> makeCrossover(double sampleRate);

    SpareBuffers() = default;
    ~SpareBuffers();
    SpareBuffers(const SpareBuffers&) = delete;
    SpareBuffers& operator=(const SpareBuffers&) = delete;

    // Audio thread, lock-free and without allocating: the spare of that
    // capacity or rate, or none. The caller owns it, and must let it go off the
    // audio thread.
    std::unique_ptr<AlignmentRings> takeRings(int32_t capacity);
    std::unique_ptr<LinearPhaseCrossover> takeCrossover(double sampleRate);

    // Other threads: an engine at this rate and ring capacity that may take
    // spares until it is removed. The first user of a kind has its spares made
    // before this returns (allocates); the keeper runs while there are users.
    void addUser(double sampleRate, int32_t capacity);
    void removeUser(double sampleRate, int32_t capacity);

    // Makes every spare of a kind in use that is missing. The keeper's step.
    void refill();

    // Spares present now (for tests and the memory report).
    int32_t ringSpares() const;
    int32_t crossoverSpares() const;

private:
    // A slot's key (ring capacity or sample rate) is written once, before the slot is
    // marked valid, and never changes.
    template <typename Key, typename Buffers>
    struct Slot {
        std::atomic<bool> valid{false};
        Key key{};
        std::atomic<Buffers*> spare{nullptr};
        int32_t users = 0;  // under mutex_
    };
    using RingSlot = Slot<int32_t, AlignmentRings>;
    using CrossoverSlot = Slot<double, LinearPhaseCrossover>;

    // The slot of that key, or (create) a free one claimed for it; null when none.
    template <typename Key, typename Buffers>
    static Slot<Key, Buffers>* slotFor(Slot<Key, Buffers> (&slots)[kKinds], Key key, bool create);  // under mutex_
    void refillLocked();
    void keep();
    void startKeeper();  // under mutex_
    void stopKeeper(std::unique_lock<std::mutex>& lock);

    RingSlot rings_[kKinds];
    CrossoverSlot crossovers_[kKinds];
    std::mutex mutex_;
    std::condition_variable wake_;
    int32_t users_ = 0;  // under mutex_
    bool stopping_ = false;
    std::thread keeper_;
};
