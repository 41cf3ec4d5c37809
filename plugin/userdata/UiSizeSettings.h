#pragma once
// The editor's size as stored and applied: scale mode, scale and logical size,
// with the clamps that keep every stored or applied size inside the supported limits.

#include <cstdint>

namespace KorvaneVX {

inline constexpr int32_t kDefaultUiWidth = 1180;
inline constexpr int32_t kDefaultUiHeight = 660;

struct UiSizeSettings {
    int32_t mode = 0;     // 0 auto (scale follows the monitor or host), 1 fixed (chosen by the user)
    double scale = 1.0;   // page scale factor
    int32_t width = kDefaultUiWidth;  // logical pixels, before scaling
    int32_t height = kDefaultUiHeight;
    bool operator==(const UiSizeSettings&) const = default;
};

inline constexpr int32_t kUiModeAuto = 0;
inline constexpr int32_t kUiModeFixed = 1;
inline constexpr double kMinUiScale = 0.75;
inline constexpr double kMaxAutoUiScale = 3.5;
inline constexpr double kMaxFixedUiScale = 2.0;
inline constexpr int32_t kMinUiWidth = 1040;
inline constexpr int32_t kMaxUiWidth = 3840;
inline constexpr int32_t kMinUiHeight = 600;
inline constexpr int32_t kMaxUiHeight = 2400;

// To the nearest 0.01, halves away from zero.
double roundScale(double x);

// NaN, infinite and non-positive scales give 1.0; others are rounded to 0.01 and
// then held in 0.75..3.5 (auto) or 0.75..2.0 (fixed).
double clampAutoScale(double x);
double clampFixedScale(double x);

// A mode other than fixed becomes auto; scale clamped for its mode; width held in
// 1040..3840 and height in 600..2400.
UiSizeSettings sanitizeUiSize(UiSizeSettings s);

}  // namespace KorvaneVX
