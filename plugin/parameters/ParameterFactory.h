#pragma once
// Creates the SDK parameter objects into a parameter container, which owns them.

#include <span>

#include "plugin/parameters/ParamCurves.h"
#include "public.sdk/source/vst/vstparameters.h"

namespace KorvaneVX {

// Titles, units and items are ASCII. Each returns the parameter now held by the container.
Steinberg::Vst::Parameter* addListParameter(Steinberg::Vst::ParameterContainer& container,
                                            const char* title, Steinberg::Vst::ParamID id,
                                            std::span<const char* const> items,
                                            double defaultNormalized);
Steinberg::Vst::Parameter* addMappedParameter(Steinberg::Vst::ParameterContainer& container,
                                              const char* title, const char* units,
                                              Steinberg::Vst::ParamID id, double minPlain,
                                              double maxPlain, double defaultPlain,
                                              Steinberg::int32 precision, CurveFn toPlainFn,
                                              CurveFn toNormalizedFn);
Steinberg::Vst::Parameter* addIntParameter(Steinberg::Vst::ParameterContainer& container,
                                           const char* title, Steinberg::Vst::ParamID id,
                                           Steinberg::int32 minValue, Steinberg::int32 maxValue,
                                           Steinberg::int32 defaultValue);
Steinberg::Vst::Parameter* addToggleParameter(Steinberg::Vst::ParameterContainer& container,
                                              const char* title, Steinberg::Vst::ParamID id,
                                              bool defaultOn, Steinberg::int32 flags);

// All 60 parameters in registration order, as the parameter table describes them.
void addAllParameters(Steinberg::Vst::ParameterContainer& container);

}  // namespace KorvaneVX
