/*
 * Answers questions about monitors and DPI by asking the X server over a connection opened for
 * each call. A Connection object holds the process-wide lock while it lives, and that lock guards
 * the error counter and the saved handler. Work areas come from workAreaAt, which picks the
 * monitor nearest to a point and trims it to what the desktop leaves free. Requests can fail later
 * than the call that made them, so results are accepted only after failed() has been asked.
 */
#include "platform/Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace kvx::platform {

namespace {

// Covers the pixels x to x + width - 1, and likewise downwards. Coordinates are relative to the
// root window.
struct Rect {
    long x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

// Rectangles that do not overlap give a width or height of 0, never a negative one, so empty()
// recognises them.
Rect intersect(const Rect& a, const Rect& b) {
    const long left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const long right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0L, right - left), std::max(0L, bottom - top)};
}

// 0 for a point inside. Otherwise it measures to the nearest edge pixel: for a monitor at x = 0
// with width 1920, px = 1930 gives dx = 1930 - 1919 = 11.
long distanceSquared(const Rect& r, long px, long py) {
    const long dx = px < r.x ? r.x - px : (px >= r.x + r.width ? px - (r.x + r.width - 1) : 0);
    const long dy = py < r.y ? r.y - py : (py >= r.y + r.height ? py - (r.y + r.height - 1) : 0);
    return dx * dx + dy * dy;
}

// Xlib reports errors through one handler for the whole process, which by default
// ends it. While our own connection is in use, errors on it are only counted; those
// of the host's connections go on to the handler the host installed.
std::mutex xMutex;
::Display* gOurs = nullptr;
int gErrors = 0;
XErrorHandler gPrevious = nullptr;

int onXError(::Display* display, XErrorEvent* event) {
    if (display == gOurs) {
        ++gErrors;
        return 0;
    }
    return gPrevious ? gPrevious(display, event) : 0;
}

// A private connection for the length of one question; nothing of the host's own
// connection is touched.
class Connection {
public:
    // The mutex is not recursive, so a thread must not create a second Connection while it still
    // holds one.
    Connection() : lock(xMutex) {
        display = XOpenDisplay(nullptr);
        if (!display) return;
        // Set before the handler is installed, so that the first error on this connection is
        // already recognised as ours.
        gOurs = display;
        gErrors = 0;
        gPrevious = XSetErrorHandler(&onXError);
    }
    ~Connection() {
        if (!display) return;
        // Brings in errors still on their way while our handler is in place; after the next line
        // they would reach the host's.
        XSync(display, False);
        XSetErrorHandler(gPrevious);
        gOurs = nullptr;
        XCloseDisplay(display);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    explicit operator bool() const { return display != nullptr; }
    // Whether any request so far failed.
    bool failed() {
        // Xlib buffers requests and errors arrive later; without this round trip the counter could
        // still be 0 for a request that failed.
        XSync(display, False);
        return gErrors != 0;
    }

    ::Display* display = nullptr;

private:
    std::lock_guard<std::mutex> lock;
};

// "Xft.dpi" of the resources the desktop set on the display; 0 when absent.
unsigned xftDpi(::Display* display) {
    // The string belongs to the display connection and must not be freed.
    const char* resources = XResourceManagerString(display);
    if (!resources) return 0;
    static const char kKey[] = "Xft.dpi:";
    for (const char* line = resources; line && *line;) {
        // sizeof counts the terminating NUL, so the 1 is taken off to compare just the key. The
        // key matches only at the start of a line.
        if (std::strncmp(line, kKey, sizeof kKey - 1) == 0) {
            const double dpi = std::strtod(line + sizeof kKey - 1, nullptr);
            // Rounds to the nearest whole number, 143.6 to 144. Text that is not a number parses
            // as 0 and so counts as unknown.
            return dpi > 0 && dpi < 10000 ? static_cast<unsigned>(dpi + 0.5) : 0;
        }
        line = std::strchr(line, '\n');
        if (line) ++line;
    }
    return 0;
}

std::vector<Rect> monitorsOf(::Display* display, Window root) {
    std::vector<Rect> out;
    int count = 0;
    // True asks for active monitors only.
    if (XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count)) {
        for (int i = 0; i < count; ++i)
            out.push_back({monitors[i].x, monitors[i].y, monitors[i].width, monitors[i].height});
        XRRFreeMonitors(monitors);
    }
    // Without a monitor list, the whole root window counts as one monitor.
    if (out.empty()) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(display, root, &attributes)) out.push_back({0, 0, attributes.width, attributes.height});
    }
    return out;
}

