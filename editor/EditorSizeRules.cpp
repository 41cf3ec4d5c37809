/*
 * Turns a wanted logical size and a scale into a window size in whole pixels, and holds sizes that
 * come from a resize within limits. A computed size first settles the scale, then fits the logical
 * extents at that scale, then derives the physical extents from them, so each step depends on the
 * one before. Width and height go through the same helpers separately, so no aspect ratio is kept.
 */
#include "editor/EditorSizeRules.h"

#include <algorithm>
#include <cmath>

namespace KorvaneVX {
namespace {

double usableScale(double scale) { return std::isfinite(scale) && scale > 0.0 ? scale : 1.0; }

// An available extent of 0 or less means no work area was found; more than the
// physical maximum cannot be used.
int32_t fitExtent(int32_t available, int32_t maximum) {
    return available >= 1 && available <= maximum ? available : maximum;
}

// A floored or ceiled double held in lo..hi before it becomes an int32, so that no
// absurd scale can overflow the conversion.
int32_t toExtent(double x, int32_t lo, int32_t hi) {
    // The negated comparison also sends NaN to lo, which a plain x <= lo would let through to the
    // cast.
    if (!(x > lo)) return lo;
    if (!(x < hi)) return hi;
    return static_cast<int32_t>(x);
}

int32_t physicalExtent(int32_t logical, double scale, int32_t maximum) {
    // The cap comes before the rounding, so the result stays within maximum: 1001 at 1.5 is 1501.5
    // and gives 1502, while 3000 at 1.5 is cut from 4500 to 3840 for a width.
    return static_cast<int32_t>(std::lround(std::min(logical * scale, static_cast<double>(maximum))));
}

int32_t maxLogicalExtent(double scale, int32_t physicalMaximum) {
    scale = usableScale(scale);
    // 3840 at 1.5 gives 2560. Below scale 1 the upper bound takes over: 3840 at 0.75 would be 5120
    // but is held to 3840.
    return toExtent(std::floor(physicalMaximum / scale + kSizeTolerance), 0, physicalMaximum);
}

void constrainExtent(int32_t& extent, double scale, int32_t logicalMin, int32_t logicalMax, int32_t physicalMax) {
    // The lower limit rounds up and the upper one down, so neither passes its logical bound. The
    // tolerance absorbs floating-point error: 1.1 * 100 comes out just above 110 and would
    // otherwise become 111.
    const int32_t lo = toExtent(std::ceil(scale * logicalMin - kSizeTolerance), 0, physicalMax);
    // Should rounding or the physical cap put the upper limit below the lower, the lower one wins.
    const int32_t hi = std::max(toExtent(std::floor(scale * logicalMax + kSizeTolerance), 0, physicalMax), lo);
    extent = extent < lo ? lo : std::min(extent, hi);
}

}  // namespace

int32_t availableExtent(int32_t workAreaExtent) {
    if (workAreaExtent <= 0) return 0;
    // At least 1, because fitExtent reads 0 as no work area and would allow the full physical
    // maximum: an extent of 100 gives 1, not -20.
    return std::max(workAreaExtent - kWorkAreaMargin, 1);
}

// 0.29 * 100 is slightly below 29 in floating point; without the tolerance the result would be
// 0.28.
double floorToHundredth(double x) { return std::floor(x * 100.0 + kSizeTolerance) * 0.01; }

// Needs minimum <= maximum, as std::clamp does. With limits 600 and 2000, a value of 1200 on 750
// pixels at scale 1.5 fits only 500 and returns 600.
int32_t fitLogicalExtent(double scale, int32_t value, int32_t minimum, int32_t maximum, int32_t fitExtentPx) {
    scale = usableScale(scale);
    const double fitting = std::floor(fitExtentPx * (1.0 / scale) + kSizeTolerance);
    const int32_t clamped = std::clamp(value, minimum, maximum);
    return toExtent(std::min(static_cast<double>(clamped), fitting), minimum, maximum);
}

WindowSize computeWindowSize(int32_t logicalWidth, int32_t logicalHeight, double scale, int32_t availableWidth,
                             int32_t availableHeight, bool autoFit) {
    scale = usableScale(scale);
    const int32_t fitW = fitExtent(availableWidth, kMaxPhysicalWidth);
    const int32_t fitH = fitExtent(availableHeight, kMaxPhysicalHeight);
    if (autoFit) {
        // The tighter of the two axes decides. A scale of 1.5 with a fit of 1.137 becomes 1.13.
        const double fit = std::min(fitW * (1.0 / kMinUiWidth), fitH * (1.0 / kMinUiHeight));
        if (scale > fit) scale = std::max(floorToHundredth(fit), kMinFitScale);
    }
    WindowSize ws;
    ws.scale = scale;
    ws.logicalWidth = fitLogicalExtent(scale, logicalWidth, kMinUiWidth, kMaxUiWidth, fitW);
    ws.logicalHeight = fitLogicalExtent(scale, logicalHeight, kMinUiHeight, kMaxUiHeight, fitH);
    ws.physicalWidth = physicalExtent(ws.logicalWidth, scale, kMaxPhysicalWidth);
    ws.physicalHeight = physicalExtent(ws.logicalHeight, scale, kMaxPhysicalHeight);
    return ws;
}

WindowSize computeTargetSize(const UiSizeSettings& settings, double autoScale, int32_t workAreaWidth,
                             int32_t workAreaHeight) {
    const bool autoMode = settings.mode == kUiModeAuto;
    const double scale = autoMode ? clampAutoScale(autoScale) : clampFixedScale(settings.scale);
    return computeWindowSize(settings.width, settings.height, scale, availableExtent(workAreaWidth),
                             availableExtent(workAreaHeight), autoMode);
}

double computeFitScale(int32_t availableWidth, int32_t availableHeight) {
    const int32_t fitW = fitExtent(availableWidth, kMaxPhysicalWidth);
    const int32_t fitH = fitExtent(availableHeight, kMaxPhysicalHeight);
    return floorToHundredth(std::min(fitW * (1.0 / kMinUiWidth), fitH * (1.0 / kMinUiHeight)));
}

int32_t maxLogicalWidth(double scale) { return maxLogicalExtent(scale, kMaxPhysicalWidth); }

int32_t maxLogicalHeight(double scale) { return maxLogicalExtent(scale, kMaxPhysicalHeight); }

void constrainPhysicalSize(int32_t& width, int32_t& height, double scale) {
    scale = usableScale(scale);
    constrainExtent(width, scale, kMinUiWidth, kMaxUiWidth, kMaxPhysicalWidth);
    constrainExtent(height, scale, kMinUiHeight, kMaxUiHeight, kMaxPhysicalHeight);
}

// Dividing as double keeps fractions: 120 DPI gives 1.25 before the clamp, where integer division
// would give 1.
double scaleFromDpi(unsigned dpi) { return dpi == 0 ? 1.0 : clampAutoScale(dpi / static_cast<double>(kDpiAtScaleOne)); }

}  // namespace KorvaneVX
