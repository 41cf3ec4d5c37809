#pragma once
// Walks over the fixed list of writable parameters, for controller state and presets.

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "plugin/parameters/ParamIdSets.h"
#include "plugin/parameters/PresetValue.h"

namespace Steinberg::Vst {
class EditController;
}

namespace KorvaneVX {

// Current normalized value of every listed id but Bypass, in list order (57 entries).
std::vector<PresetValue> captureParamValues(Steinberg::Vst::EditController& controller);

// One preset value line (see PresetLine.h) for every listed id but Bypass: 57 lines,
// each ending in CR LF, whatever the stream's locale.
void writePresetLines(std::ostream& out, Steinberg::Vst::EditController& controller);

// Every listed id to its default through the controller's own setParamNormalized;
// the host is not told.
void applyDefaultParams(Steinberg::Vst::EditController& controller);

// Every feature parameter that differs from its default back to it, each change
// reported to the host as one begin/perform/end edit when a handler is set.
void resetFeatureParams(Steinberg::Vst::EditController& controller);

}  // namespace KorvaneVX
