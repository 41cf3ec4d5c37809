/*
 * Finds or makes the one live hub of a project key, under a single mutex.
 */
#include "engine/link/LinkHubRegistry.h"

namespace VxLink {

LinkHubRegistry& LinkHubRegistry::instance() {
    static LinkHubRegistry registry;
    return registry;
}

std::shared_ptr<Hub> LinkHubRegistry::acquire(uint64_t projectKey) {
    std::lock_guard<std::mutex> lock(mutex);
    std::erase_if(hubs, [](const auto& entry) { return entry.second.expired(); });
    std::weak_ptr<Hub>& entry = hubs[projectKey];
    // lock gives a strong reference or null, so a hub whose last member is just leaving is
    // replaced, not revived.
    if (std::shared_ptr<Hub> hub = entry.lock()) return hub;
    auto hub = std::make_shared<Hub>();
    entry = hub;
    return hub;
}

size_t LinkHubRegistry::entryCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return hubs.size();
}

std::shared_ptr<Hub> acquireLinkHub(uint64_t projectKey) { return LinkHubRegistry::instance().acquire(projectKey); }

}  // namespace VxLink
