#pragma once
// The host's component handler, recording every call in order so tests can
// check what an edit controller told the host.

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <vector>

namespace kvxtest {

class RecordingComponentHandler : public Steinberg::FObject, public Steinberg::Vst::IComponentHandler {
public:
    enum class Kind { BeginEdit, PerformEdit, EndEdit, RestartComponent };
    struct Call {
        Kind kind;
        Steinberg::Vst::ParamID id;      // 0 for RestartComponent
        Steinberg::Vst::ParamValue value;  // PerformEdit only
        Steinberg::int32 flags;          // RestartComponent only
    };

    const std::vector<Call>& calls() const { return log; }
    int count(Kind kind) const;
    void clear() { log.clear(); }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IComponentHandler)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    std::vector<Call> log;
};

}  // namespace kvxtest

