/*
 * Answers a resize by calling the view's onSize with the requested rectangle before resizeView
 * returns, and offers a run loop through queryInterface.
 */
#include "tests/host/HostPlugFrame.h"

using namespace Steinberg;

namespace kvxtest {

tresult PLUGIN_API HostPlugFrame::resizeView(IPlugView* view, ViewRect* newSize) {
    // Counted before the null check, so a refused call shows in resizeRequests() too.
    ++resizes;
    if (!view || !newSize) return kInvalidArgument;
    view->onSize(newSize);
    return kResultOk;
}

tresult PLUGIN_API HostPlugFrame::queryInterface(const TUID iid, void** obj) {
#if SMTG_OS_LINUX
    if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
        runLoop->addRef();
        *obj = runLoop.get();
        return kResultOk;
    }
#endif
    QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
    return FObject::queryInterface(iid, obj);
}

}  // namespace kvxtest
