/*
 * Rounds and limits the editor's scale and size, with sanitizeUiSize picking the scale limit by
 * mode.
 */
#include "plugin/userdata/UiSizeSettings.h"

#include <algorithm>
#include <cmath>

namespace KorvaneVX {
namespace {

double clampScale(double x, double maxScale) {
    if (!std::isfinite(x) || !(x > 0.0)) return 1.0;
    // Rounding comes before the limits, so 0.001 becomes 0 and then 0.75, while an input of 0 has
    // already given 1.0.
    x = roundScale(x);
    if (x < kMinUiScale) return kMinUiScale;
    if (x > maxScale) return maxScale;
    return x;
}

}  // namespace

double roundScale(double x) { return std::round(x * 100.0) * 0.01; }

double clampAutoScale(double x) { return clampScale(x, kMaxAutoUiScale); }

double clampFixedScale(double x) { return clampScale(x, kMaxFixedUiScale); }

UiSizeSettings sanitizeUiSize(UiSizeSettings s) {
    if (s.mode == kUiModeFixed) {
        s.scale = clampFixedScale(s.scale);
    } else {
        s.mode = kUiModeAuto;
        s.scale = clampAutoScale(s.scale);
    }
    s.width = std::clamp(s.width, kMinUiWidth, kMaxUiWidth);
    s.height = std::clamp(s.height, kMinUiHeight, kMaxUiHeight);
    return s;
}

}  // namespace KorvaneVX
