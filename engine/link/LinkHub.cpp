/*
 * Hands out and takes back the hub's slots under its mutex, and forwards role changes and the
 * level exchange to the lock-free functions on the slot array. A slot's ring outlives the member
 * that caused it to be made and is deleted with the hub.
 */
#include "engine/link/LinkHub.h"

#include <new>

namespace VxLink {

Hub::~Hub() {
    for (LinkSlot& s : slots) delete[] s.ring.load(std::memory_order_relaxed);
}

int32_t Hub::acquireSlot() {
    std::lock_guard<std::mutex> lock(mutex);
    for (int32_t i = 0; i < kHubSlotCount; ++i) {
        LinkSlot& s = slots[i];
        if (s.used.load(std::memory_order_relaxed)) continue;
        LinkRingWord* ring = s.ring.load(std::memory_order_relaxed);
        if (!ring) {
            ring = new (std::nothrow) LinkRingWord[kLinkRingSize];
            // The slot is still unmarked here, so a later call can try it again.
            if (!ring) return -1;
            s.ring.store(ring, std::memory_order_relaxed);
        }
        // Entries of an earlier member could otherwise match a stamp and be read as the new
        // member's levels.
        for (int32_t e = 0; e < kLinkRingSize; ++e) ring[e].store(kEmptyLinkWord, std::memory_order_relaxed);
        VxLink::setSlotRole(s, 0, 0);
        s.lastStamp.store(kNoLinkStamp, std::memory_order_relaxed);
        s.used.store(true, std::memory_order_release);
        return i;
    }
    return -1;
}

void Hub::releaseSlot(int32_t slot) {
    if (!slotIndexValid(slot)) return;
    std::lock_guard<std::mutex> lock(mutex);
    LinkSlot& s = slots[slot];
    VxLink::setSlotRole(s, 0, 0);
    // The ring is not deleted, because a reader that saw used as true may still be loading from
    // it.
    s.used.store(false, std::memory_order_release);
}

void Hub::setSlotRole(int32_t slot, int32_t group, int32_t roleBits) {
    if (slotIndexValid(slot)) VxLink::setSlotRole(slots[slot], group, roleBits);
}

void Hub::writeLevel(int32_t slot, int64_t stamp, float level) {
    if (slotIndexValid(slot)) VxLink::writeLevel(slots[slot], stamp, level);
}

LinkReadResult Hub::readLevels(int32_t group, int32_t ownSlot, int64_t stamp) const {
    return VxLink::readLevels(slots, group, ownSlot, stamp);
}

}  // namespace VxLink
