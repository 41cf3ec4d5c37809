#include "tests/host/RecordingComponentHandler.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

int RecordingComponentHandler::count(Kind kind) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [kind](const Call& c) { return c.kind == kind; }));
}

tresult PLUGIN_API RecordingComponentHandler::beginEdit(ParamID id) {
    log.push_back({Kind::BeginEdit, id, 0.0, 0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    log.push_back({Kind::PerformEdit, id, valueNormalized, 0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::endEdit(ParamID id) {
    log.push_back({Kind::EndEdit, id, 0.0, 0});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::restartComponent(int32 flags) {
    log.push_back({Kind::RestartComponent, 0, 0.0, flags});
    return kResultOk;
}

tresult PLUGIN_API RecordingComponentHandler::queryInterface(const TUID iid, void** obj) {
#if SMTG_OS_LINUX
    if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        runLoop->addRef();
        *obj = runLoop.get();
        return kResultOk;
    }
#endif
    QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
    return FObject::queryInterface(iid, obj);
}

}  // namespace kvxtest
