/*
 * Answers lookups from the tables a test filled, recording each parent request and each named API
 * request.
 */
#include "tests/host/FakeReaperHost.h"

using namespace Steinberg;

namespace kvxtest {

int FakeReaperHost::parentRequests(uint32 kind) const {
    auto it = parentCounts.find(kind);
    return it == parentCounts.end() ? 0 : it->second;
}

void* PLUGIN_API FakeReaperHost::getReaperApi(FIDString name) {
    if (!name) return nullptr;
    apiNames.emplace_back(name);
    auto it = functions.find(name);
    return it == functions.end() ? nullptr : it->second;
}

void* PLUGIN_API FakeReaperHost::getReaperParent(uint32 kind) {
    // Counted before the lookup, so requests for a kind with no parent set count too.
    ++parentCounts[kind];
    auto it = parents.find(kind);
    return it == parents.end() ? nullptr : it->second;
}

}  // namespace kvxtest
