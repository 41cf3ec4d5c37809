/*
 * Decides by rectangle arithmetic alone, without asking X anything, whether a target is wholly
 * hidden. Each window above it contributes the boxes it surely paints solid. These are clipped to
 * the on-screen part of the target, which is then cut into columns at the boxes' edges, and one
 * column with a gap makes the answer false.
 */
#include "webview/helper/CoveredByWindows.h"

#include <algorithm>
#include <utility>

namespace webhost::helper {

namespace {

struct Box {
    long long x0, y0, x1, y1;  // half open
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

// A negative width or height becomes zero, so such a rectangle gives an empty box.
Box boxOf(const ScreenRect& r) {
    return {r.x, r.y, r.x + std::max(0LL, r.width), r.y + std::max(0LL, r.height)};
}

// Boxes that don't overlap give one with its edges crossed, which empty() reports as empty.
Box intersect(const Box& a, const Box& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// What of the window surely hides what is under it, in root coordinates.
void opaqueParts(const StackedWindow& w, std::vector<Box>& parts) {
    if (!w.viewable || !w.inputOutput || w.shaped || w.translucent) return;
    const Box inside = boxOf(w.inside);
    if (w.depth > 0 && w.depth <= 24) {
        // The border counts as opaque too: an inside of 100 by 50 at (10, 10) with a border of 2
        // gives x 8 to 112 and y 8 to 62.
        const long long b = std::max(0LL, w.border);
        parts.push_back({inside.x0 - b, inside.y0 - b, inside.x1 + b, inside.y1 + b});
        return;
    }
    if (w.depth != 32 || !w.hasOpaqueRegion) return;
    for (const ScreenRect& r : w.opaqueRegion) {
        const Box part = intersect(
            {inside.x0 + r.x, inside.y0 + r.y, inside.x0 + r.x + std::max(0LL, r.width),
             inside.y0 + r.y + std::max(0LL, r.height)},
            inside);
        if (!part.empty()) parts.push_back(part);
    }
}

}  // namespace

bool coveredByWindows(const ScreenRect& target, long long screenWidth, long long screenHeight,
                      const std::vector<StackedWindow>& stack, std::size_t topLevel) {
    if (topLevel >= stack.size()) return false;
    const Box seen = intersect(boxOf(target), {0, 0, screenWidth, screenHeight});
    if (seen.empty()) return true;

    std::vector<Box> parts;
    for (std::size_t i = topLevel + 1; i < stack.size(); ++i) opaqueParts(stack[i], parts);
    std::vector<Box> over;
    // Clipping first keeps every edge within seen, so no column lies outside the target.
    for (const Box& part : parts) {
        const Box b = intersect(part, seen);
        if (!b.empty()) over.push_back(b);
    }

    // Column by column between the parts' left and right edges, the parts that span
    // the column must cover it from top to bottom.
    std::vector<long long> edges{seen.x0, seen.x1};
    for (const Box& b : over) {
        edges.push_back(b.x0);
        edges.push_back(b.x1);
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<std::pair<long long, long long>> spans;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const long long left = edges[i], right = edges[i + 1];
        spans.clear();
        for (const Box& b : over)
            if (b.x0 <= left && b.x1 >= right) spans.emplace_back(b.y0, b.y1);
        std::sort(spans.begin(), spans.end());
        // Spans 0 to 20 and 20 to 50 reach 50; with 21 to 50 as the second, the walk stops at 20.
        long long reached = seen.y0;
        for (const auto& [top, bottom] : spans) {
            if (top > reached) break;
            reached = std::max(reached, bottom);
        }
        if (reached < seen.y1) return false;
    }
    return true;
}

}  // namespace webhost::helper
