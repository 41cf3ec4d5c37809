/*
 * Copies a parameter's current state and its ParameterInfo into a nested JSON object, converting
 * the UTF-16 texts to UTF-8.
 */
#include "webview/ParameterJson.h"

#include "kvx/Utf16.h"

namespace webhost {

using namespace Steinberg;
using namespace Steinberg::Vst;

Json parameterToJson(Parameter& parameter) {
    const ParameterInfo& info = parameter.getInfo();
    Json infoJson = Json::object();
    // Kept unsigned, so an id of 2^31 or above reaches the page as a positive number.
    infoJson["id"] = static_cast<uint32_t>(info.id);
    infoJson["title"] = kvx::string128ToUtf8(info.title);
    infoJson["stepCount"] = static_cast<int32_t>(info.stepCount);
    infoJson["flags"] = static_cast<int32_t>(info.flags);
    infoJson["defaultNormalizedValue"] = static_cast<double>(info.defaultNormalizedValue);
    infoJson["units"] = kvx::string128ToUtf8(info.units);
    infoJson["shortTitle"] = kvx::string128ToUtf8(info.shortTitle);

    Json object = Json::object();
    object["normalized"] = static_cast<double>(parameter.getNormalized());
    object["precision"] = static_cast<int32_t>(parameter.getPrecision());
    object["unitID"] = static_cast<int32_t>(parameter.getUnitID());
    object["info"] = std::move(infoJson);
    // The class itself, not its bases: toggles and lists derive from Parameter alone,
    // mapped ranges keep the range's identity.
    const bool isRange = parameter.isA("RangeParameter");
    // Written for ranges and other parameters alike, so the page can test it before reading min
    // and max.
    object["isRangeParameter"] = isRange;
    if (isRange) {
        // The cast is valid only inside this branch, where isA has matched the class name; a plain
        // Parameter has no getMin or getMax.
        const auto& range = static_cast<RangeParameter&>(parameter);
        object["min"] = static_cast<double>(range.getMin());
        object["max"] = static_cast<double>(range.getMax());
    }
    return object;
}

}  // namespace webhost
