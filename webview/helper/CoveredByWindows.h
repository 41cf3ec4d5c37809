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

// True when every pixel of target (root coordinates) that lies on a screen of the
// given size is under a window stacked above the target's top-level window that
// surely hides what is under it: viewable, InputOutput, unshaped, not translucent,
// and either of a depth without alpha (24 or less, border included) or, with alpha,
// only within its opaque region (32 bits). stack holds the root window's children
// from bottom to top, as X lists them, and topLevel the place in it of the one that
// holds the target; only the windows above it are read (those at and below it may be
// left empty). A target wholly off the screen counts as covered: nobody can see it.
// In doubt, also when topLevel is not in stack, the answer is false: a false "covered"
// freezes meters that someone can see, a false "seen" costs only drawing.
bool coveredByWindows(const ScreenRect& target, long long screenWidth, long long screenHeight,
                      const std::vector<StackedWindow>& stack, std::size_t topLevel);

}  // namespace webhost::helper
