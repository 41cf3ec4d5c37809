#pragma once
// One member's place in a link hub, and the lock-free operations on a hub's
// slot array that the audio threads of every member run at once.
//
// Every field is one atomic word. A slot is published by `used`: join fills
// the ring and clears the other fields first and then stores `used` with
// release; readers load `used` with acquire before anything else. That pair is
// the only ordering the exchange relies on; everything else is relaxed.

#include <atomic>
#include <cstdint>

#include "engine/link/LinkLevel.h"

namespace VxLink {

inline constexpr int32_t kHubSlotCount = 64;
// roleBits: bit 0 sends, bit 1 receives.
inline constexpr int32_t kRoleBitSend = 1;
inline constexpr int32_t kRoleBitReceive = 2;

using LinkRingWord = std::atomic<uint64_t>;

// The audio threads touch these without lock: they must be plain machine words.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free &&
              std::atomic<int64_t>::is_always_lock_free && LinkRingWord::is_always_lock_free &&
              std::atomic<LinkRingWord*>::is_always_lock_free);

struct LinkSlot {
    std::atomic<bool> used{false};
    std::atomic<int32_t> group{0};     // 1..8, 0 for none
    std::atomic<int32_t> roleBits{0};  // 0 without group
    std::atomic<int64_t> lastStamp{kNoLinkStamp};
    // kLinkRingSize entries, made when a member first takes the slot and kept
    // (for later members) until the hub ends. Published through `used`.
    std::atomic<LinkRingWord*> ring{nullptr};
};

struct LinkReadResult {
    float maxLevel = 0.0f;     // highest valid level of the block
    int32_t senderCount = 0;   // senders of the group examined
    int32_t pendingCount = 0;  // of those, active ones without a valid entry
};

inline bool slotIndexValid(int32_t slot) { return slot >= 0 && slot < kHubSlotCount; }

inline void setSlotRole(LinkSlot& slot, int32_t group, int32_t roleBits) {
    slot.group.store(group, std::memory_order_relaxed);
    slot.roleBits.store(roleBits, std::memory_order_relaxed);
}

// Publishes a finished block's level in the slot's own ring.
inline void writeLevel(LinkSlot& slot, int64_t block, float level) {
    LinkRingWord* ring = slot.ring.load(std::memory_order_relaxed);
    if (!ring) return;
    ring[block & (kLinkRingSize - 1)].store(LinkLevel{level, stampOf(block)}.toWord(), std::memory_order_relaxed);
    slot.lastStamp.store(block, std::memory_order_relaxed);
}

// Used slots of the group; 0 when group <= 0.
inline int32_t countGroupMembers(const LinkSlot* slots, int32_t group) {
    if (!slots || group <= 0) return 0;
    int32_t n = 0;
    for (int32_t i = 0; i < kHubSlotCount; ++i) {
        if (slots[i].used.load(std::memory_order_acquire) && slots[i].group.load(std::memory_order_relaxed) == group)
            ++n;
    }
    return n;
}

// The senders of the group other than ownSlot, and the highest level they
// published for block. Entries that are empty, stale, negative or not finite
// are ignored; an active sender without one counts as pending.
inline LinkReadResult readLevels(const LinkSlot* slots, int32_t group, int32_t ownSlot, int64_t block) {
    LinkReadResult r;
    if (!slots || group < 1) return r;
    const int32_t stamp = stampOf(block);
    for (int32_t i = 0; i < kHubSlotCount; ++i) {
        if (i == ownSlot) continue;
        const LinkSlot& s = slots[i];
        if (!s.used.load(std::memory_order_acquire)) continue;
        if (s.group.load(std::memory_order_relaxed) != group) continue;
        if ((s.roleBits.load(std::memory_order_relaxed) & kRoleBitSend) == 0) continue;
        ++r.senderCount;
        const LinkRingWord* ring = s.ring.load(std::memory_order_relaxed);
        const LinkLevel entry =
            ring ? LinkLevel::fromWord(ring[block & (kLinkRingSize - 1)].load(std::memory_order_relaxed)) : LinkLevel{};
        // Written so that a NaN level fails the test.
        if (entry.stamp == stamp && entry.level >= 0.0f && entry.level <= std::numeric_limits<float>::max()) {
            if (entry.level > r.maxLevel) r.maxLevel = entry.level;
        } else {
            const int64_t last = s.lastStamp.load(std::memory_order_relaxed);
            if (last > block - kLinkRingSize && last < block + kLinkRingSize) ++r.pendingCount;
        }
    }
    return r;
}

}  // namespace VxLink
