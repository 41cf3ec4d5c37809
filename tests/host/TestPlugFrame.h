#pragma once
// The host's plug frame of an editor view: it accepts, answers or refuses resize
// requests and, on Linux, may offer the host's run loop, as hosts that hand out
// their loop only with an editor do.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"

namespace kvxtest {

class TestPlugFrame final : public Steinberg::FObject, public Steinberg::IPlugFrame {
public:
    enum class Answer { AcceptSilently, AcceptWithOnSize, Refuse };

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* rect) override {
        requests.push_back(*rect);
        if (duringRequest) {
            auto work = std::move(duringRequest);
            work();
        }
        if (answer == Answer::Refuse) return Steinberg::kResultFalse;
        if (answer == Answer::AcceptWithOnSize) {
            Steinberg::ViewRect given = hostSize ? *hostSize : *rect;
            view->onSize(&given);
        }
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
#if SMTG_OS_LINUX
        if (runLoop && Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Linux::IRunLoop::iid)) {
            runLoop->addRef();
            *obj = runLoop;
            return Steinberg::kResultOk;
        }
#endif
        QUERY_INTERFACE(iid, obj, Steinberg::IPlugFrame::iid, Steinberg::IPlugFrame)
        return FObject::queryInterface(iid, obj);
    }
    REFCOUNT_METHODS(Steinberg::FObject)

    Answer answer = Answer::AcceptWithOnSize;
    std::optional<Steinberg::ViewRect> hostSize;  // what the host gives instead of the request
    std::function<void()> duringRequest;          // runs once inside the next request
    std::vector<Steinberg::ViewRect> requests;
#if SMTG_OS_LINUX
    Steinberg::Linux::IRunLoop* runLoop = nullptr;  // offered when set; not owned
#endif
};

}  // namespace kvxtest
