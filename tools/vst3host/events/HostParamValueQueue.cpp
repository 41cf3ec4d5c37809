/*
 * Keeps points sorted by sample offset, at most one per offset, in storage that never grows after
 * construction. reset binds the queue to a parameter and rewinds count, after which addPoint
 * inserts and getPoint reads back by position. Slots at or past count hold stale data, which
 * getPoint refuses to return.
 */
#include "tools/vst3host/events/HostParamValueQueue.h"

#include <algorithm>

namespace kvxhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

HostParamValueQueue::HostParamValueQueue(int32 capacity)
    : points(static_cast<std::size_t>(std::max(capacity, int32(1)))) {}

void HostParamValueQueue::reset(ParamID id) {
    parameterId = id;
    count = 0;
}

tresult PLUGIN_API HostParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= count) return kResultFalse;
    const Point& p = points[static_cast<std::size_t>(index)];
    sampleOffset = p.offset;
    value = p.value;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Searches from the back, so points arriving in offset order need no shifting. With offsets 0,
    // 32, 64 held and 40 added, at stops at 2 and 64 moves to slot 3.
    int32 at = count;
    while (at > 0 && points[static_cast<std::size_t>(at - 1)].offset > sampleOffset) --at;
    if (at > 0 && points[static_cast<std::size_t>(at - 1)].offset == sampleOffset) {
        points[static_cast<std::size_t>(at - 1)].value = value;
        index = at - 1;
        return kResultOk;
    }
    const int32 capacity = static_cast<int32>(points.size());
    if (count == capacity) {
        // Full: keep the latest value rather than lose it.
        if (at < count) return kResultFalse;
        points[static_cast<std::size_t>(count - 1)] = {sampleOffset, value};
        index = count - 1;
        return kResultOk;
    }
    // Runs from the back so that no point is overwritten before it has been copied.
    for (int32 i = count; i > at; --i) points[static_cast<std::size_t>(i)] = points[static_cast<std::size_t>(i - 1)];
    points[static_cast<std::size_t>(at)] = {sampleOffset, value};
    ++count;
    index = at;
    return kResultOk;
}

tresult PLUGIN_API HostParamValueQueue::queryInterface(const TUID _iid, void** obj) {
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(_iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace kvxhost
