/*
 * Builds the SDK parameter objects from the rows of the parameter table and hands them to a
 * container. addAllParameters walks the table in order and picks a helper by kind; the helpers
 * convert ASCII texts to UTF-16, create the object and add it. List defaults are passed as
 * normalized values, mapped and integer ones as plain values, so the two must not be mixed up when
 * a helper is called.
 */
#include "plugin/parameters/ParameterFactory.h"

#include "pluginterfaces/base/ustring.h"
#include "plugin/parameters/MappedRangeParameter.h"
#include "plugin/parameters/ParamTable.h"
#include "plugin/parameters/SettingsFromParams.h"

namespace KorvaneVX {

using Steinberg::int32;
using Steinberg::UString128;
using Steinberg::Vst::ParameterContainer;
using Steinberg::Vst::ParameterInfo;
using Steinberg::Vst::ParamID;

// The table header repeats these SDK values by hand; a mismatch stops the build here instead of
// giving parameters wrong flags.
static_assert(kFlagCanAutomate == ParameterInfo::kCanAutomate &&
              kFlagReadOnly == ParameterInfo::kIsReadOnly && kFlagList == ParameterInfo::kIsList &&
              kFlagBypass == ParameterInfo::kIsBypass);

namespace {

// ASCII into the SDK's 128-unit UTF-16 text; no units stays no units.
struct Text16 {
    // A null text is stored as empty, with present remembering the difference for get.
    explicit Text16(const char* ascii)
        : text(ascii != nullptr ? ascii : ""), present(ascii != nullptr) {}
    // The pointer leads into this object, so it is valid only as long as the object lives.
    const Steinberg::char16* get() const {
        return present ? static_cast<const Steinberg::char16*>(text) : nullptr;
    }
    UString128 text;
    bool present;
};

Steinberg::Vst::Parameter* addOutputLevelParameter(ParameterContainer& container, const char* title,
                                                   const char* units, ParamID id, double minPlain,
                                                   double maxPlain, int32 precision) {
    const Text16 title16(title);
    const Text16 units16(units);
    // Starts at its minimum, with a step count of 0, which the SDK takes as continuous.
    auto* p = new Steinberg::Vst::RangeParameter(title16.get(), id, units16.get(), minPlain, maxPlain,
                                                 minPlain, 0, ParameterInfo::kIsReadOnly);
    p->setPrecision(precision);
    return container.addParameter(p);
}

}  // namespace

// The argument defaultNormalized hides the function of the same name in here.
Steinberg::Vst::Parameter* addListParameter(ParameterContainer& container, const char* title,
                                            ParamID id, std::span<const char* const> items,
                                            double defaultNormalized) {
    const Text16 title16(title);
    auto* p = new Steinberg::Vst::StringListParameter(
        title16.get(), id, nullptr, ParameterInfo::kCanAutomate | ParameterInfo::kIsList);
    // Item order sets the index: with four items the step count ends at 3, and a normalized 1/3
    // selects the second item.
    for (const char* item : items) {
        const UString128 item16(item);
        p->appendString(item16);
    }
    // The default is set only now: the step count grows with every item appended.
    p->getInfo().defaultNormalizedValue = defaultNormalized;
    p->setNormalized(defaultNormalized);
    return container.addParameter(p);
}

Steinberg::Vst::Parameter* addMappedParameter(ParameterContainer& container, const char* title,
                                              const char* units, ParamID id, double minPlain,
                                              double maxPlain, double defaultPlain, int32 precision,
                                              CurveFn toPlainFn, CurveFn toNormalizedFn) {
    const Text16 title16(title);
    const Text16 units16(units);
    return container.addParameter(newMappedRangeParameter(title16.get(), id, units16.get(),
                                                          minPlain, maxPlain, defaultPlain,
                                                          precision, toPlainFn, toNormalizedFn));
}

Steinberg::Vst::Parameter* addIntParameter(ParameterContainer& container, const char* title,
                                           ParamID id, int32 minValue, int32 maxValue,
                                           int32 defaultValue) {
    const Text16 title16(title);
    // The step count is one less than the number of values: 0..4 has five values and 4 steps.
    auto* p = new Steinberg::Vst::RangeParameter(title16.get(), id, nullptr, minValue, maxValue,
                                                 defaultValue, maxValue - minValue,
                                                 ParameterInfo::kCanAutomate);
    p->setPrecision(0);
    return container.addParameter(p);
}

Steinberg::Vst::Parameter* addToggleParameter(ParameterContainer& container, const char* title,
                                              ParamID id, bool defaultOn, int32 flags) {
    const Text16 title16(title);
    // A step count of 1 makes this a two-state parameter, whose default is exactly 0 or 1.
    return container.addParameter(title16.get(), nullptr, 1, defaultOn ? 1.0 : 0.0, flags,
                                  static_cast<int32>(id));
}

void addAllParameters(ParameterContainer& container) {
    for (const ParamDef& def : paramTable()) {
        // There is no default case, so a kind without its own case would add no parameter.
        switch (def.kind) {
            case ParamKind::List:
                addListParameter(container, def.title, def.id, def.items,
                                 defaultNormalized(def.id));
                break;
            case ParamKind::Mapped:
                addMappedParameter(container, def.title, def.units, def.id, def.curve->min,
                                   def.curve->max, defaultPlainOf(def), def.precision,
                                   def.toPlain, def.toNormalized);
                break;
            case ParamKind::Integer:
                addIntParameter(container, def.title, def.id, def.lo, def.hi,
                                static_cast<int32>(defaultPlainOf(def)));
                break;
            case ParamKind::Toggle:
                // Only this case passes the row's flags on, which lets a row mark its toggle as
                // the host's bypass; the list, integer and output helpers set fixed flags.
                addToggleParameter(container, def.title, def.id, defaultPlainOf(def) >= 0.5,
                                   def.flags);
                break;
            case ParamKind::OutputLevel:
                addOutputLevelParameter(container, def.title, def.units, def.id, def.lo,
                                        def.hi, def.precision);
                break;
        }
    }
}

}  // namespace KorvaneVX
