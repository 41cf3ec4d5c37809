#pragma once
// A continuous range parameter whose plain value follows a pair of curve functions
// instead of the base class's straight line. To the host and to type queries it is
// an ordinary RangeParameter.

#include "plugin/parameters/ParamCurves.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace KorvaneVX {

// A new parameter (reference count 1, for a ParameterContainer to take over): step
// count 0, flags kCanAutomate, default and current value toNormalizedFn(defaultPlain).
Steinberg::Vst::RangeParameter* newMappedRangeParameter(
    const Steinberg::Vst::TChar* title, Steinberg::Vst::ParamID id,
    const Steinberg::Vst::TChar* units, double minPlain, double maxPlain, double defaultPlain,
    Steinberg::int32 precision, CurveFn toPlainFn, CurveFn toNormalizedFn);

}  // namespace KorvaneVX