// The desktop's work area (what panels leave free), when a window manager says.
bool desktopWorkArea(::Display* display, Window root, Rect& area) {
    // True means the atom is looked up but not created; None then shows that nobody on this server
    // has used the name.
    const Atom workArea = XInternAtom(display, "_NET_WORKAREA", True);
    if (workArea == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads four items from offset 0: x, y, width and height of the first desktop's entry.
    const int status =
        XGetWindowProperty(display, root, workArea, 0, 4, False, XA_CARDINAL, &type, &format, &items, &after, &data);
    // Another program writes this property, so its type, format and length are checked before the
    // data is read as four longs.
    const bool ok = status == Success && type == XA_CARDINAL && format == 32 && items >= 4 && data;
    if (ok) {
        const auto* v = reinterpret_cast<const long*>(data);  // format 32 arrives as longs
        area = {v[0], v[1], v[2], v[3]};
    }
    // Data may have been returned even when the checks failed, so freeing it does not depend on
    // ok.
    if (data) XFree(data);
    return ok && !area.empty();
}

// The work area of the monitor nearest to the point on root's screen.
bool workAreaAt(::Display* display, Window root, long px, long py, int32_t& width, int32_t& height) {
    const std::vector<Rect> monitors = monitorsOf(display, root);
    if (monitors.empty()) return false;
    // Only a strictly smaller distance replaces the choice, so the first listed monitor wins a
    // tie.
    const Rect* nearest = &monitors.front();
    for (const Rect& m : monitors)
        if (distanceSquared(m, px, py) < distanceSquared(*nearest, px, py)) nearest = &m;
    Rect area = *nearest;
    Rect desktop;
    // The desktop's area can span several monitors. With one of 3840 x 1053 at (0, 27), a 1920 x
    // 1080 monitor at (0, 0) is left with 1920 x 1053. If the two do not overlap, the monitor's
    // full area stands.
    if (desktopWorkArea(display, root, desktop)) {
        const Rect inside = intersect(area, desktop);
        if (!inside.empty()) area = inside;
    }
    if (area.empty()) return false;
    width = static_cast<int32_t>(area.width);
    height = static_cast<int32_t>(area.height);
    return true;
}

// The pointer's value is the window id itself; it is never dereferenced.
Window windowOf(void* handle) { return static_cast<Window>(reinterpret_cast<uintptr_t>(handle)); }

class X11Display final : public Display {
public:
    MonitorMetrics cursorMonitor() override {
        MonitorMetrics metrics;
        Connection x;
        if (!x) return metrics;
        // Set before the monitor is looked for, so the DPI is reported even when the work area
        // stays 0 x 0.
        metrics.dpi = xftDpi(x.display);
        const Window root = DefaultRootWindow(x.display);
        Window rootReturn = 0, child = 0;
        int px = 0, py = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        // False means the pointer is on another screen, where its coordinates mean nothing here;
        // the root's origin is used instead.
        if (!XQueryPointer(x.display, root, &rootReturn, &child, &px, &py, &wx, &wy, &mask)) px = py = 0;
        int32_t w = 0, h = 0;
        if (workAreaAt(x.display, root, px, py, w, h) && !x.failed()) {
            metrics.workWidth = w;
            metrics.workHeight = h;
        }
        return metrics;
    }

    // The DPI is a setting of the whole display, so the window is only tested for null and every
    // window gets the same answer.
    unsigned windowDpi(void* window) override {
        if (!window) return 0;
        Connection x;
        return x ? xftDpi(x.display) : 0;
    }

    bool windowWorkArea(void* window, int32_t& width, int32_t& height) override {
        if (!window) return false;
        Connection x;
        if (!x) return false;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x.display, windowOf(window), &attributes) || x.failed()) return false;
        Window child = 0;
        int rx = 0, ry = 0;
        // The attributes give a position relative to the parent, so the window's corner is
        // translated to root coordinates, which the monitors use.
        if (!XTranslateCoordinates(x.display, windowOf(window), attributes.root, 0, 0, &rx, &ry, &child) ||
            x.failed())
            return false;
        // Local results keep the caller's values untouched if failed() reports an error after the
        // area was found.
        int32_t w = 0, h = 0;
        // The window's centre decides: at x = 1800 with width 400 it is 2000, which lies on a
        // monitor starting at 1920 although the left edge does not.
        if (!workAreaAt(x.display, attributes.root, rx + attributes.width / 2, ry + attributes.height / 2, w, h) ||
            x.failed())
            return false;
        width = w;
        height = h;
        return true;
    }

    // The browser's window belongs to its own process, which sizes it.
    bool resizeBrowserWindow(void*, int32_t, int32_t) override { return false; }
};

}  // namespace

Display& systemDisplay() {
    // Created at the first call; the language makes that initialisation thread-safe.
    static X11Display display;
    return display;
}

}  // namespace kvx::platform
