/*
 * Hands out parameter queues from a pool built at construction, with used marking how many are
 * taken. clear only rewinds used and leaves the queues' contents in place. The pool never grows,
 * so later additions do not move queues already handed out.
 */
#include "tools/vst3host/events/HostParameterChanges.h"

#include <algorithm>

namespace kvxhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

HostParameterChanges::HostParameterChanges(int32 maxParameters, int32 maxPointsPerParameter)
    : queues(static_cast<std::size_t>(std::max(maxParameters, int32(1))),
             HostParamValueQueue(maxPointsPerParameter)) {}

IParamValueQueue* PLUGIN_API HostParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= used) return nullptr;
    return &queues[static_cast<std::size_t>(index)];
}

IParamValueQueue* PLUGIN_API HostParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<std::size_t>(i)].id() == id) {
            index = i;
            return &queues[static_cast<std::size_t>(i)];
        }
    }
    // index stays unwritten here, so callers must test the pointer first.
    if (used == static_cast<int32>(queues.size())) return nullptr;
    index = used;
    HostParamValueQueue& queue = queues[static_cast<std::size_t>(used++)];
    // Drops the id and points this queue may still hold from before the last clear.
    queue.reset(id);
    return &queue;
}

tresult PLUGIN_API HostParameterChanges::queryInterface(const TUID _iid, void** obj) {
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(_iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

}  // namespace kvxhost
