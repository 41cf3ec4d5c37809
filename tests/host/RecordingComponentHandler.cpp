/*
 * Funnels the four component-handler calls through record(), which logs the call, runs any work
 * waiting for that kind and answers kResultOk. The work runs inside the caller's own call, so it
 * can re-enter the handler or the plug-in.
 */
#include "tests/host/RecordingComponentHandler.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

int RecordingComponentHandler::count(Kind kind) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [kind](const Call& c) { return c.kind == kind; }));
}

tresult RecordingComponentHandler::record(const Call& call) {
    log.push_back(call);
    if (pending.second && pending.first == call.kind) {
        // Taken out and cleared before it runs: a nested call of the same kind then doesn't run it
        // again, and work that calls onNextCall() keeps its new entry.
        const std::function<void()> work = std::move(pending.second);
        pending.second = nullptr;
        work();
    }
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::beginEdit(ParamID id) { return record({Kind::BeginEdit, id, 0.0, 0}); }

tresult PLUGIN_API RecordingComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    return record({Kind::PerformEdit, id, valueNormalized, 0});
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(ParamID id) { return record({Kind::EndEdit, id, 0.0, 0}); }

tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags) {
    return record({Kind::RestartComponent, 0, 0.0, flags});
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface(const TUID iid, void** obj) {
#if SMTG_OS_LINUX
    if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        // The caller receives a reference of its own to release.
        runLoop->addRef();
        *obj = runLoop.get();
        return kResultOk;
    }
#endif
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    return FObject::queryInterface(iid, obj);
}

}  // namespace kvxtest
