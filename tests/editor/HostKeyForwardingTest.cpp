// Key strokes that the page hands back reach the host's window as real key events:
// on Linux an X server of the test's own holds a host window with the editor's
// window inside, on Windows a host window with a child window for the browser.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/HostKeyForwarding.h"
#include "tests/webhost/TestWebview.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fcntl.h>
// posix_spawnp takes the environment as an argument, and POSIX leaves it to the program to declare
// this variable.
extern char** environ;
#endif

namespace KorvaneVX {
namespace {

using webhost::Json;

// What the host window should receive; ok false: nothing and an answer of false.
struct KeyCase {
    const char* what;
    // The page's argument array: element 0 is down, 1 the virtual key code, 3 repeat, 4 alt and 5
    // ctrl. Flags may be booleans or numbers, as the row with 1 and 0 shows.
    Json args;
    bool ok;
    bool down = false, alt = false, ctrl = false;
    unsigned windowsMessage = 0;  // WM_KEYDOWN 256, WM_KEYUP 257, WM_SYSKEYDOWN 260, WM_SYSKEYUP 261
};

// Both platforms run the same rows. Alt alone turns a key into a system key message, alt with ctrl
// does not, and F10 is one without alt. Key codes 0 and 255 are refused. Row 0 must stay a valid
// key, because other tests use it to show that a false answer comes from the window and not from
// the arguments.
const std::vector<KeyCase>& keyCases() {
    static const std::vector<KeyCase> cases = {
        {"space down", Json::array({true, 32, false, false, false, false}), true, true, false, false, 256},
        {"space up", Json::array({false, 32, false, false, false, false}), true, false, false, false, 257},
        {"alt space", Json::array({true, 32, false, false, true, false}), true, true, true, false, 260},
        {"alt up", Json::array({false, 32, false, false, true, false}), true, false, true, false, 261},
        {"ctrl alt space", Json::array({true, 32, false, false, true, true}), true, true, true, true, 256},
        {"ctrl a as numbers", Json::array({1, 65, 0, 0, 0, 1}), true, true, false, true, 256},
        {"F10", Json::array({true, 121, false, false, false, false}), true, true, false, false, 260},
        {"repeat", Json::array({true, 32, false, true, false, false}), true, true, false, false, 256},
        {"vk 0", Json::array({true, 0, false, false, false, false}), false},
        {"vk 255", Json::array({true, 255, false, false, false, false}), false},
        {"vk string", Json::array({true, "32", false, false, false, false}), false},
        {"five elements", Json::array({true, 32, false, false, false}), false},
        {"not an array", Json::object({{"vk", 32}}), false},
    };
    return cases;
}

TEST(HostKeyForwarding, NoBrowserWindowAnswersFalse) {
    kvxtest::TestWebview web;
    bindHostKeyForwarding(&web);
    EXPECT_EQ(web.call("forwardKeyToHost", keyCases()[0].args), Json(false));
}

#if defined(_WIN32)

TEST(HostKeyForwarding, HostWindowReceivesTheKeystrokeMessages) {
    // STATIC is a class that Windows registers itself, so the test needs none of its own. The
    // window is never shown; its message queue is enough.
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
    if (!host) GTEST_SKIP() << "no display for windows";
    HWND browser = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 100, 50, host, nullptr, nullptr, nullptr);
    ASSERT_TRUE(browser);
    kvxtest::TestWebview web;
    web.nativeWindow = browser;
    bindHostKeyForwarding(&web);

    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(web.call("forwardKeyToHost", c.args), Json(c.ok));
        MSG msg{};
        // Reads the queue of this thread without dispatching, so it finds messages that were
        // posted. Removing each one keeps it from being taken for the next row's.
        const bool got = PeekMessageW(&msg, host, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE) != 0;
        ASSERT_EQ(got, c.ok);
        // Refused rows end here, which matters for the indexing below: one of them is not an
        // array.
        if (!got) continue;
        const unsigned vk = unsigned(c.args[1].get<int>());
        const uint32_t scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) & 0xFFu;
        const bool repeat = c.args[3] == Json(true);
        // Builds the layout of a keystroke message: repeat count 1 in the low word, the scan code
        // from bit 16, alt in bit 29, key down before in bit 30 and release in bit 31. Space has
        // scan code 0x39, so its release without alt gives 0xC0390001.
        uint32_t lParam = 1u | (scan << 16);
        if (c.alt) lParam |= 1u << 29;
        // A release and a repeat both mean that the key was already down.
        if (!c.down || repeat) lParam |= 1u << 30;
        if (!c.down) lParam |= 1u << 31;
        EXPECT_EQ(msg.message, c.windowsMessage);
        EXPECT_EQ(msg.wParam, WPARAM(vk));
        EXPECT_EQ(uint32_t(msg.lParam), lParam);
    }
    // A top-level browser window has only the desktop above it.
    web.nativeWindow = host;
    EXPECT_EQ(web.call("forwardKeyToHost", keyCases()[0].args), Json(false));
    DestroyWindow(browser);
    DestroyWindow(host);
}

