// The system display layer on a real X server (Xvfb; Wine's on Windows): monitors,
// work areas and DPI as the editor reads them, and windows that are gone.

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Display.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <string>
#include <vector>
#endif

namespace {

using kvx::platform::systemDisplay;

#if defined(_WIN32)

// The window is created near the top left and never shown. Its expected work area is the cursor's
// monitor's, so both checks hold only while the cursor and the window are on the same monitor.
TEST(SystemDisplay, MonitorsAndWindowsOfTheDesktop) {
    const kvx::platform::MonitorMetrics cursor = systemDisplay().cursorMonitor();
    EXPECT_GT(cursor.workWidth, 0);
    EXPECT_GT(cursor.workHeight, 0);
    HWND window = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 10, 10, 300, 200, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(systemDisplay().windowWorkArea(window, w, h));
    EXPECT_EQ(w, cursor.workWidth);
    EXPECT_EQ(h, cursor.workHeight);
    const unsigned dpi = systemDisplay().windowDpi(window);
    // 0 stands for an unknown DPI and is accepted; a known one can't be below 96, which Windows
    // treats as 100 %.
    EXPECT_TRUE(dpi == 0 || dpi >= 96) << dpi;
    // No browser window inside: nothing to resize.
    EXPECT_FALSE(systemDisplay().resizeBrowserWindow(window, 400, 300));
    // With a child present, the refusal below must come from its window class and not from the
    // lack of a child.
    HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
    EXPECT_FALSE(systemDisplay().resizeBrowserWindow(window, 400, 300));  // not the browser's class
    DestroyWindow(child);
    DestroyWindow(window);
    // A null window yields false or 0 rather than falling back to some default monitor.
    EXPECT_FALSE(systemDisplay().windowWorkArea(nullptr, w, h));
    EXPECT_EQ(systemDisplay().windowDpi(nullptr), 0u);
}

#else

// The test's own connection to the X server that the display layer asks too.
class X11Screen : public ::testing::Test {
protected:
    void SetUp() override {
        x = XOpenDisplay(nullptr);
        ASSERT_TRUE(x) << "no X server";
        root = DefaultRootWindow(x);
    }
    // Properties and monitors belong to the root window, not to this connection, so they could
    // leak into the next test. Deleting a property that was never set is no error, so all tests
    // can share this clean-up. Closing the connection also destroys the windows that the test
    // made.
    void TearDown() override {
        XDeleteProperty(x, root, XA_RESOURCE_MANAGER);
        if (const Atom workArea = XInternAtom(x, "_NET_WORKAREA", False)) XDeleteProperty(x, root, workArea);
        for (const Atom monitor : madeMonitors) XRRDeleteMonitor(x, root, monitor);
        XCloseDisplay(x);
    }
    // XSync waits until the server has handled the requests. Without it they could still sit in
    // this connection's buffer when the display layer asks about the window.
    Window window(int left, int top, int width, int height) {
        const Window w = XCreateSimpleWindow(x, root, left, top, width, height, 0, 0, 0);
        XMapWindow(x, w);
        XSync(x, False);
        return w;
    }
    // Replaces the whole property, so a later call leaves nothing of an earlier text behind.
    void setResources(const std::string& text) {
        XChangeProperty(x, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
        XSync(x, False);
    }
    void setWorkArea(long left, long top, long width, long height) {
        // Xlib takes data of format 32 as an array of long, even where long has 64 bits; an
        // int32_t array would be misread there.
        const long area[4] = {left, top, width, height};
        XChangeProperty(x, root, XInternAtom(x, "_NET_WORKAREA", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(area), 4);
        XSync(x, False);
    }
    // A monitor of the screen's (RandR 1.5); false when the server cannot define one.
    bool addMonitor(const char* name, int left, int top, int width, int height) {
        // The zeroed fields leave the monitor without outputs, so it is just a rectangle of the
        // screen.
        XRRMonitorInfo monitor{};
        monitor.name = XInternAtom(x, name, False);
        monitor.x = left;
        monitor.y = top;
        monitor.width = width;
        monitor.height = height;
        // The physical size is in millimetres: at 4 pixels per millimetre, 640 pixels become 160.
        monitor.mwidth = width / 4;
        monitor.mheight = height / 4;
        XRRSetMonitor(x, root, &monitor);
        XSync(x, False);
        madeMonitors.push_back(monitor.name);
        int count = 0;
        // XRRSetMonitor returns no result, so reading the list back is the way to learn whether
        // the monitor exists.
        XRRMonitorInfo* all = XRRGetMonitors(x, root, True, &count);
        bool found = false;
        for (int i = 0; i < count; ++i) found = found || all[i].name == monitor.name;
        if (all) XRRFreeMonitors(all);
        return found;
    }
    int screenWidth() const { return DisplayWidth(x, DefaultScreen(x)); }
    int screenHeight() const { return DisplayHeight(x, DefaultScreen(x)); }
    // An X window is an integer id, not a pointer; going through uintptr_t gives it pointer size
    // before the cast.
    void* handle(Window w) const { return reinterpret_cast<void*>(uintptr_t(w)); }

    ::Display* x = nullptr;
    Window root = 0;
    std::vector<Atom> madeMonitors;
};

// Relies on a root window without _NET_WORKAREA and resources: the work area then falls back to
// the full monitor and the DPI to 0.
TEST_F(X11Screen, WithoutAWindowManagerTheWorkAreaIsTheMonitorAndTheDpiUnknown) {
    const kvx::platform::MonitorMetrics cursor = systemDisplay().cursorMonitor();
    EXPECT_EQ(cursor.dpi, 0u);
    EXPECT_EQ(cursor.workWidth, screenWidth());
    EXPECT_EQ(cursor.workHeight, screenHeight());
    const Window w = window(100, 100, 400, 300);
    int32_t width = 0, height = 0;
    EXPECT_TRUE(systemDisplay().windowWorkArea(handle(w), width, height));
    EXPECT_EQ(width, screenWidth());
    EXPECT_EQ(height, screenHeight());
    EXPECT_EQ(systemDisplay().windowDpi(handle(w)), 0u);
    // The browser's window is its own process's to size.
    EXPECT_FALSE(systemDisplay().resizeBrowserWindow(handle(w), 500, 400));
}

TEST_F(X11Screen, TheDesktopsDpiAndWorkAreaAreRead) {
    // The DPI entry stands between two others, so it has to be found by its key and not by its
    // position.
    setResources("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n");
    // A strip of 40 pixels is taken off the top, so only the height differs from the bare
    // screen's.
    setWorkArea(0, 40, screenWidth(), screenHeight() - 40);
    const Window w = window(10, 50, 200, 100);
    EXPECT_EQ(systemDisplay().windowDpi(handle(w)), 144u);
    int32_t width = 0, height = 0;
    EXPECT_TRUE(systemDisplay().windowWorkArea(handle(w), width, height));
    EXPECT_EQ(width, screenWidth());
    EXPECT_EQ(height, screenHeight() - 40);
    EXPECT_EQ(systemDisplay().cursorMonitor().dpi, 144u);
    // A value that is no number gives 0, as a missing one does. The former 144 must not survive,
    // so the answer can't come from a cache.
    setResources("Xft.dpi:\tnonsense\n");
    EXPECT_EQ(systemDisplay().windowDpi(handle(w)), 0u);
}

// The right monitor has half the height, so a mix-up of the two shows even when their widths are
// equal. The right width is what remains after the division: a screen of 1281 pixels splits into
// 640 and 641.
TEST_F(X11Screen, TheMonitorNearestToTheWindowCounts) {
    const int half = screenWidth() / 2;
    if (!addMonitor("KVX-LEFT", 0, 0, half, screenHeight()) ||
        !addMonitor("KVX-RIGHT", half, 0, screenWidth() - half, screenHeight() / 2))
        GTEST_SKIP() << "this X server defines no monitors";
    int32_t width = 0, height = 0;
    EXPECT_TRUE(systemDisplay().windowWorkArea(handle(window(half + 10, 10, 100, 100)), width, height));
    EXPECT_EQ(width, screenWidth() - half);
    EXPECT_EQ(height, screenHeight() / 2);
    EXPECT_TRUE(systemDisplay().windowWorkArea(handle(window(10, 10, 100, 100)), width, height));
    EXPECT_EQ(width, half);
    EXPECT_EQ(height, screenHeight());
}

// A global, because Xlib's error handler is a plain function pointer that gets no user data.
int hostErrors = 0;
int countHostError(::Display*, XErrorEvent*) {
    ++hostErrors;
    return 0;
}

TEST_F(X11Screen, AWindowThatIsGoneAnswersNothingAndTheHostKeepsItsErrorHandler) {
    // The handler applies to the whole process, not to one connection, so the display layer's own
    // calls could disturb it or set it off.
    const XErrorHandler before = XSetErrorHandler(&countHostError);
    const Window w = window(0, 0, 100, 100);
    XDestroyWindow(x, w);
    // The server must have dropped the window before the layer asks, or the id would still be
    // valid.
    XSync(x, False);
    // Xlib's default handler would end the process here.
    int32_t width = 7, height = 9;
    // A failed query leaves the outputs alone, which is why they start at the recognisable 7 and
    // 9.
    EXPECT_FALSE(systemDisplay().windowWorkArea(handle(w), width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 9);
    EXPECT_FALSE(systemDisplay().windowWorkArea(nullptr, width, height));
    EXPECT_EQ(hostErrors, 0);
    // An error of the host's own connection still reaches the host's handler.
    XWindowAttributes attributes;
    // This asks about the dead window on the test's connection. The reply is a BadWindow error,
    // and the count of exactly 1 shows that the handler is still installed after the layer's
    // queries.
    XGetWindowAttributes(x, w, &attributes);
    XSync(x, False);
    EXPECT_EQ(hostErrors, 1);
    // The checks above are all non-fatal, so this line is reached even when one fails and later
    // tests get the former handler back.
    XSetErrorHandler(before);
}

#endif

}  // namespace
