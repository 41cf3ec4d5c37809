#pragma once
// The meeting point of linked instances in one host project: 64 slots, one per
// member, and the mutex that join and leave take. The level exchange itself
// takes no lock (see LinkSlot.h). Shared by its members through shared_ptr.

#include <cstdint>
#include <mutex>

#include "engine/link/LinkSlot.h"

namespace VxLink {

class Hub {
public:
    Hub() = default;
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // Under the mutex: the lowest free slot, its ring (made on first use)
    // emptied and its fields cleared before it is marked used; -1 when all are
    // taken or a ring cannot be made.
    int32_t acquireSlot();
    // Under the mutex: frees the slot; its ring and last stamp stay.
    void releaseSlot(int32_t slot);

    // Without lock, for the slot's own member.
    void setSlotRole(int32_t slot, int32_t group, int32_t roleBits);
    void writeLevel(int32_t slot, int64_t stamp, float level);
    // Without lock, for any member.
    LinkReadResult readLevels(int32_t group, int32_t ownSlot, int64_t stamp) const;

    LinkSlot slots[kHubSlotCount];
    // Held only to join and leave, never together with the registry's.
    std::mutex mutex;
};

}  // namespace VxLink
