#pragma once
// One instance's membership in its project's link hub: the strong reference
// that keeps the hub alive and the slot it holds there (-1 when the hub had
// none free). Joined and left on host threads, never on the audio thread.

#include <cstdint>
#include <memory>

#include "engine/link/LinkHub.h"

namespace VxLink {

class LinkMembership {
public:
    LinkMembership() = default;
    ~LinkMembership();
    LinkMembership(const LinkMembership&) = delete;
    LinkMembership& operator=(const LinkMembership&) = delete;

    // Leaves first, then takes the project's hub and its lowest free slot. A
    // hub without a free slot is held all the same; out of memory, none is.
    void join(uint64_t projectKey);
    // Frees the slot and lets go of the hub.
    void leave();

    Hub* hub() const { return hub_.get(); }
    int32_t slot() const { return slot_; }

private:
    std::shared_ptr<Hub> hub_;
    int32_t slot_ = -1;
};

}  // namespace VxLink
