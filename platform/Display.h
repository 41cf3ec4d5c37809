#pragma once
// What the editor needs of the screens: the DPI and work area of a monitor, and the
// browser's own window inside the host's parent window. Windows answers with its
// monitor functions; Linux with the X11 screen that holds the window (XRandR
// monitors, the desktop's work area and the "Xft.dpi" resource). Windows are native
// handles: an HWND, or an X11 window id.

#include <cstdint>

namespace kvx::platform {

struct MonitorMetrics {
    unsigned dpi = 0;        // 0 when unknown
    int32_t workWidth = 0;   // pixels; 0 x 0 when no monitor was found
    int32_t workHeight = 0;
};

class Display {
public:
    virtual ~Display() = default;
    // The monitor under the mouse pointer, else the primary one.
    virtual MonitorMetrics cursorMonitor() = 0;
    // The DPI the window is shown at; 0 when unknown.
    virtual unsigned windowDpi(void* window) = 0;
    // The work area of the monitor nearest to the window; false, with width and
    // height left alone, when there is none.
    virtual bool windowWorkArea(void* window, int32_t& width, int32_t& height) = 0;
    // Resizes the browser's own child window of parent; false when this platform
    // leaves that to the browser, or there is no such window.
    virtual bool resizeBrowserWindow(void* parent, int32_t width, int32_t height) = 0;
};

// The system's own; lives as long as the process.
Display& systemDisplay();

}  // namespace kvx::platform
