#include "plugin/parameters/MappedRangeParameter.h"

namespace KorvaneVX {
namespace {

using Steinberg::int32;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;
using Steinberg::Vst::TChar;

// Declares no class identity of its own (no OBJ_METHODS): hosts and helpers that ask
// for the class see a RangeParameter, which is what it behaves as.
class MappedRangeParameter final : public Steinberg::Vst::RangeParameter {
public:
    MappedRangeParameter(const TChar* title, ParamID id, const TChar* units, ParamValue minValue,
                         ParamValue maxValue, ParamValue defaultPlain, int32 decimals,
                         CurveFn plainFn, CurveFn normalizedFn)
        : RangeParameter(title, id, units, minValue, maxValue, defaultPlain, 0,
                         Steinberg::Vst::ParameterInfo::kCanAutomate, Steinberg::Vst::kRootUnitId,
                         nullptr),
          toPlainFn(plainFn),
          toNormalizedFn(normalizedFn) {
        // The base computed a straight-line default while it was being built.
        info.defaultNormalizedValue = valueNormalized = toNormalizedFn(defaultPlain);
        setPrecision(decimals);
    }
    ~MappedRangeParameter() override = default;

    ParamValue toPlain(ParamValue v) const override { return toPlainFn(v); }
    ParamValue toNormalized(ParamValue p) const override { return toNormalizedFn(p); }

private:
    CurveFn toPlainFn;
    CurveFn toNormalizedFn;
};

}  // namespace

Steinberg::Vst::RangeParameter* newMappedRangeParameter(const TChar* title, ParamID id,
                                                        const TChar* units, double minPlain,
                                                        double maxPlain, double defaultPlain,
                                                        int32 precision, CurveFn toPlainFn,
                                                        CurveFn toNormalizedFn) {
    return new MappedRangeParameter(title, id, units, minPlain, maxPlain, defaultPlain, precision,
                                    toPlainFn, toNormalizedFn);
}

}  // namespace KorvaneVX
