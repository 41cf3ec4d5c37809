/*
 * Keeps one spare set of alignment rings per capacity and one spare linear-phase crossover per
 * sample rate, so that a user can take a finished one instead of building it. addUser and
 * removeUser count the users of each kind under mutex_, and a kind is stocked only while it has
 * users. The take functions use no lock: they empty a slot with an atomic exchange. The keeper
 * thread wakes periodically and refills what was taken.
 */
#include "engine/multiband/SpareBuffers.h"

#include <chrono>
#include <new>
#include <exception>

#include "engine/multiband/LinearPhaseSizes.h"
#include "engine/multiband/MultibandMixer.h"

SpareBuffers& SpareBuffers::process() {
    static SpareBuffers spares;
    return spares;
}

std::unique_ptr<LinearPhaseCrossover> SpareBuffers::makeCrossover(double sampleRate) {
    auto crossover = std::make_unique<LinearPhaseCrossover>();
    // At 96 kHz this builds an 8192-tap FIR in partitions of 1024. A crossover whose FFT could not
    // be set up is still returned, so built() tells whether it can be used.
    crossover->build(sampleRate, linearPhaseFirLength(sampleRate), linearPhasePartition(sampleRate),
                     MultibandMixer::kBands);
    return crossover;
}

SpareBuffers::~SpareBuffers() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Joined before the slots are emptied, so that the keeper cannot store a new spare
        // afterwards.
        stopKeeper(lock);
    }
    for (auto& slot : rings_) delete slot.spare.exchange(nullptr);
    for (auto& slot : crossovers_) delete slot.spare.exchange(nullptr);
}

// The slot is taken whole: a reader that got it owns it, and nothing else can
// free it meanwhile.
std::unique_ptr<AlignmentRings> SpareBuffers::takeRings(int32_t capacity) {
    for (auto& slot : rings_) {
        // The acquire pairs with the release in slotFor: once valid reads true, the key is there
        // to be read. Neither changes again after that, so no lock is needed.
        if (!slot.valid.load(std::memory_order_acquire) || slot.key != capacity) continue;
        return std::unique_ptr<AlignmentRings>(slot.spare.exchange(nullptr, std::memory_order_acq_rel));
    }
    return nullptr;
}

// The rate is compared exactly, so it must be the very value given to addUser. Null means the kind
// has no slot or its spare is already taken, and the caller has to do without.
std::unique_ptr<LinearPhaseCrossover> SpareBuffers::takeCrossover(double sampleRate) {
    for (auto& slot : crossovers_) {
        if (!slot.valid.load(std::memory_order_acquire) || slot.key != sampleRate) continue;
        return std::unique_ptr<LinearPhaseCrossover>(slot.spare.exchange(nullptr, std::memory_order_acq_rel));
    }
    return nullptr;
}

template <typename Key, typename Buffers>
SpareBuffers::Slot<Key, Buffers>* SpareBuffers::slotFor(Slot<Key, Buffers> (&slots)[kKinds], Key key, bool create) {
    // All slots are searched for the key before a free one is claimed, so a kind never gets two.
    // Relaxed loads are enough because the callers hold mutex_, under which the slots are claimed.
    for (auto& slot : slots)
        if (slot.valid.load(std::memory_order_relaxed) && slot.key == key) return &slot;
    if (!create) return nullptr;
    for (auto& slot : slots) {
        if (slot.valid.load(std::memory_order_relaxed)) continue;
        slot.key = key;
        // Published after the key, or a take function could compare against an unset key.
        slot.valid.store(true, std::memory_order_release);
        return &slot;
    }
    return nullptr;  // more kinds than slots: engines of this one wait for their own buffers
}

void SpareBuffers::addUser(double sampleRate, int32_t capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The counts go up before the refill, which skips slots without users. users_ also counts a
    // user whose kind found no slot, so the keeper's lifetime follows all users.
    if (RingSlot* r = slotFor(rings_, capacity, true)) ++r->users;
    if (CrossoverSlot* c = slotFor(crossovers_, sampleRate, true)) ++c->users;
    ++users_;
    refillLocked();
    startKeeper();
}

