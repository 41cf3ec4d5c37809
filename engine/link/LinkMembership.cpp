#include "engine/link/LinkMembership.h"

#include "engine/link/LinkHubRegistry.h"

namespace VxLink {

LinkMembership::~LinkMembership() { leave(); }

void LinkMembership::join(uint64_t projectKey) {
    leave();
    try {
        hub_ = acquireLinkHub(projectKey);  // takes and releases the registry mutex
        slot_ = hub_->acquireSlot();        // then the hub's
    } catch (...) {
        // Out of memory or a lock that failed: no part in the exchange; the
        // instance gates on its own key. Nothing may escape into the host.
        slot_ = -1;
    }
}

void LinkMembership::leave() {
    if (hub_ && slotIndexValid(slot_)) hub_->releaseSlot(slot_);
    slot_ = -1;
    hub_.reset();
}

}  // namespace VxLink
