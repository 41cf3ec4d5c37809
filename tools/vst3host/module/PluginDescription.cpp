/*
 * Takes snapshots of a component's buses and a controller's parameters as plain values, and looks
 * parameters up by text. Entries the plug-in refuses to describe are skipped, so a position in a
 * result can be lower than the plug-in's own index. The interfaces are borrowed for the call, and
 * a null one gives an empty list.
 */
#include "tools/vst3host/module/PluginDescription.h"

#include "kvx/Utf16.h"

#include <charconv>

namespace kvxhost {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Folds only A to Z, byte by byte, so the locale plays no part and the bytes of non-ASCII UTF-8
// letters must match exactly: "GAIN" equals "gain", but "É" differs from "é".
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

std::vector<BusDescription> readBuses(IComponent* component) {
    std::vector<BusDescription> buses;
    if (!component) return buses;
    for (MediaType type : {MediaType(kAudio), MediaType(kEvent)}) {
        for (BusDirection direction : {BusDirection(kInput), BusDirection(kOutput)}) {
            const int32 count = component->getBusCount(type, direction);
            for (int32 index = 0; index < count; ++index) {
                BusInfo info{};
                if (component->getBusInfo(type, direction, index, info) != kResultOk) continue;
                BusDescription bus;
                bus.mediaType = type;
                bus.direction = direction;
                // Keeps the index the component knows the bus by, which can differ from the
                // position in buses.
                bus.index = index;
                bus.name = kvx::string128ToUtf8(info.name);
                bus.channelCount = info.channelCount;
                bus.busType = info.busType;
                bus.flags = info.flags;
                buses.push_back(bus);
            }
        }
    }
    return buses;
}

std::vector<ParameterDescription> readParameters(IEditController* controller) {
    std::vector<ParameterDescription> parameters;
    if (!controller) return parameters;
    const int32 count = controller->getParameterCount();
    for (int32 index = 0; index < count; ++index) {
        ParameterInfo info{};
        if (controller->getParameterInfo(index, info) != kResultOk) continue;
        ParameterDescription parameter;
        parameter.id = info.id;
        parameter.title = kvx::string128ToUtf8(info.title);
        parameter.shortTitle = kvx::string128ToUtf8(info.shortTitle);
        parameter.units = kvx::string128ToUtf8(info.units);
        parameter.stepCount = info.stepCount;
        parameter.defaultNormalized = info.defaultNormalizedValue;
        parameter.unitId = info.unitId;
        parameter.flags = info.flags;
        parameters.push_back(parameter);
    }
    return parameters;
}

// Each kind of match scans the whole list before a weaker kind is tried, so an exact title late in
// the list beats a case-insensitive one near its start. Among equal titles the first wins. The
// result points into parameters and is valid only while that vector stays unchanged.
const ParameterDescription* findParameter(const std::vector<ParameterDescription>& parameters,
                                          std::string_view text) {
    ParamID id = 0;
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, id);
    // The whole text must be a number: "12" is looked up as id 12, while "12 dB" stops parsing
    // early and goes on to the titles. So do a number too large for ParamID and an id that is not
    // listed, which lets a parameter titled "12" still be found.
    if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == end) {
        for (const ParameterDescription& p : parameters)
            if (p.id == id) return &p;
    }
    for (const ParameterDescription& p : parameters)
        if (p.title == text) return &p;
    for (const ParameterDescription& p : parameters)
        if (equalIgnoringCase(p.title, text)) return &p;
    return nullptr;
}

}  // namespace kvxhost
