#pragma once
// The curves that map a continuous parameter between its normalized value (0..1)
// and its plain value, and the named curve of every continuous parameter.

#include <cmath>
#include <cstdint>

namespace KorvaneVX {

enum class CurveShape : uint8_t { Linear, Exponential, Square };

struct ParamCurve {
    CurveShape shape;
    double min;  // plain value at 0 (Square curves start at 0 whatever this says)
    double max;  // plain value at 1
};

using CurveFn = double (*)(double);

// Out-of-range and NaN inputs land on an end of the range, never pass through.
inline double clampNormalizedInput(double x) { return x > 1.0 ? 1.0 : (x >= 0.0 ? x : 0.0); }
inline double clampPlainInput(double p, double min, double max) {
    return p > max ? max : (p >= min ? p : min);
}

inline double curveToPlain(const ParamCurve& c, double x) {
    x = clampNormalizedInput(x);
    switch (c.shape) {
        case CurveShape::Exponential:
            return c.min * std::pow(c.max / c.min, x);
        case CurveShape::Square:
            return c.max * x * x;
        case CurveShape::Linear:
            break;
    }
    return c.min + (c.max - c.min) * x;
}

inline double curveToNormalized(const ParamCurve& c, double p) {
    switch (c.shape) {
        case CurveShape::Exponential:
            p = clampPlainInput(p, c.min, c.max);
            return std::log(p * (1.0 / c.min)) * (1.0 / std::log(c.max / c.min));
        case CurveShape::Square:
            p = clampPlainInput(p, 0.0, c.max);
            return std::sqrt(p * (1.0 / c.max));
        case CurveShape::Linear:
            break;
    }
    p = clampPlainInput(p, c.min, c.max);
    return (p - c.min) * (1.0 / (c.max - c.min));
}

// Plain free functions for a given curve, as the parameter objects hold them.
template <const ParamCurve& C>
double curvePlain(double x) {
    return curveToPlain(C, x);
}
template <const ParamCurve& C>
double curveNormalized(double p) {
    return curveToNormalized(C, p);
}

inline constexpr ParamCurve kThresholdCurve{CurveShape::Linear, -80.0, 0.0};
inline constexpr ParamCurve kHysteresisCurve{CurveShape::Linear, 0.0, 24.0};
inline constexpr ParamCurve kAttackCurve{CurveShape::Exponential, 0.05, 100.0};
inline constexpr ParamCurve kHoldCurve{CurveShape::Square, 0.0, 1000.0};
inline constexpr ParamCurve kReleaseCurve{CurveShape::Exponential, 5.0, 4000.0};
inline constexpr ParamCurve kRangeCurve{CurveShape::Linear, 0.0, 90.0};
inline constexpr ParamCurve kRatioCurve{CurveShape::Exponential, 1.0, 20.0};
inline constexpr ParamCurve kKneeCurve{CurveShape::Linear, 0.0, 24.0};
inline constexpr ParamCurve kLookaheadCurve{CurveShape::Linear, 0.0, 10.0};
inline constexpr ParamCurve kOutputCurve{CurveShape::Linear, -24.0, 24.0};
inline constexpr ParamCurve kFrequencyCurve{CurveShape::Exponential, 20.0, 20000.0};
inline constexpr ParamCurve kBandQCurve{CurveShape::Exponential, 0.5, 10.0};
inline constexpr ParamCurve kRejectMarginCurve{CurveShape::Linear, -12.0, 24.0};
inline constexpr ParamCurve kVelocitySpanCurve{CurveShape::Linear, 6.0, 60.0};
inline constexpr ParamCurve kRetriggerSensitivityCurve{CurveShape::Linear, 3.0, 24.0};
inline constexpr ParamCurve kRetriggerTimeCurve{CurveShape::Exponential, 5.0, 250.0};
inline constexpr ParamCurve kNoteLengthCurve{CurveShape::Exponential, 5.0, 500.0};
inline constexpr ParamCurve kFocusWidthCurve{CurveShape::Exponential, 0.1, 4.0};
inline constexpr ParamCurve kNotchQCurve{CurveShape::Exponential, 1.0, 20.0};
inline constexpr ParamCurve kNotchDepthCurve{CurveShape::Linear, 0.0, 60.0};
inline constexpr ParamCurve kPercentCurve{CurveShape::Linear, 0.0, 100.0};

}  // namespace KorvaneVX
