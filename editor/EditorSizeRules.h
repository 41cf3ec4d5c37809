#pragma once
// The arithmetic of the editor's size: from a stored size, a scale and the monitor's
// work area to the window's scale, logical size and physical size, and the limits
// that hold while the host or the user resizes the window. Pure functions, no state.

#include <array>
#include <cstdint>

#include "plugin/userdata/UiSizeSettings.h"

namespace KorvaneVX {

inline constexpr int32_t kMaxPhysicalWidth = 3840;
inline constexpr int32_t kMaxPhysicalHeight = 2400;
// The fit to the work area never chooses a scale below this.
inline constexpr double kMinFitScale = 0.75;
// Kept free of each work-area extent, for the host's frame and the task bar.
inline constexpr int32_t kWorkAreaMargin = 120;
inline constexpr double kSizeTolerance = 1e-9;
inline constexpr unsigned kDpiAtScaleOne = 96;
// The scales the page offers, in per cent.
inline constexpr std::array<int32_t, 6> kUiScalePresetsPercent = {75, 100, 125, 150, 175, 200};

struct WindowSize {
    double scale = 1.0;
    int32_t logicalWidth = kDefaultUiWidth;
    int32_t logicalHeight = kDefaultUiHeight;
    int32_t physicalWidth = kDefaultUiWidth;   // at most 3840
    int32_t physicalHeight = kDefaultUiHeight; // at most 2400
    bool operator==(const WindowSize&) const = default;
};

// Where a scale that is NaN, infinite or not above 0 reaches the functions below,
// it counts as 1.0: no caller passes one, and none may turn into a size out of range.

// The part of a work-area extent the window may use: 0 when there is no work area
// (extent 0 or less), otherwise the extent less the margin, at least 1.
int32_t availableExtent(int32_t workAreaExtent);

// Down to a hundredth, with a tolerance of 1e-9 so that 1.6 stays 1.6. The result is
// the integer times 0.01 (1.1400000000000001 for 114 hundredths).
double floorToHundredth(double x);

// value held in minimum..maximum, then no larger than the logical extent that fits
// fitExtent at scale, but never below minimum: the minimum wins over the fit.
int32_t fitLogicalExtent(double scale, int32_t value, int32_t minimum, int32_t maximum, int32_t fitExtent);

// The window for a logical size at a scale on an available area (0 or anything
// above the physical maximum counts as the physical maximum). With autoFit a scale
// at which the minimum size does not fit is lowered to the largest hundredth that
// fits, but not below 0.75; without it the scale is kept whatever the area. The
// logical size is then fitted to the area; the physical size never exceeds
// 3840 x 2400, though it may exceed the available area.
WindowSize computeWindowSize(int32_t logicalWidth, int32_t logicalHeight, double scale,
                             int32_t availableWidth, int32_t availableHeight, bool autoFit);

// The window the settings ask for on a work area: in auto mode (0) at the clamped
// auto scale with the fit, in any other mode at the clamped fixed scale without it.
// The stored logical size counts in both modes, the stored scale only in fixed mode.
WindowSize computeTargetSize(const UiSizeSettings& settings, double autoScale, int32_t workAreaWidth,
                             int32_t workAreaHeight);

// The largest hundredth at which the minimum logical size fits the available area,
// with no lower bound (0.65 for 680 x 480; 3.69 with no area).
double computeFitScale(int32_t availableWidth, int32_t availableHeight);

// The largest logical extent whose physical extent stays within 3840 x 2400 at scale.
int32_t maxLogicalWidth(double scale);
int32_t maxLogicalHeight(double scale);

// Holds a physical window size between the minimum and the maximum logical size at
// scale, and within 3840 x 2400.
void constrainPhysicalSize(int32_t& width, int32_t& height, double scale);

// The auto scale of a monitor or window DPI; 1.0 for a DPI of 0.
double scaleFromDpi(unsigned dpi);

}  // namespace KorvaneVX
