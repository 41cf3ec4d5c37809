/*
 * Holds parameter changes in a pool of queues built up front, one queue per parameter id in use.
 * The first used entries of the pool are live; adding a change finds the id's queue or takes the
 * next free one, then appends a point to it.
 */
#include "tests/host/ParameterChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

ParamValueQueue::ParamValueQueue(int32 maxPoints) : capacity(maxPoints > 0 ? static_cast<std::size_t>(maxPoints) : 0) {
    points.reserve(capacity);
}

void ParamValueQueue::reset(ParamID id) {
    paramId = id;
    points.clear();
}

ParamID PLUGIN_API ParamValueQueue::getParameterId() { return paramId; }

int32 PLUGIN_API ParamValueQueue::getPointCount() { return static_cast<int32>(points.size()); }

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) return kInvalidArgument;
    sampleOffset = points[static_cast<std::size_t>(index)].offset;
    value = points[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    // Points beyond the reserved capacity are refused, so the vector never grows while points are
    // being added.
    if (points.size() >= capacity) {
        index = -1;
        return kResultFalse;
    }
    points.push_back({sampleOffset, value});
    index = static_cast<int32>(points.size()) - 1;
    return kResultOk;
}

ParameterChanges::ParameterChanges(int32 maxQueues, int32 maxPointsPerQueue) {
    for (int32 i = 0; i < maxQueues; ++i) queues.push_back(new ParamValueQueue(maxPointsPerQueue));
}

ParameterChanges::~ParameterChanges() {
    // Gives back the reference each queue has held since its creation in the constructor.
    for (ParamValueQueue* q : queues) q->release();
}

// Only the count is reset. Queues keep their old id and points until addParameterData takes them
// again, so pointers obtained earlier may later show another parameter.
void ParameterChanges::clear() { used = 0; }

bool ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = -1;
    IParamValueQueue* queue = addParameterData(id, index);
    int32 pointIndex = -1;
    return queue && queue->addPoint(sampleOffset, value, pointIndex) == kResultOk;
}

ParamValueQueue* ParameterChanges::find(ParamID id) const {
    for (int32 i = 0; i < used; ++i) {
        ParamValueQueue* q = queues[static_cast<std::size_t>(i)];
        if (q->getParameterId() == id) return q;
    }
    return nullptr;
}

std::optional<ParamValue> ParameterChanges::lastValue(ParamID id) const {
    ParamValueQueue* q = find(id);
    if (!q || q->getPointCount() == 0) return std::nullopt;
    int32 offset = 0;
    ParamValue value = 0.0;
    // This is the point added last, not necessarily the one with the highest offset, because
    // addPoint does not sort.
    q->getPoint(q->getPointCount() - 1, offset, value);
    return value;
}

int32 PLUGIN_API ParameterChanges::getParameterCount() { return used; }

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= used) return nullptr;
    return queues[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues[static_cast<std::size_t>(i)];
        }
    }
    if (used >= static_cast<int32>(queues.size())) {
        index = -1;
        return nullptr;
    }
    // With two queues in use, the new one gets index 2 and used becomes 3; reset then drops points
    // left from before the last clear.
    index = used++;
    ParamValueQueue* q = queues[static_cast<std::size_t>(index)];
    q->reset(id);
    return q;
}

}  // namespace kvxtest
