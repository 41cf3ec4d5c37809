#pragma once
// The host extension that REAPER offers on its host context. Only the leading
// operations that this plug-in calls are declared; their slots come first in the
// host's interface, in this order, so later slots can stay undeclared.

#include "pluginterfaces/base/funknown.h"

namespace KorvaneVX {

class IReaperHostApplication : public Steinberg::FUnknown
{
public:
    // The host's API function of that name, or null.
    virtual void* PLUGIN_API getReaperApi(Steinberg::FIDString name) = 0;
    // The object that contains the calling instance: 1 its track, 3 its project; or null.
    virtual void* PLUGIN_API getReaperParent(Steinberg::uint32 kind) = 0;

    static const Steinberg::FUID iid;
};

DECLARE_CLASS_IID(IReaperHostApplication, 0x79655E36, 0x77EE4267, 0xA573FEF7, 0x4912C27C)

// Defined here so that every user of the header shares one id without a source file.
inline const Steinberg::FUID IReaperHostApplication::iid(IReaperHostApplication_iid);

}  // namespace KorvaneVX

