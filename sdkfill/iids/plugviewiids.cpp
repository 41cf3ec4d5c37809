// Interface ids that the SDK headers declare but that no compiled SDK source
// defines. The build passes KVX_DEFINE_IID_<name> only for ids it did not find
// defined in the SDK sources, so a complete SDK never sees a second definition.

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace Steinberg {

#ifdef KVX_DEFINE_IID_IPlugView
DEF_CLASS_IID (IPlugView)
#endif
#ifdef KVX_DEFINE_IID_IPlugFrame
DEF_CLASS_IID (IPlugFrame)
#endif
#ifdef KVX_DEFINE_IID_IPlugViewContentScaleSupport
DEF_CLASS_IID (IPlugViewContentScaleSupport)
#endif

#if SMTG_OS_LINUX
namespace Linux {
#ifdef KVX_DEFINE_IID_IEventHandler
DEF_CLASS_IID (IEventHandler)
#endif
#ifdef KVX_DEFINE_IID_ITimerHandler
DEF_CLASS_IID (ITimerHandler)
#endif
#ifdef KVX_DEFINE_IID_IRunLoop
DEF_CLASS_IID (IRunLoop)
#endif
}  // namespace Linux
#endif

}  // namespace Steinberg
