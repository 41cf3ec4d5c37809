#pragma once
// The process-wide map from host project to its link hub. It holds hubs only
// weakly: a hub ends with its last member, and the next acquire of its key
// makes a fresh one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "engine/link/LinkHub.h"

namespace VxLink {

class LinkHubRegistry {
public:
    // Made on first use, destroyed at process exit.
    static LinkHubRegistry& instance();

    // Under the registry mutex: drops entries whose hub has ended, then returns
    // the live hub of key or a new one.
    std::shared_ptr<Hub> acquire(uint64_t projectKey);
    // Map entries, ended hubs included until the next acquire.
    size_t entryCount();

    // Held for one map operation, never together with a hub's.
    std::mutex mutex;

private:
    LinkHubRegistry() = default;
    std::map<uint64_t, std::weak_ptr<Hub>> hubs;
};

// The hub of the project, shared with every instance of the process that holds it.
std::shared_ptr<Hub> acquireLinkHub(uint64_t projectKey);

}  // namespace VxLink
