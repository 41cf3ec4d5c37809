// The editor size rules: target sizes, fit scales and resize limits on small,
// large, odd and absurd work areas and scales.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "editor/EditorSizeRules.h"

namespace KorvaneVX {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Uses non-fatal checks, so one failing case reports all of its wrong fields and the cases after
// it still run.
void expectWindow(const WindowSize& got, const WindowSize& want) {
    EXPECT_DOUBLE_EQ(got.scale, want.scale);
    EXPECT_EQ(got.logicalWidth, want.logicalWidth);
    EXPECT_EQ(got.logicalHeight, want.logicalHeight);
    EXPECT_EQ(got.physicalWidth, want.physicalWidth);
    EXPECT_EQ(got.physicalHeight, want.physicalHeight);
}

// Work areas are given as the desktop reports them, before the margin of 120 is taken off. In auto
// mode the scale is lowered to the fit but not below 0.75; in fixed mode it is kept, even if the
// window then exceeds the area.
TEST(EditorSizeRules, TargetSizeOnWorkAreas) {
    const UiSizeSettings defaults;
    struct Case {
        const char* what;
        UiSizeSettings settings;
        double autoScale;
        int32_t workW, workH;
        WindowSize want;
    };
    // First row: 1920 x 1080 leaves 1800 x 960. The fit is the smaller of 1800 / 1040 and 960 /
    // 600, so 1.6, and the logical size becomes 1800 / 1.6 = 1125 by 960 / 1.6 = 600. At 1.5 there
    // is room for 1200 x 640, so the default width of 1180 stays and only the height drops from
    // 660 to 640.
    const Case cases[] = {
        {"auto 2.0 on full HD is lowered to the fit", defaults, 2.0, 1920, 1080, {1.6, 1125, 600, 1800, 960}},
        {"auto 1.5 on full HD fits as it is", defaults, 1.5, 1920, 1080, {1.5, 1180, 640, 1770, 960}},
        {"fixed 2.0 on full HD is larger than the area", {kUiModeFixed, 2.0, 1180, 660}, 1.0, 1920, 1080,
         {2.0, 1040, 600, 2080, 1200}},
        {"the fit never goes below 0.75", defaults, 1.0, 800, 600, {0.75, 1040, 640, 780, 480}},
        {"no work area: 3840 x 2400 available", defaults, 3.5, 0, 0, {3.5, 1097, 660, 3840, 2310}},
        {"no work area at scale 1", defaults, 1.0, 0, 0, {1.0, 1180, 660, 1180, 660}},
        {"4K at 3.5 is lowered to 3.4", defaults, 3.5, 3840, 2160, {3.4, 1094, 600, 3720, 2040}},
        {"in auto mode the stored scale plays no part", {kUiModeAuto, 0.75, 1180, 660}, 1.5, 1920, 1080,
         {1.5, 1180, 640, 1770, 960}},
        {"stored size is kept where it fits", {kUiModeFixed, 1.25, 1400, 700}, 3.0, 2560, 1440,
         {1.25, 1400, 700, 1750, 875}},
        {"any mode but auto is fixed, without the fit", {7, 2.0, 1180, 660}, 1.0, 1920, 1080,
         {2.0, 1040, 600, 2080, 1200}},
        {"NaN auto scale counts as 1", defaults, kNaN, 1920, 1080, {1.0, 1180, 660, 1180, 660}},
        {"infinite auto scale counts as 1", defaults, kInf, 1920, 1080, {1.0, 1180, 660, 1180, 660}},
        {"auto scale above 3.5 is 3.5", defaults, 1e300, 0, 0, {3.5, 1097, 660, 3840, 2310}},
        {"NaN fixed scale counts as 1", {kUiModeFixed, kNaN, 1180, 660}, 2.0, 1920, 1080,
         {1.0, 1180, 660, 1180, 660}},
        {"huge fixed scale is 2.0", {kUiModeFixed, 1e300, 1180, 660}, 1.0, 0, 0, {2.0, 1180, 660, 2360, 1320}},
        {"negative work area counts as none", defaults, 1.0, -500, kIntMin, {1.0, 1180, 660, 1180, 660}},
        {"huge work area is the physical maximum", defaults, 3.5, kIntMax, kIntMax, {3.5, 1097, 660, 3840, 2310}},
        {"one-pixel work area: minimum size at 0.75", defaults, 2.0, 1, 1, {0.75, 1040, 600, 780, 450}},
        {"stored size out of range is clamped", {kUiModeAuto, 1.0, kIntMin, kIntMax}, 1.0, 0, 0,
         {1.0, 1040, 2400, 1040, 2400}},
    };
    for (const Case& c : cases) {
        // The checks sit in a shared helper, so without this trace a failure would not tell which
        // row it belongs to.
        SCOPED_TRACE(c.what);
        expectWindow(computeTargetSize(c.settings, c.autoScale, c.workW, c.workH), c.want);
    }
}

// Every combination of odd and absurd inputs stays within the limits.
TEST(EditorSizeRules, TargetSizeStaysWithinLimitsForAnyInput) {
    const double scales[] = {kNaN, -kInf, -1.0, 0.0, 1e-300, 0.5, 1.0, 1.37, 2.0, 3.5, 3.7, 100.0, 1e300, kInf};
    // 120 and 121 lie on either side of the margin, where the space left would be 0 or 1.
    const int32_t extents[] = {kIntMin, -1, 0, 1, 120, 121, 600, 800, 1080, 1920, 2160, 3840, 7680, kIntMax};
    const int32_t sizes[] = {kIntMin, 0, 600, 1040, 1500, 2400, 5000, kIntMax};
    for (int32_t mode : {0, 1, 5, -1})
        for (double scale : scales)
            for (int32_t size : sizes)
                for (int32_t work : extents) {
                    // The same scale is passed as the stored and as the automatic one, so each
                    // mode meets the odd values whichever of the two it reads.
                    const UiSizeSettings settings{mode, scale, size, size};
                    // Halving makes the sides differ, and a work width of 1 gives a height of 0:
                    // one side known, the other not.
                    const WindowSize ws = computeTargetSize(settings, scale, work, work / 2);
                    const bool autoMode = mode == kUiModeAuto;
                    // Fatal checks stop at the first violation; otherwise a single broken limit
                    // could report thousands of the 6272 combinations.
                    ASSERT_GE(ws.scale, kMinUiScale);
                    // The upper limit depends on the mode, and unknown modes are held to the fixed
                    // one.
                    ASSERT_LE(ws.scale, autoMode ? kMaxAutoUiScale : kMaxFixedUiScale);
                    ASSERT_GE(ws.logicalWidth, kMinUiWidth);
                    ASSERT_LE(ws.logicalWidth, kMaxUiWidth);
                    ASSERT_GE(ws.logicalHeight, kMinUiHeight);
                    ASSERT_LE(ws.logicalHeight, kMaxUiHeight);
                    ASSERT_GT(ws.physicalWidth, 0);
                    ASSERT_LE(ws.physicalWidth, kMaxPhysicalWidth);
                    ASSERT_GT(ws.physicalHeight, 0);
                    ASSERT_LE(ws.physicalHeight, kMaxPhysicalHeight);
                }
}

// Unlike computeTargetSize, this function takes the available size with the margin already off:
// 1800 x 960 here matches the work area of 1920 x 1080 above.
TEST(EditorSizeRules, WindowSizeKeepsOrFitsTheScale) {
    struct Case {
        const char* what;
        int32_t lw, lh;
        double scale;
        int32_t availW, availH;
        bool autoFit;
        WindowSize want;
    };
    // In the first row 680 / 2.0 leaves only 340 logical pixels, so the minimum of 1040 wins and
    // the window is 2080 wide. In the last row the scale is returned as given and only the
    // physical size is capped, so logical size times scale need not equal the physical size.
    const Case cases[] = {
        {"without the fit the scale stays whatever the area", 1180, 660, 2.0, 680, 480, false,
         {2.0, 1040, 600, 2080, 1200}},
        {"a scale at the fit passes", 1180, 660, 1.6, 1800, 960, true, {1.6, 1125, 600, 1800, 960}},
        {"above the available maximum counts as the maximum", 3840, 2400, 1.0, 5000, 3000, false,
         {1.0, 3840, 2400, 3840, 2400}},
        {"NaN scale counts as 1", 1180, 660, kNaN, 0, 0, false, {1.0, 1180, 660, 1180, 660}},
        {"zero scale counts as 1", 1180, 660, 0.0, 0, 0, true, {1.0, 1180, 660, 1180, 660}},
        {"negative scale counts as 1", 1180, 660, -2.0, 0, 0, false, {1.0, 1180, 660, 1180, 660}},
        {"infinite scale counts as 1", 1180, 660, kInf, 0, 0, false, {1.0, 1180, 660, 1180, 660}},
        {"absurd scale without the fit is held at the physical maximum", 1180, 660, 1e300, 0, 0, false,
         {1e300, 1040, 600, 3840, 2400}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectWindow(computeWindowSize(c.lw, c.lh, c.scale, c.availW, c.availH, c.autoFit), c.want);
    }
}

// 0 means that no work area is known, so a real but tiny one must not end up there: 1 to 121 all
// give 1, and from 122 on the result is the extent less 120.
TEST(EditorSizeRules, AvailableExtentKeepsTheMargin) {
    const struct {
        int32_t work, want;
    } cases[] = {{kIntMin, 0}, {-1, 0}, {0, 0}, {1, 1}, {120, 1}, {121, 1}, {122, 2}, {1920, 1800},
                 {kIntMax, kIntMax - 120}};
    for (const auto& c : cases) EXPECT_EQ(availableExtent(c.work), c.want) << c.work;
}

// The smaller of width / 1040 and height / 600, cut to hundredths: 680 / 1040 = 0.653 gives 0.65,
// although the height would allow 0.8. Unknown and huge extents count as 3840 x 2400, hence 3.69.
// There is no lower limit here, so a single pixel gives 0.0; computeTargetSize is what holds the
// scale at 0.75.
TEST(EditorSizeRules, FitScale) {
    const struct {
        int32_t availW, availH;
        double want;
    } cases[] = {{1800, 960, 1.6}, {2440, 1320, 2.2}, {680, 480, 0.65}, {0, 0, 3.69},
                 {-5, kIntMin, 3.69}, {kIntMax, kIntMax, 3.69}, {1040, 600, 1.0}, {1, 1, 0.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(computeFitScale(c.availW, c.availH), c.want) << c.availW;
}

// Compared exactly, not with EXPECT_DOUBLE_EQ, because the last bits matter here. A value one step
// below 1.5 must give 1.5 and not 1.49, while 1.499 is far enough away to be cut.
TEST(EditorSizeRules, FloorToHundredthHasATolerance) {
    const struct {
        double x, want;
    } cases[] = {{1.6, 1.6},
                 {1.499, 1.49},
                 {std::nextafter(1.5, 0.0), 1.5},  // within the tolerance
                 {1.14, 114 * 0.01},               // the product, not the literal 1.14
                 {0.0, 0.0},
                 {3.6923, 3.69}};
    for (const auto& c : cases) EXPECT_EQ(floorToHundredth(c.x), c.want) << c.x;
}

// The physical maximum of 3840 x 2400 divided by the scale and rounded down, but never more than
// that maximum itself: 2400 / 3.5 = 685.7 gives 685, and at 0.75 the width stays 3840 instead of
// 5120. A scale that is NaN, zero or negative counts as 1. An enormous one gives 0, so a caller
// has to apply the minimum size afterwards.
TEST(EditorSizeRules, LargestLogicalSizeAtAScale) {
    const struct {
        double scale;
        int32_t width, height;
    } cases[] = {{2.0, 1920, 1200}, {1.5, 2560, 1600}, {0.75, 3840, 2400}, {1.0, 3840, 2400},
                 {3.5, 1097, 685},  {kNaN, 3840, 2400}, {0.0, 3840, 2400}, {-1.0, 3840, 2400},
                 {1e300, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(maxLogicalWidth(c.scale), c.width) << c.scale;
        EXPECT_EQ(maxLogicalHeight(c.scale), c.height) << c.scale;
    }
}

// The lower limit is 1040 x 600 times the scale, so 2080 x 1200 at 2.0; the upper limit is 3840 x
// 2400 at every scale. At 100.0 the lower limit would exceed the upper one, and the upper one
// wins.
TEST(EditorSizeRules, ConstrainPhysicalSize) {
    const struct {
        double scale;
        int32_t w, h, wantW, wantH;
    } cases[] = {
        {1.0, 100, 100, 1040, 600},     {1.0, 10000, 10000, 3840, 2400}, {1.0, 1500, 900, 1500, 900},
        {2.0, 100, 100, 2080, 1200},    {2.0, 10000, 10000, 3840, 2400}, {2.0, 3000, 1500, 3000, 1500},
        {3.5, 100, 100, 3640, 2100},    {3.5, 10000, 10000, 3840, 2400}, {1.1, 0, 0, 1144, 660},
        {1.0, kIntMin, kIntMax, 1040, 2400}, {kNaN, 100, 100, 1040, 600}, {-3.0, 100, 100, 1040, 600},
        {100.0, 100, 100, 3840, 2400},  {1e300, kIntMin, kIntMin, 3840, 2400},
    };
    for (const auto& c : cases) {
        // The function changes its arguments in place, so it works on copies and the messages can
        // still print the input.
        int32_t w = c.w, h = c.h;
        constrainPhysicalSize(w, h, c.scale);
        EXPECT_EQ(w, c.wantW) << c.scale << " " << c.w;
        EXPECT_EQ(h, c.wantH) << c.scale << " " << c.h;
    }
}

// The DPI divided by 96, cut to hundredths and held between 0.75 and 3.5: 100 / 96 = 1.0417 gives
// 1.04, and 48 would give 0.5 but is raised to 0.75. A DPI of 0 means unknown and gives 1.0, not
// the lower limit.
TEST(EditorSizeRules, ScaleFromDpi) {
    const struct {
        unsigned dpi;
        double want;
    } cases[] = {{0, 1.0},    {96, 1.0},   {120, 1.25}, {144, 1.5}, {192, 2.0},
                 {100, 1.04}, {48, 0.75},  {336, 3.5},  {1000, 3.5}, {std::numeric_limits<unsigned>::max(), 3.5}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(scaleFromDpi(c.dpi), c.want) << c.dpi;
}

}  // namespace
}  // namespace KorvaneVX
