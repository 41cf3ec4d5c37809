/*
 * Splits a setting at its last '=', looks up the parameter, then parses the value, and writes
 * setting only after all checks have passed.
 */
#include "tools/vst3host/ParameterSettingText.h"

#include <cmath>
#include <cstdlib>

namespace kvxhost {

std::string resolveSetting(const std::string& text, const std::vector<ParameterDescription>& parameters,
                           ParameterSetting& setting) {
    // The last '=' is used so that a title may contain one: "A=B=0.5" gives key "A=B" and value
    // "0.5". Without any '=', the whole text is the key and the value is empty, which is refused
    // below.
    const std::size_t equals = text.rfind('=');
    const std::string key = text.substr(0, equals);
    const std::string valueText = equals == std::string::npos ? std::string() : text.substr(equals + 1);
    const ParameterDescription* parameter = findParameter(parameters, key);
    if (!parameter) return "no parameter with id or title \"" + key + "\"";
    // The plug-in reports these; a host that sends them would only be ignored.
    if (parameter->flags & Steinberg::Vst::ParameterInfo::kIsReadOnly)
        return "\"" + parameter->title + "\" (" + std::to_string(parameter->id) +
               ") is a read-only output parameter and cannot be set";
    char* end = nullptr;
    const double value = std::strtod(valueText.c_str(), &end);
    if (valueText.empty() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 1.0)
        return "\"" + valueText + "\" is no normalized value (0 to 1) for \"" + parameter->title + "\"";
    setting = {parameter->id, value};
    return {};
}

}  // namespace kvxhost
