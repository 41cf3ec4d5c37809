#pragma once
// The one description of all 60 parameters, in registration order: what the host
// sees (title, kind, units, range, items, precision, flags), the curve of each
// continuous one, and which GateSettings field each writable one carries.
// Registration, curves, defaults, the walks and the settings translation all read it.

#include <cstdint>
#include <span>

#include "engine/GateSettings.h"
#include "plugin/parameters/ParamCurves.h"
#include "plugin/parameters/ParamIds.h"

namespace KorvaneVX {

enum class ParamKind : uint8_t {
    List,         // StringListParameter with the given items
    Mapped,       // continuous, plain value through its curve
    Integer,      // RangeParameter with whole steps min..max
    Toggle,       // plain Parameter with one step
    OutputLevel,  // read-only linear RangeParameter written by the processor
};

// How a writable parameter's value lands in its GateSettings field.
enum class FieldMapping : uint8_t {
    None,      // read-only outputs
    Switch,    // bool, on at >= 0.5
    Curve,     // plain units through the curve
    Step,      // whole number lo..hi in hi - lo + 1 equal slots
    Fraction,  // 0..1 held as is; the parameter shows it as percent
};

// A field of GateSettings seen as a double: bools as 0/1, integers exactly.
struct SettingsField {
    double (*get)(const GateSettings&) = nullptr;
    void (*set)(GateSettings&, double) = nullptr;
};

// Flag values of the SDK's ParameterInfo, repeated so the table needs no SDK header.
inline constexpr int32_t kFlagCanAutomate = 1;
inline constexpr int32_t kFlagReadOnly = 2;
inline constexpr int32_t kFlagList = 8;
inline constexpr int32_t kFlagBypass = 0x10000;

struct ParamDef {
    ParamId id;
    const char* title;
    ParamKind kind;
    const char* units;                   // nullptr: no units at all
    std::span<const char* const> items;  // List only
    const ParamCurve* curve;             // Mapped only
    CurveFn toPlain;                     // Mapped only
    CurveFn toNormalized;                // Mapped only
    int32_t lo;  // Integer and OutputLevel range; for a List the field value of item 0
    int32_t hi;  // Integer and OutputLevel range; for a List the field value of the last item
    int32_t precision;
    int32_t flags;
    FieldMapping mapping;
    SettingsField field;
};

// All 60 rows in registration order; the first 58 follow kParamIdList.
std::span<const ParamDef> paramTable();
std::span<const ParamDef> writableParamTable();

// The row of an id, or nullptr.
const ParamDef* findParamDef(uint32_t id);

// Plain default as the parameter objects are built with: the field of a
// default-constructed GateSettings (percent for the band depths).
double defaultPlainOf(const ParamDef& def);

}  // namespace KorvaneVX