void SpareBuffers::startKeeper() {
    // While stopKeeper joins the old thread, keeper_ is no longer joinable but stopping_ is set;
    // without that test a new thread would start and see the stop meant for the old one.
    if (keeper_.joinable() || stopping_ || users_ == 0) return;
    try {
        keeper_ = std::thread([this] { keep(); });
    } catch (const std::exception&) {
        // No thread or no memory for one: spares are made again only when the next user comes.
    }
}

// Takes the same rate and capacity as the matching addUser. The last user of a kind frees its
// spare, but the slot keeps its key for that kind.
void SpareBuffers::removeUser(double sampleRate, int32_t capacity) {
    std::unique_lock<std::mutex> lock(mutex_);
    RingSlot* r = slotFor(rings_, capacity, false);
    if (r && r->users > 0 && --r->users == 0) delete r->spare.exchange(nullptr);
    CrossoverSlot* c = slotFor(crossovers_, sampleRate, false);
    if (c && c->users > 0 && --c->users == 0) delete c->spare.exchange(nullptr);
    if (users_ > 0 && --users_ == 0) {
        stopKeeper(lock);
        startKeeper();  // a user that came while the keeper stopped
    }
}

void SpareBuffers::refill() {
    std::lock_guard<std::mutex> lock(mutex_);
    refillLocked();
}

// Memory that is not there now is tried again at the next step.
void SpareBuffers::refillLocked() {
    for (auto& slot : rings_) {
        // Only this function stores a spare, under the lock, while the take functions can only
        // clear one. A slot seen empty therefore stays empty until the store below, and no spare
        // is overwritten and leaked.
        if (slot.users == 0 || slot.spare.load(std::memory_order_relaxed) != nullptr) continue;
        AlignmentRings* made = nullptr;
        try {
            made = new AlignmentRings(slot.key);
        } catch (const std::bad_alloc&) {
            continue;
        }
        // The release makes the finished contents visible to the thread whose exchange obtains the
        // pointer.
        slot.spare.store(made, std::memory_order_release);
    }
    for (auto& slot : crossovers_) {
        if (slot.users == 0 || slot.spare.load(std::memory_order_relaxed) != nullptr) continue;
        std::unique_ptr<LinearPhaseCrossover> made;
        try {
            made = makeCrossover(slot.key);
        } catch (const std::bad_alloc&) {
            continue;
        }
        slot.spare.store(made.release(), std::memory_order_release);
    }
}

void SpareBuffers::keep() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The wait gives up the mutex, so users can come and go meanwhile. An early wake-up does
        // no harm, since full slots are skipped.
        wake_.wait_for(lock, std::chrono::milliseconds(kKeeperPeriodMs));
        if (!stopping_) refillLocked();
    }
}

// The keeper is joined outside the lock it waits on.
void SpareBuffers::stopKeeper(std::unique_lock<std::mutex>& lock) {
    if (!keeper_.joinable()) return;
    stopping_ = true;
    // Moving the thread out lets a second stopKeeper call return at once instead of joining the
    // same thread twice.
    std::thread keeper = std::move(keeper_);
    lock.unlock();
    wake_.notify_all();
    keeper.join();
    lock.lock();
    // Cleared only after the join, so the old keeper cannot miss it. A user added during the join
    // got no keeper, which is why removeUser calls startKeeper afterwards.
    stopping_ = false;
}

// A momentary count: without the lock, a spare may be taken or added while the slots are being
// read.
int32_t SpareBuffers::ringSpares() const {
    int32_t n = 0;
    for (const auto& slot : rings_) n += slot.spare.load(std::memory_order_acquire) != nullptr ? 1 : 0;
    return n;
}

int32_t SpareBuffers::crossoverSpares() const {
    int32_t n = 0;
    for (const auto& slot : crossovers_) n += slot.spare.load(std::memory_order_acquire) != nullptr ? 1 : 0;
    return n;
}
