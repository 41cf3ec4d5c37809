/*
 * Converts between stored normalized values and GateSettings, with the table row's mapping
 * choosing the conversion in each direction. settingsFromParams fills a record by passing each
 * writable row's stored value through plainFromStored; settingsToNormalized goes the other way for
 * one id. defaultNormalized applies the latter to a default-constructed record, so normalized
 * defaults need no list of their own.
 */
#include "plugin/parameters/SettingsFromParams.h"

#include <algorithm>
#include <cmath>

#include "plugin/parameters/ParamTable.h"

namespace KorvaneVX {

int32_t indexFromNormalized(double v, int32_t lo, int32_t hi) {
    if (hi <= lo) return lo;
    const double x = clampNormalizedInput(v);
    // For 0..3 there are 4 slots: 0.3 gives 1.2 and so 1, while 1.0 gives 4, which the minimum
    // brings back to 3.
    const int32_t n = hi - lo + 1;
    const double slot = std::trunc(static_cast<double>(n) * x);
    return lo + std::min(static_cast<int32_t>(slot), n - 1);
}

namespace {

double plainFromStored(const ParamDef& def, float v) {
    switch (def.mapping) {
        case FieldMapping::Switch:
            // Compared raw, in single precision: a switch has no range to clamp to.
            return v >= 0.5f ? 1.0 : 0.0;
        case FieldMapping::Curve:
            return def.toPlain(static_cast<double>(v));
        case FieldMapping::Step:
            return static_cast<double>(indexFromNormalized(static_cast<double>(v), def.lo, def.hi));
        case FieldMapping::Fraction:
            return clampNormalizedInput(static_cast<double>(v));
        case FieldMapping::None:
            break;
    }
    return 0.0;
}

}  // namespace

GateSettings settingsFromParams(std::span<const float, kNumWritableParams> store) {
    GateSettings settings{};
    for (const ParamDef& def : writableParamTable()) {
        // Writable rows must have an index of 0 or more, as -1 would become a huge size_t.
        const int32_t index = paramIndex(def.id);
        def.field.set(settings, plainFromStored(def, store[static_cast<size_t>(index)]));
    }
    return settings;
}

double settingsToNormalized(uint32_t id, const GateSettings& settings) {
    const ParamDef* def = findParamDef(id);
    if (def == nullptr || def->mapping == FieldMapping::None) return 0.0;
    const double value = def->field.get(settings);
    switch (def->mapping) {
        case FieldMapping::Switch:
            return value != 0.0 ? 1.0 : 0.0;
        case FieldMapping::Curve:
            return def->toNormalized(value);
        case FieldMapping::Step: {
            const double lo = def->lo;
            const double hi = def->hi;
            // Whole values land on evenly spaced points that indexFromNormalized reads back: 1 of
            // 0..3 becomes 1/3, and 4 times that truncates to 1.
            return (std::clamp(value, lo, hi) - lo) / (hi - lo);
        }
        case FieldMapping::Fraction:
            return clampPlainInput(value * 100.0, 0.0, 100.0) * 0.01;
        case FieldMapping::None:
            break;
    }
    return 0.0;
}

double defaultNormalized(uint32_t id) { return settingsToNormalized(id, GateSettings{}); }

}  // namespace KorvaneVX
