// The Win32 window a browser lives in, with an engine of the test's own that records
// what the window asks of it. Runs under Wine on an X server of its own.

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/TestHostWindow.h"
#include "webview/MakeWebview.h"
#include "webview/win32/WebviewPaths.h"
#include "webview/win32/WebviewWin32.h"

namespace {

using webhost::Json;

// Replaces the engine's part with functions that do nothing, so the tests see only the window
// handling of the base class. Dispatch runs its work at once, on the calling thread.
class RecordingWindow : public webhost::WebviewWin32 {
public:
    using WebviewWin32::WebviewWin32;
    void Navigate(const std::string&) override {}
    void EvalJS(const std::string&, std::function<void(const Json&)>) override {}
    void AddInitScript(const std::string&) override {}
    void Dispatch(std::function<void()> work) override { work(); }
    bool CreateBrowser() override { return true; }
    void Resize() override { ++resizes; }
    // Reads the base class's handle directly, as a value to check GetNativeWindow against.
    HWND window() const { return windowHandle; }
    int resizes = 0;
};

LONG styleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

// The outer size, frame included, not the client area.
SIZE sizeOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

class WebviewWin32Test : public ::testing::Test {
protected:
    void SetUp() override {
        parent = kvx::test::makeTestHostWindow();
        ASSERT_NE(parent, nullptr) << "no window without a display (the test runs under tests/support/with-xvfb)";
    }
    void TearDown() override {
        // Null when the test has destroyed the parent itself. Otherwise this also destroys child
        // windows that outlived their browser.
        if (parent) DestroyWindow(parent);
    }
    HWND parent = nullptr;
};

TEST_F(WebviewWin32Test, WithAParentTheWindowIsAVisibleChildAtItsTopLeftOf640By480) {
    RecordingWindow browser(parent, false, nullptr);
    const HWND window = browser.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(browser.GetNativeWindow(), window);
    EXPECT_EQ(GetParent(window), parent);
    EXPECT_EQ(styleOf(window) & (WS_CHILD | WS_VISIBLE), LONG(WS_CHILD | WS_VISIBLE));
    // Asks more than the style bit above: the parent must be visible as well.
    EXPECT_TRUE(IsWindowVisible(window));
    RECT r{};
    GetWindowRect(window, &r);
    // GetWindowRect answers in screen coordinates. The rectangle is converted as two corner
    // points, so that 0, 0 means the parent's client corner.
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(sizeOf(window).cx, 640);
    EXPECT_EQ(sizeOf(window).cy, 480);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    EXPECT_EQ(std::wstring(className), L"webview");
}

TEST_F(WebviewWin32Test, SizeHintsSetTheStyleAndSizeOrOnlyRememberTheLimits) {
    const LONG resizable = WS_THICKFRAME | WS_MAXIMIZEBOX;
    struct Step {
        int32_t width, height, hint;
        LONG style;         // WS_THICKFRAME | WS_MAXIMIZEBOX afterwards
        SIZE size;          // window size afterwards
        bool resized;       // Resize called (directly and through WM_SIZE)
    };
    // Each step starts from what the one before left, so their order matters: the two limits come
    // first, while the window still has its initial size.
    const Step steps[] = {
        {300, 200, 1, resizable, {640, 480}, false},  // minimum: kept, no size
        {900, 800, 2, resizable, {640, 480}, false},  // maximum: kept, no size
        {500, 400, 3, 0, {500, 400}, true},           // fixed: now, not resizable
        {700, 350, 0, resizable, {700, 350}, true},   // now, resizable
        {420, 330, 3, 0, {420, 330}, true},
    };
    RecordingWindow browser(parent, false, nullptr);
    const HWND window = browser.window();
    for (const Step& s : steps) {
        const int resizesBefore = browser.resizes;
        browser.SetSize(s.width, s.height, s.hint);
        EXPECT_EQ(styleOf(window) & resizable, s.style) << "hint " << s.hint;
        EXPECT_EQ(sizeOf(window).cx, s.size.cx) << "hint " << s.hint;
        EXPECT_EQ(sizeOf(window).cy, s.size.cy) << "hint " << s.hint;
        // Asks only whether the count rose, because one SetSize may lead to more than one Resize.
        EXPECT_EQ(browser.resizes > resizesBefore, s.resized) << "hint " << s.hint;
        // Changing the resizable bits must leave the child style in place.
        EXPECT_TRUE(styleOf(window) & WS_CHILD);
    }
}

TEST_F(WebviewWin32Test, MinMaxInfoTakesOnlyLimitsWhoseValuesAreBothAboveZero) {
    struct Limits {
        int32_t minW, minH, maxW, maxH;
        bool minApplies, maxApplies;
    };
    // A pair with one value at or below zero is ignored as a whole: 300 by 0 sets no minimum, and
    // 900 by -1 no maximum.
    const Limits cases[] = {
        {0, 0, 0, 0, false, false},   {300, 0, 0, 900, false, false}, {300, 200, 0, 0, true, false},
        {0, 0, 900, 800, false, true}, {300, 200, 900, 800, true, true}, {-5, 200, 900, -1, false, false},
    };
    for (const Limits& c : cases) {
        RecordingWindow browser(parent, false, nullptr);
        browser.SetSize(c.minW, c.minH, 1);
        browser.SetSize(c.maxW, c.maxH, 2);
        // Fields the window leaves alone keep this value, so a limit not applied differs from one
        // written as zero.
        const POINT sentinel{12345, 23456};
        MINMAXINFO info{};
        info.ptMaxSize = info.ptMaxTrackSize = info.ptMinTrackSize = sentinel;
        EXPECT_EQ(SendMessageW(browser.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
        const POINT min = c.minApplies ? POINT{c.minW, c.minH} : sentinel;
        // The maximum is expected in two fields, the maximized size and the largest size reached
        // by dragging.
        const POINT max = c.maxApplies ? POINT{c.maxW, c.maxH} : sentinel;
        EXPECT_EQ(info.ptMinTrackSize.x, min.x);
        EXPECT_EQ(info.ptMinTrackSize.y, min.y);
        EXPECT_EQ(info.ptMaxSize.x, max.x);
        EXPECT_EQ(info.ptMaxSize.y, max.y);
        EXPECT_EQ(info.ptMaxTrackSize.x, max.x);
        EXPECT_EQ(info.ptMaxTrackSize.y, max.y);
    }
}

TEST_F(WebviewWin32Test, TitleTerminateAndAWindowThatOutlivesItsBrowser) {
    {
        RecordingWindow browser(parent, false, nullptr);
        // The title goes in as UTF-8 and must arrive as UTF-16: two bytes become U+00FC, three
        // become U+20AC.
        browser.SetTitle("KorvaneVX ü€");
        wchar_t title[64] = {};
        GetWindowTextW(browser.window(), title, 64);
        EXPECT_EQ(std::wstring(title), L"KorvaneVX \u00fc\u20ac");
        const HWND window = browser.window();
        browser.Terminate();
        EXPECT_FALSE(IsWindow(window));
        browser.Terminate();  // nothing left to destroy
        // With the window gone a size has nothing to act on, and the handle must stay null.
        browser.SetSize(10, 10, 0);
        EXPECT_EQ(browser.GetNativeWindow(), nullptr);
    }
    HWND left = nullptr;
    {
        RecordingWindow browser(parent, false, nullptr);
        left = browser.window();
    }
    // The browser is gone; its window still takes messages and closes without it.
    EXPECT_TRUE(IsWindow(left));
    // The window procedure runs here after the browser object's destruction, so it must no longer
    // reach for that object.
    SendMessageW(left, WM_SIZE, 0, 0);
    SendMessageW(left, WM_CLOSE, 0, 0);
    DestroyWindow(left);
    EXPECT_FALSE(IsWindow(left));
    {
        // Destroyed with its parent: the browser's own Terminate then does nothing.
        RecordingWindow browser(parent, false, nullptr);
        DestroyWindow(parent);
        // Keeps TearDown from destroying the parent a second time.
        parent = nullptr;
        // Nobody told the browser: it must notice its window's destruction and forget the handle.
        EXPECT_EQ(browser.GetNativeWindow(), nullptr);
        browser.Terminate();
    }
}

TEST(WebviewPaths, ContentRootIsTheResourcesFolderBesideTheModulesFolder) {
    // Makes a module path of 3 + 250 + 7 = 260 characters below.
    const std::wstring longFolder(250, L'x');
    struct Case {
        std::wstring module;
        std::string root;
    };
    // The file name and its folder are dropped and Resources is added: C:\A\B\KorvaneVX.vst3 gives
    // C:\A\Resources\. The result is UTF-8, so U+00E4 becomes the bytes C3 A4.
    const Case cases[] = {
        {L"C:\\A\\B\\KorvaneVX.vst3", "C:\\A\\Resources\\"},
        {L"C:\\P\\KorvaneVX.vst3\\Contents\\x86_64-win\\KorvaneVX.vst3", "C:\\P\\KorvaneVX.vst3\\Contents\\Resources\\"},
        {L"C:\\\u00e4\\B\\m.vst3", "C:\\\xc3\xa4\\Resources\\"},
        {L"C:\\" + longFolder + L"\\m.vst3", ""},  // the formatted path does not fit
        {L"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(webhost::contentRootForModule(c.module), c.root);

    const std::string own = RecordingWindow(nullptr, false, nullptr).GetContentRootPath();
    ASSERT_FALSE(own.empty());
    // Backslash, nine letters, backslash: 11 characters.
    EXPECT_EQ(own.substr(own.size() - 11), "\\Resources\\");
}

TEST(WebviewPaths, EachModulePathGetsAUserDataFolderOfItsOwn) {
    const std::wstring appData = L"C:\\Users\\u\\AppData\\Local";
    struct Case {
        std::wstring module, folder;
    };
    // The last part is a 64-bit hash of the module path in 16 hex digits. The values are fixed
    // here because another hash would send an installed plug-in to a new, empty folder.
    const Case cases[] = {
        {L"C:\\A\\B\\KorvaneVX.vst3", appData + L"\\webhost\\ddb55301b1ffc0f3"},
        {L"C:\\Program Files\\Common Files\\VST3\\KorvaneVX.vst3\\Contents\\x86_64-win\\KorvaneVX.vst3",
         appData + L"\\webhost\\fc53aaaf5e8ffc27"},
        {L"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(webhost::userDataFolderFor(appData, c.module), c.folder);
    // FNV-1a of no input is its starting value, the offset basis.
    EXPECT_EQ(webhost::fnv1a64Utf16(L""), 0xcbf29ce484222325ull);
    // The whole path would have 240 + 9 + 16 = 265 characters; the expected answer is an empty
    // path, not a shortened one.
    EXPECT_EQ(webhost::userDataFolderFor(std::wstring(240, L'x'), L"C:\\m.vst3"), L"");

    const std::wstring here = webhost::makeUserDataFolder();
    // Two calls in the same module must agree, or the data would not be found again.
    EXPECT_EQ(here, webhost::makeUserDataFolder());
    EXPECT_NE(here.find(L"\\webhost\\"), std::wstring::npos);
}

#if !defined(KVX_HAVE_WEBVIEW2)
// The callback stays uncalled as well, so a caller must look at the returned pointer and not wait
// for the callback.
TEST(WebviewPaths, WithoutTheEngineSdkThereIsNoBrowser) {
    int created = 0;
    EXPECT_EQ(webhost::MakeWebview(false, nullptr, [&](webhost::Webview*) { ++created; }), nullptr);
    EXPECT_EQ(created, 0);
}
#endif

}  // namespace
