#pragma once
// The host's plug frame of an editor view: it grants every resize request and,
// on Linux, offers the host's run loop when the test gives it one, as hosts
// that hand out their loop only with an editor do.

#include "base/source/fobject.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace kvxtest {

class HostPlugFrame : public Steinberg::FObject, public Steinberg::IPlugFrame {
public:
#if SMTG_OS_LINUX
    // Null: the frame offers none.
    void setRunLoop(Steinberg::Linux::IRunLoop* loop) { runLoop = loop; }
#endif
    int resizeRequests() const { return resizes; }

    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(Steinberg::FObject)

private:
#if SMTG_OS_LINUX
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
#endif
    int resizes = 0;
};

}  // namespace kvxtest