#else

// An X server of the test's own for as long as the object lives.
class OwnXServer {
public:
    // Any failure leaves name empty, which running() reports and the test turns into a skip.
    OwnXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        // With -displayfd the server picks a free display number itself and writes it, followed by
        // a newline, to the given descriptor once it is ready.
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "640x480x24",
                              nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The child has its own copy of the write end. If this one stayed open, a server that died
        // early would not end the read below, and the wait would run to its timeout.
        close(fds[1]);
        if (spawned != 0) {
            // The value of pid is unspecified after a failed spawn; zero keeps the destructor from
            // signalling it.
            pid = 0;
            close(fds[0]);
            return;
        }
        std::string number;
        // Waits up to ten seconds for each byte and stops at the newline, at the end of the pipe
        // or at the timeout. A server that writes 99 and a newline becomes display :99.
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        const char* old = std::getenv("DISPLAY");
        savedDisplay = old ? old : "";
        // Kept apart from the saved text so that an unset variable is unset again and not left
        // behind as an empty one.
        hadDisplay = old != nullptr;
        name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~OwnXServer() {
        if (!name.empty()) {
            if (hadDisplay) setenv("DISPLAY", savedDisplay.c_str(), 1);
            else unsetenv("DISPLAY");
        }
        // The check is vital: kill with pid 0 would signal the whole process group of the test.
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Collects the ended server so that no zombie process remains.
            waitpid(pid, nullptr, 0);
        }
    }
    bool running() const { return !name.empty(); }

    pid_t pid = 0;
    std::string name, savedDisplay;
    bool hadDisplay = false;
};

TEST(HostKeyForwarding, HostTopLevelWindowReceivesTheKeyEvents) {
    OwnXServer server;
    if (!server.running()) GTEST_SKIP() << "no Xvfb";
    Display* display = XOpenDisplay(server.name.c_str());
    ASSERT_TRUE(display);
    const Window root = DefaultRootWindow(display);
    // The tree is root, top, hostChild, browser, and just top selects key events. The events must
    // therefore climb past the direct parent to the window below the root.
    const Window top = XCreateSimpleWindow(display, root, 0, 0, 300, 200, 0, 0, 0);
    const Window hostChild = XCreateSimpleWindow(display, top, 0, 0, 300, 200, 0, 0, 0);
    const Window browser = XCreateSimpleWindow(display, hostChild, 0, 0, 300, 200, 0, 0, 0);
    XSelectInput(display, top, KeyPressMask | KeyReleaseMask);
    // Makes sure that the server has the windows and the event mask before another connection
    // refers to them.
    XSync(display, False);

    kvxtest::TestWebview web;
    web.nativeWindow = reinterpret_cast<void*>(uintptr_t(browser));
    bindHostKeyForwarding(&web);
    for (const KeyCase& c : keyCases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(web.call("forwardKeyToHost", c.args), Json(c.ok));
        // XCheckWindowEvent does not wait, so this round trip first brings in what the server has
        // already sent for this connection.
        XSync(display, False);
        XEvent event{};
        const bool got = XCheckWindowEvent(display, top, KeyPressMask | KeyReleaseMask, &event);
        ASSERT_EQ(got, c.ok);
        if (!got) continue;
        const KeySym keysym = c.args[1] == Json(65) ? XK_a : c.args[1] == Json(121) ? XK_F10 : XK_space;
        EXPECT_EQ(event.type, c.down ? KeyPress : KeyRelease);
        EXPECT_EQ(event.xkey.keycode, XKeysymToKeycode(display, keysym));
        // Alt travels as Mod1, so ctrl with alt gives both bits in the state.
        EXPECT_EQ(event.xkey.state, (c.alt ? Mod1Mask : 0u) | (c.ctrl ? ControlMask : 0u));
        // The server sets this flag on events made with XSendEvent, which tells them from real key
        // strokes.
        EXPECT_TRUE(event.xkey.send_event);
    }
    // A browser window straight below the root has no host above it.
    web.nativeWindow = reinterpret_cast<void*>(uintptr_t(top));
    EXPECT_EQ(web.call("forwardKeyToHost", keyCases()[0].args), Json(false));
    XCloseDisplay(display);
}

#endif

}  // namespace
}  // namespace KorvaneVX
