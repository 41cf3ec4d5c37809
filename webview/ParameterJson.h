#pragma once
// A parameter of the edit controller as the page sees it.

#include "public.sdk/source/vst/vstparameters.h"
#include "webview/JsonText.h"

namespace webhost {

// {"normalized", "precision", "unitID", "info": {"id", "title", "stepCount", "flags",
// "defaultNormalizedValue", "units", "shortTitle"}, "isRangeParameter"} and, for a
// parameter of the class RangeParameter, its plain "min" and "max".
Json parameterToJson(Steinberg::Vst::Parameter& parameter);

}  // namespace webhost
