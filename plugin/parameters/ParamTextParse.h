#pragma once
// A value typed by the user, read the way the SDK's parameter classes read it
// (a list matches an item, an integer parameter a whole number, the others a
// decimal number clamped to their range), but converted by our own code: no
// converter shared between threads, and a text that is not well-formed UTF-16
// is refused instead of throwing.

#include "public.sdk/source/vst/vstparameters.h"

namespace KorvaneVX {

// False, with normalized unchanged, when the text gives no value.
bool paramValueFromText(const Steinberg::Vst::Parameter& parameter, const Steinberg::Vst::TChar* text,
                        Steinberg::Vst::ParamValue& normalized);

}  // namespace KorvaneVX
