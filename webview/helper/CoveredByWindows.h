// Whether the windows stacked above the editor's window hide all of it that lies on
// the screen. Under a compositing window manager X tells no window that it is
// covered, so the browser helper works it out itself from what X tells of the
// windows above; this is that rule, over plain rectangles.
#pragma once

#include <cstddef>
#include <vector>

namespace webhost::helper {

struct ScreenRect {
    long long x = 0, y = 0, width = 0, height = 0;
};

// What X tells of one window: its inside (without the border) in root coordinates.
struct StackedWindow {
    ScreenRect inside;
    long long border = 0;
    bool viewable = false;
    bool inputOutput = false;
    bool shaped = false;       // a bounding, clip or input shape of its own
    bool translucent = false;  // asked to be shown less than fully opaque
    int depth = 0;
    bool hasOpaqueRegion = false;
    std::vector<ScreenRect> opaqueRegion;  // relative to the inside's top left corner
};

// stack holds the root window's children from bottom to top, as X lists them, and
// topLevel the place in it of the window that holds the target; only the windows
// above that one are read (those at and below it may be left empty).
// True when every pixel of target (root coordinates) that lies on a screen of the
// given size is under a window above topLevel that surely hides what is under it: viewable,
// InputOutput, unshaped, not translucent, and either of a depth without alpha (24 or
// less, border included) or, with alpha, only within its opaque region. A target
// wholly off the screen counts as covered: nobody can see it. In doubt the answer is
// false (so also when topLevel is not in stack), which costs only the drawing of a
// page nobody sees.
bool coveredByWindows(const ScreenRect& target, long long screenWidth, long long screenHeight,
                      const std::vector<StackedWindow>& stack, std::size_t topLevel);

}  // namespace webhost::helper
