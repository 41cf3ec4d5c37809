#pragma once
// The buses a component declares and the parameters a controller offers, in UTF-8.

#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <string>
#include <string_view>
#include <vector>

namespace kvxhost {

struct BusDescription {
    Steinberg::Vst::MediaType mediaType = Steinberg::Vst::kAudio;
    Steinberg::Vst::BusDirection direction = Steinberg::Vst::kInput;
    Steinberg::int32 index = 0;  // within its media type and direction
    std::string name;
    Steinberg::int32 channelCount = 0;
    Steinberg::Vst::BusType busType = Steinberg::Vst::kMain;
    Steinberg::uint32 flags = 0;
};

struct ParameterDescription {
    Steinberg::Vst::ParamID id = 0;
    std::string title;
    std::string shortTitle;
    std::string units;
    Steinberg::int32 stepCount = 0;
    Steinberg::Vst::ParamValue defaultNormalized = 0.0;
    Steinberg::Vst::UnitID unitId = 0;
    Steinberg::int32 flags = 0;
};

// Audio inputs, audio outputs, event inputs, event outputs, each in index order.
std::vector<BusDescription> readBuses(Steinberg::Vst::IComponent* component);

std::vector<ParameterDescription> readParameters(Steinberg::Vst::IEditController* controller);

// text as a decimal id of a listed parameter first, else an exact title, else a title that
// differs only in ASCII letter case. Null when nothing matches.
const ParameterDescription* findParameter(const std::vector<ParameterDescription>& parameters,
                                          std::string_view text);

}  // namespace kvxhost
