#pragma once
// What an editor view meets in a test: a display layer whose monitors the test sets,
// a host plug frame that accepts, answers or refuses resize requests (and may offer
// a run loop), and a browser factory that hands out test web views.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/source/fobject.h"
#include "editor/EditorPlatform.h"
#include "pluginterfaces/gui/iplugview.h"
#include "tests/host/TestPlugFrame.h"
#include "tests/webhost/TestWebview.h"

namespace KorvaneVX::test {

class FakeDisplay final : public kvx::platform::Display {
public:
    kvx::platform::MonitorMetrics cursorMonitor() override { return cursor; }
    unsigned windowDpi(void*) override { return dpi; }
    bool windowWorkArea(void*, int32_t& width, int32_t& height) override {
        ++workAreaQueries;
        if (workWidth <= 0 && workHeight <= 0) return false;
        width = workWidth;
        height = workHeight;
        return true;
    }
    bool resizeBrowserWindow(void*, int32_t width, int32_t height) override {
        if (!ownsChildWindow) return false;
        childResizes.push_back({width, height});
        if (onResize) onResize();
        return true;
    }

    kvx::platform::MonitorMetrics cursor;  // at construction
    unsigned dpi = 0;                      // of the parent window
    int32_t workWidth = 0, workHeight = 0; // of the parent window's monitor; 0 x 0: none
    bool ownsChildWindow = false;          // true: the child window is sized here (Windows)
    int workAreaQueries = 0;
    std::vector<std::pair<int32_t, int32_t>> childResizes;
    std::function<void()> onResize;
};

using kvxtest::TestPlugFrame;

// Browsers made for views: the factory records each, with what it was given.
struct BrowserMaker {
    struct Made {
        kvxtest::TestWebview* webview;  // owned by the view
        void* parent;
        Steinberg::FUnknown* hostServices;
        std::function<void(webhost::Webview*)> onCreated;
        void ready() { onCreated(webview); }
    };
    webhost::WebviewFactory factory() {
        return [this](bool, void* parent, std::function<void(webhost::Webview*)> onCreated,
                      Steinberg::FUnknown* hostServices) -> std::unique_ptr<webhost::Webview> {
            if (fail) return nullptr;
            auto webview = std::make_unique<kvxtest::TestWebview>();
            made.push_back({webview.get(), parent, hostServices, std::move(onCreated)});
            return webview;
        };
    }
    std::vector<Made> made;
    bool fail = false;
};

struct TestEditorPlatform {
    EditorPlatform platform() {
        EditorPlatform p;
        p.makeBrowser = browsers.factory();
        p.display = &display;
        return p;
    }
    FakeDisplay display;
    BrowserMaker browsers;
};

}  // namespace KorvaneVX::test
