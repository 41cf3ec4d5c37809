// When the browser helper takes its editor for covered by the windows above it: only
// where it surely is, since a false "covered" freezes meters that someone can see.

#include <gtest/gtest.h>

#include <vector>

#include "webview/helper/CoveredByWindows.h"

namespace {

using webhost::helper::coveredByWindows;
using webhost::helper::ScreenRect;
using webhost::helper::StackedWindow;

// Builds the plain case that the tables vary: a window that hides whatever lies behind it. x and y
// place the area inside the border, and the border lies outside that. So opaque(101, 101, 398,
// 298, 1) spans 100 to 500 across and 100 to 400 down, exactly the editor's rectangle.
StackedWindow opaque(long long x, long long y, long long width, long long height, long long border = 0) {
    StackedWindow w;
    w.inside = {x, y, width, height};
    w.border = border;
    w.viewable = true;
    w.inputOutput = true;
    // At this depth no opaque region is needed for the window to cover; alpha() switches to 32,
    // where one is.
    w.depth = 24;
    return w;
}

// Takes the window by value, so a table row changes one property of its own copy. Change is a
// template parameter because each lambda has its own type.
template <typename Change>
StackedWindow with(StackedWindow w, Change change) {
    change(w);
    return w;
}

// The region's rectangles count from the window's inside corner, not from the screen's: {50, 50,
// 400, 300} in a window at 50,50 is the editor's 100,100 on screen. An empty list stands for a
// window that declares no region.
StackedWindow alpha(StackedWindow w, std::vector<ScreenRect> region) {
    w.depth = 32;
    // Must be read before the move below, which may leave region empty.
    w.hasOpaqueRegion = !region.empty();
    w.opaqueRegion = std::move(region);
    return w;
}

TEST(CoveredByWindows, OnlyWindowsThatSurelyHideTheTargetAboveItCoverIt) {
    // The editor at 100,100 (400 x 300) on a 1280 x 1024 screen, under what follows.
    const ScreenRect editor{100, 100, 400, 300};
    struct Case {
        const char* what;
        ScreenRect target;
        std::vector<StackedWindow> above;
        bool covered;
    };
    // Edges are half-open: windows spanning 0 to 300 and 300 to 600 leave no gap, while a start at
    // 301 leaves column 300 open. Only the part on the screen has to be hidden: the target at
    // -200,900 shows columns 0 to 199, so a window 300 wide from 0 covers it and one 199 wide
    // misses the last column.
    const Case cases[] = {
        {"nothing above", editor, {}, false},
        {"one window over all of it", editor, {opaque(50, 60, 600, 400)}, true},
        {"one window one pixel short", editor, {opaque(100, 100, 400, 299)}, false},
        {"that window's border makes up the pixel", editor, {opaque(101, 101, 398, 298, 1)}, true},
        {"two windows side by side", editor, {opaque(0, 0, 300, 1024), opaque(300, 90, 300, 320)}, true},
        {"three windows overlapping",
         editor,
         {opaque(100, 100, 250, 200), opaque(300, 100, 200, 300), opaque(100, 250, 220, 150)},
         true},
        {"two windows a pixel apart", editor, {opaque(0, 0, 300, 1024), opaque(301, 0, 300, 1024)}, false},
        {"two windows a pixel apart, one over the other", editor,
         {opaque(0, 0, 1280, 200), opaque(0, 201, 1280, 300)}, false},
        {"unviewable", editor, {with(opaque(0, 0, 1280, 1024), [](auto& w) { w.viewable = false; })}, false},
        {"InputOnly", editor, {with(opaque(0, 0, 1280, 1024), [](auto& w) { w.inputOutput = false; })}, false},
        {"shaped", editor, {with(opaque(0, 0, 1280, 1024), [](auto& w) { w.shaped = true; })}, false},
        {"translucent", editor, {with(opaque(0, 0, 1280, 1024), [](auto& w) { w.translucent = true; })}, false},
        {"deeper than 24 bits but not 32, even with an opaque region", editor,
         {with(alpha(opaque(0, 0, 1280, 1024), {{0, 0, 1280, 1024}}), [](auto& w) { w.depth = 30; })}, false},
        {"32 bits without an opaque region", editor, {alpha(opaque(0, 0, 1280, 1024), {})}, false},
        {"32 bits, opaque where the editor is", editor, {alpha(opaque(50, 50, 600, 400), {{50, 50, 400, 300}})}, true},
        {"32 bits, opaque in two pieces", editor,
         {alpha(opaque(50, 50, 600, 400), {{0, 0, 600, 250}, {50, 250, 450, 100}})}, true},
        {"32 bits, opaque region a pixel off", editor, {alpha(opaque(50, 50, 600, 400), {{51, 50, 400, 300}})}, false},
        {"32 bits, opaque region beyond its own window", editor,
         {alpha(opaque(100, 100, 400, 200), {{0, 0, 400, 300}})}, false},
        {"32 bits, border outside its opaque region", editor,
         {alpha(opaque(101, 101, 398, 298, 1), {{0, 0, 398, 298}})}, false},
        {"partly off the screen, covered where it shows", {-200, 900, 400, 300}, {opaque(0, 800, 300, 300)}, true},
        {"partly off the screen, uncovered where it shows", {-200, 900, 400, 300}, {opaque(0, 800, 199, 300)}, false},
        {"wholly off the screen", {1300, 0, 400, 300}, {}, true},
        {"nothing of it at all", {100, 100, 0, 300}, {}, true},
    };
    for (const Case& c : cases) {
        // The stack runs from bottom to top, and the 0 passed below is this entry's index, so the
        // row's windows all count as above it.
        std::vector<StackedWindow> stack{StackedWindow{}};  // the editor's own top-level window
        stack.insert(stack.end(), c.above.begin(), c.above.end());
        EXPECT_EQ(coveredByWindows(c.target, 1280, 1024, stack, 0), c.covered) << c.what;
    }
}

// The same windows give different answers depending on the index of the target's own top-level
// window.
TEST(CoveredByWindows, WindowsBelowTheTargetsTopLevelDoNotCount) {
    const ScreenRect editor{100, 100, 400, 300};
    const StackedWindow screenWide = opaque(0, 0, 1280, 1024);
    StackedWindow own = opaque(100, 100, 400, 300);  // its own window hides nothing of it
    // Index 2 is the top of the stack, so both screen-wide windows lie below and hide nothing.
    EXPECT_FALSE(coveredByWindows(editor, 1280, 1024, {screenWide, screenWide, own}, 2));
    EXPECT_TRUE(coveredByWindows(editor, 1280, 1024, {screenWide, own, screenWide}, 1));
    // Its top-level window not among the root's children (gone meanwhile): not covered.
    EXPECT_FALSE(coveredByWindows(editor, 1280, 1024, {screenWide, screenWide}, 2));
}

}  // namespace
