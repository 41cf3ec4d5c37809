/*
 * Turns text typed for a parameter into a normalized value, choosing the reading by the
 * parameter's SDK class. A list does its own matching; the other classes first need well-formed
 * UTF-16, which becomes UTF-8 and is scanned as a number. Outside the list case, each failure
 * returns before normalized is written.
 */
#include "plugin/parameters/ParamTextParse.h"

#include <cstdio>
#include <string>

#include "kvx/Utf16.h"

namespace KorvaneVX {

using Steinberg::Vst::Parameter;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::RangeParameter;
using Steinberg::Vst::StringListParameter;
using Steinberg::Vst::TChar;

bool paramValueFromText(const Parameter& parameter, const TChar* text, ParamValue& normalized) {
    if (text == nullptr) return false;
    // Items are compared unit by unit, which no text can make fail.
    if (parameter.isTypeOf(StringListParameter::getFClassID())) return parameter.fromString(text, normalized);

    const kvx::Utf16View units(text);
    if (!kvx::isWellFormedUtf16(units)) return false;
    const std::string utf8 = kvx::utf16ToUtf8(units);

    if (!parameter.isTypeOf(RangeParameter::getFClassID())) {
        double value = 0.0;
        if (std::sscanf(utf8.c_str(), "%lf", &value) != 1) return false;
        // Outside the range classes the typed number is itself the normalized value.
        normalized = value;
        return true;
    }
    const auto& range = static_cast<const RangeParameter&>(parameter);
    // Scanning as an integer stops at the decimal point, so "3.7" gives 3.
    if (range.getInfo().stepCount > 1) {
        long long plain = 0;
        if (std::sscanf(utf8.c_str(), "%lld", &plain) != 1) return false;
        normalized = range.toNormalized(static_cast<ParamValue>(plain));
        return true;
    }
    double plain = 0.0;
    if (std::sscanf(utf8.c_str(), "%lf", &plain) != 1) return false;
    if (plain < range.getMin())
        plain = range.getMin();
    else if (plain > range.getMax())
        plain = range.getMax();
    normalized = range.toNormalized(plain);
    return true;
}

}  // namespace KorvaneVX
