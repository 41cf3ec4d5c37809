/*
 * Holds events in a vector sized once at construction; count separates live slots from stale ones,
 * so clear only rewinds it and the next addEvent overwrites from slot 0.
 */
#include "tools/vst3host/events/HostEventList.h"

#include <algorithm>

namespace kvxhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A capacity of zero or less becomes 1, so the vector is never empty.
HostEventList::HostEventList(int32 capacity)
    : events(static_cast<std::size_t>(std::max(capacity, int32(1)))) {}

tresult PLUGIN_API HostEventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= count) return kResultFalse;
    e = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API HostEventList::addEvent(Event& e) {
    if (count == static_cast<int32>(events.size())) {
        ++dropped;
        return kOutOfMemory;
    }
    events[static_cast<std::size_t>(count++)] = e;
    return kResultOk;
}

tresult PLUGIN_API HostEventList::queryInterface(const TUID _iid, void** obj) {
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IEventList)
    QUERY_INTERFACE(_iid, obj, IEventList::iid, IEventList)
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace kvxhost
