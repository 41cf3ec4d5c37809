/*
 * Walks kParamIdList and reads or sets normalized values through the controller for the ids a task
 * covers. The two reading walks leave out Bypass, while the walk to the defaults includes it.
 * Defaults come from defaultNormalized.
 */
#include "plugin/parameters/ParamWalks.h"

#include <ostream>

#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/PresetLine.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace KorvaneVX {

using Steinberg::Vst::EditController;
using Steinberg::Vst::IEditController;

std::vector<PresetValue> captureParamValues(EditController& controller) {
    std::vector<PresetValue> values;
    // One place fewer than the list, for the Bypass entry skipped below.
    values.reserve(kParamIdList.size() - 1);
    for (const ParamId id : kParamIdList) {
        if (id == kBypass) continue;
        values.push_back({id, controller.getParamNormalized(id)});
    }
    return values;
}

void writePresetLines(std::ostream& out, EditController& controller) {
    for (const ParamId id : kParamIdList) {
        if (id == kBypass) continue;
        writePresetLine(out, id, controller.getParamNormalized(id));
    }
}

void applyDefaultParams(EditController& controller) {
    // Through the interface, so a controller's own override (latency restarts) runs.
    IEditController& edit = controller;
    for (const ParamId id : kParamIdList) {
        edit.setParamNormalized(id, defaultNormalized(id));
    }
}

void resetFeatureParams(EditController& controller) {
    IEditController& edit = controller;
    for (const ParamId id : kParamIdList) {
        if (!isFeatureParamId(id)) continue;
        const double d = defaultNormalized(id);
        // Read first, so that a parameter already at its default causes no host edit.
        const double current = edit.getParamNormalized(id);
        // A NaN compares unequal to everything; it is treated as equal and left.
        if (!(current < d || current > d)) continue;
        // The controller takes the value before the host is told, and does so even without a
        // handler.
        edit.setParamNormalized(id, d);
        if (auto* handler = controller.getComponentHandler()) {
            handler->beginEdit(id);
            handler->performEdit(id, d);
            handler->endEdit(id);
        }
    }
}

}  // namespace KorvaneVX
