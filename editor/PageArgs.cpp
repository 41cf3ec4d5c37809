/*
 * Turns one page argument into an int without failing, choosing the conversion by the JSON type it
 * arrived with.
 */
#include "editor/PageArgs.h"

#include <cmath>
#include <limits>

#include "webview/JsonArgs.h"

namespace KorvaneVX {

int32_t argInt(const webhost::Json& args, std::size_t i) {
    const webhost::Json& value = webhost::argumentAt(args, i);
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) return int32_t(uint32_t(value.get<uint64_t>()));
    if (value.is_number_integer()) return int32_t(uint32_t(uint64_t(value.get<int64_t>())));
    if (value.is_number_float()) {
        const double x = std::trunc(value.get<double>());
        constexpr double lowest = std::numeric_limits<int32_t>::min();
        constexpr double highest = std::numeric_limits<int32_t>::max();
        // Tested after truncation, so 2147483647.9 still gives 2147483647; the negated range also
        // catches NaN, which fails both comparisons, before the cast.
        if (!(x >= lowest && x <= highest)) return std::numeric_limits<int32_t>::min();
        return int32_t(x);
    }
    return 0;
}

}  // namespace KorvaneVX
