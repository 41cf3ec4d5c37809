#pragma once
// The host's component handler, recording every call in order so tests can
// check what an edit controller told the host.

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <functional>
#include <utility>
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

#if SMTG_OS_LINUX
    // Offers the host's run loop from now on (null: none), as hosts do that hand it
    // out on the component handler once they made an editor for the instance.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop) { runLoop = loop; }
#endif

    // Runs work once, inside the next call of kind (after recording it), as a host
    // that acts on the call before it returns.
    void onNextCall(Kind kind, std::function<void()> work) { pending = {kind, std::move(work)}; }

    const std::vector<Call>& calls() const { return log; }
    int count(Kind kind) const;
    void clear() { log.clear(); }

    Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                              Steinberg::Vst::ParamValue valueNormalized) override;
    Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    Steinberg::tresult record(const Call& call);

    std::vector<Call> log;
    std::pair<Kind, std::function<void()>> pending{Kind::BeginEdit, nullptr};
#if SMTG_OS_LINUX
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
#endif
};

}  // namespace kvxtest

