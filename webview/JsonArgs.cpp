#include "webview/JsonArgs.h"

#include <algorithm>
#include <cmath>

namespace webhost {

std::optional<uint32_t> readId32(const Json& value) {
    if (value.is_number_unsigned()) return static_cast<uint32_t>(value.get<uint64_t>());
    if (value.is_number_integer()) return static_cast<uint32_t>(static_cast<uint64_t>(value.get<int64_t>()));
    if (value.is_boolean()) return value.get<bool>() ? 1u : 0u;
    if (value.is_number_float()) {
        const double x = value.get<double>();
        if (!std::isfinite(x)) return std::nullopt;
        // Modulo 2^32 like the integers, so large and negative values never overflow a cast.
        constexpr double kWrap = 4294967296.0;
        double wrapped = std::fmod(std::trunc(x), kWrap);
        // fmod keeps the sign: -1.5 truncates to -1, then gains 2^32 to give 4294967295, as the
        // integer -1 does.
        if (wrapped < 0) wrapped += kWrap;
        return static_cast<uint32_t>(wrapped);
    }
    return std::nullopt;
}

std::optional<double> readNumber(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<double> readNormalized(const Json& value) {
    const std::optional<double> x = readNumber(value);
    if (!x || std::isnan(*x)) return std::nullopt;
    return std::clamp(*x, 0.0, 1.0);
}

const Json& argumentAt(const Json& params, std::size_t index) {
    // Static, since the returned reference must outlive the call.
    static const Json kNull;
    if (!params.is_array() || index >= params.size()) return kNull;
    return params[index];
}

}  // namespace webhost
