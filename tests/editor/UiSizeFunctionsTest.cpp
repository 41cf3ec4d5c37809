// The page's size functions through the call bridge: the size object with and
// without an open editor, and scale and size requests, good and bad.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "editor/UiSizeFile.h"
#include "editor/UiSizeFunctions.h"
#include "editor/UiSizeRegistry.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/support/TempUserProfile.h"
#include "tests/webhost/TestWebview.h"
#include "webview/BridgeScripts.h"

namespace KorvaneVX {
namespace {

using kvxtest::TestWebview;
using webhost::Json;

// An open editor that records what the page asked of it.
struct FakeView final : UiSizeView {
    // Each method logs its name and arguments in call order, which lets the tests check both that
    // a request arrived and that a refused one did not.
    void refreshWorkArea() override { calls.push_back("refresh"); }
    UiSizeInfo sizeInfo() override {
        calls.push_back("info");
        return info;
    }
    bool useAutoScale() override {
        calls.push_back("auto");
        return result;
    }
    bool useFixedScale(double scale) override {
        // The JSON form keeps the number readable at any size: 1e-300 stays "1e-300", where
        // std::to_string would give "0.000000".
        calls.push_back("fixed " + Json(scale).dump());
        return result;
    }
    bool setLogicalSize(int32_t width, int32_t height) override {
        calls.push_back("size " + std::to_string(width) + " " + std::to_string(height));
        return result;
    }

    UiSizeInfo info;
    // What the three request methods return. Setting it to false plays a view that could not do
    // what was asked.
    bool result = true;
    std::vector<std::string> calls;
};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A request's arguments, its answer and what the open view was asked to do.
struct RequestCase {
    const char* what;
    // The whole params value, not just a list, so cases can also pass null, an object or a bare
    // number.
    Json params;
    Json want;
    // Left empty for refused requests, meaning that the view must not be called at all.
    std::vector<std::string> calls;
};

class UiSizeFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An entry has to exist before openView(), because the registry ignores an open view for a
        // controller it does not know.
        registry.registerController(&controller);
        vxBindUiSizeFunctions(&web, &controller);
    }
    // The registry is one instance for the whole process. An entry left behind would keep pointers
    // to a destroyed controller and view, and a later controller at the same address would inherit
    // it.
    void TearDown() override { registry.unregisterController(&controller); }

    // Not part of SetUp, since several tests need the state without an open editor.
    void openView() { registry.setOpenView(&controller, &view); }
    template <typename Function>
    void expectRequests(Function function, const std::vector<RequestCase>& cases) {
        openView();
        for (const RequestCase& c : cases) {
            SCOPED_TRACE(c.what);
            view.calls.clear();
            // Called directly and not through the bridge, so the function itself has to cope with
            // params of any shape.
            EXPECT_EQ(function(&controller, c.params), c.want);
            EXPECT_EQ(view.calls, c.calls);
        }
    }
    // The answer's JSON text exactly as the page receives it.
    std::string answerText(const std::string& method, const Json& params = Json::array()) {
        // Leaves just the script of the call below, which the count then confirms.
        web.clearEvaluated();
        web.call(method, params);
        EXPECT_EQ(web.evaluated.size(), 1u);
        // EXPECT_EQ does not stop the function, and back() on an empty vector is undefined.
        if (web.evaluated.empty()) return {};
        const std::string& script = web.evaluated.back();
        // The answer reaches the page as a script that resolves a promise. The JSON text is what
        // stands between this marker and the clean-up statement that follows it.
        const std::string head = "].resolve(";
        const std::size_t from = script.find(head) + head.size();
        return script.substr(from, script.find("); delete window._rpc[") - from);
    }

    // Declared first, so it is in place before SetUp registers the controller, which reads the
    // size file, and it is the last member to be destroyed.
    kvxtest::TempUserProfile profile;
    UiSizeRegistry& registry = UiSizeRegistry::instance();
    Steinberg::Vst::EditController controller;
    TestWebview web;
    FakeView view;
};

TEST_F(UiSizeFunctionsTest, BindsTheThreeFunctionsInOrder) {
    // Binding adds one init script per function, each the stub through which the page calls it.
    ASSERT_EQ(web.initScripts.size(), 3u);
    EXPECT_EQ(web.initScripts[0], webhost::callStubScript("getUiSize"));
    EXPECT_EQ(web.initScripts[1], webhost::callStubScript("setUiScale"));
    EXPECT_EQ(web.initScripts[2], webhost::callStubScript("setWindowSize"));
}

TEST_F(UiSizeFunctionsTest, SizeWithoutAnOpenEditorIsTheStoredOneAndNotResizable) {
    // The largest size depends on the scale: 3840 / 1.5 = 2560 and 2400 / 1.5 = 1600. With no view
    // to ask, "autoScale" simply repeats the stored scale.
    registry.storeSettings(&controller, {kUiModeFixed, 1.5, 1400, 800});
    const std::string want =
        R"({"autoScale":1.5,"defaultHeight":660,"defaultWidth":1180,"fitScale":2.0,"height":800,)"
        R"("kind":"reflow","maxHeight":1600,"maxWidth":2560,"minHeight":600,"minWidth":1040,"mode":"fixed",)"
        R"("presets":[0.75,1.0,1.25,1.5,1.75,2.0],"resizable":false,"scale":1.5,"width":1400})";
    EXPECT_EQ(answerText("getUiSize"), want);
    // Whatever arguments come along.
    EXPECT_EQ(answerText("getUiSize", {"x", 1, nullptr}), want);
    // A raw message with no "params" member at all must give the same answer as an empty list.
    web.clearEvaluated();
    web.send(R"({"id":9,"method":"getUiSize"})");
    ASSERT_EQ(web.answers().size(), 1u);
    EXPECT_EQ(webhost::toJsonText(web.answers()[0].value), want);
}

TEST_F(UiSizeFunctionsTest, SizeOfAControllerWithoutAnEntryComesFromTheFile) {
    writeUiSizeFile({kUiModeAuto, 1.25, 1300, 700});
    // Never registered, so its size is looked up in the file at the time of the call. The
    // fixture's own controller was registered before the file was written.
    Steinberg::Vst::EditController other;
    TestWebview otherWeb;
    vxBindUiSizeFunctions(&otherWeb, &other);
    const auto size = otherWeb.call("getUiSize");
    ASSERT_TRUE(size);
    EXPECT_EQ((*size)["mode"], "auto");
    EXPECT_EQ((*size)["scale"], 1.25);
    EXPECT_EQ((*size)["autoScale"], 1.25);
    EXPECT_EQ((*size)["width"], 1300);
    EXPECT_EQ((*size)["height"], 700);
    // Here the limits follow from 1.25: 3840 / 1.25 = 3072 and 2400 / 1.25 = 1920.
    EXPECT_EQ((*size)["maxWidth"], 3072);
    EXPECT_EQ((*size)["maxHeight"], 1920);
    EXPECT_EQ((*size)["resizable"], false);
    // Requests without an open editor are refused.
    EXPECT_EQ(otherWeb.call("setUiScale", {"auto"}), Json(false));
    EXPECT_EQ(otherWeb.call("setWindowSize", {1500, 900}), Json(false));
}

TEST_F(UiSizeFunctionsTest, SizeOfAnOpenEditorIsItsOwnAfterALookAtTheMonitor) {
    // The live size 1125 x 600 differs from the 1180 x 660 in the settings, and the auto scale 2.0
    // from the 1.6 in use, so the answer shows which number each field takes. The limits match the
    // scale again: 3840 / 1.6 = 2400 and 2400 / 1.6 = 1500.
    view.info = {{kUiModeAuto, 1.6, 1180, 660}, 1.6, 2.0, 1.6, 1125, 600, 2400, 1500};
    openView();
    const std::string want =
        R"({"autoScale":2.0,"defaultHeight":660,"defaultWidth":1180,"fitScale":1.6,"height":600,)"
        R"("kind":"reflow","maxHeight":1500,"maxWidth":2400,"minHeight":600,"minWidth":1040,"mode":"auto",)"
        R"("presets":[0.75,1.0,1.25,1.5,1.75,2.0],"resizable":true,"scale":1.6,"width":1125})";
    EXPECT_EQ(answerText("getUiSize"), want);
    // The order matters: the work area is refreshed first, so the numbers read afterwards belong
    // to the monitor the editor is on now.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"refresh", "info"}));
    view.info.sizeSettings.mode = kUiModeFixed;
    EXPECT_EQ(web.call("getUiSize").value()["mode"], "fixed");
}

TEST_F(UiSizeFunctionsTest, ScaleRequests) {
    // Accepted are the exact word "auto" and finite numbers above zero. They are passed on
    // unclamped, so even 1e300 reaches the view. A boolean is not taken as a number, nor is a
    // number written as text. Some lists are spelled out with Json::array to make sure that a list
    // is what gets built.
    const std::vector<RequestCase> cases = {
        {"auto", {"auto"}, true, {"auto"}},
        {"a fixed scale, the view clamps it", {2.6}, true, {"fixed 2.6"}},
        {"an integer scale", {1}, true, {"fixed 1.0"}},
        {"an unsigned scale", Json::array({Json(2u)}), true, {"fixed 2.0"}},
        {"extra arguments are ignored", {1.5, "more"}, true, {"fixed 1.5"}},
        {"a huge scale, the view clamps it", {1e300}, true, {"fixed 1e+300"}},
        {"a tiny scale, the view clamps it", {1e-300}, true, {"fixed 1e-300"}},
        {"no arguments", Json::array(), false, {}},
        {"no argument list", Json(), false, {}},
        {"an object", Json::object({{"scale", 1.5}}), false, {}},
        {"a bare number", Json(1.5), false, {}},
        {"true", {true}, false, {}},
        {"zero", {0}, false, {}},
        {"negative", {-1.5}, false, {}},
        {"NaN", {kNaN}, false, {}},
        {"infinity", {kInf}, false, {}},
        {"another string", {"Auto"}, false, {}},
        {"a number as text", {"1.5"}, false, {}},
        {"null", {nullptr}, false, {}},
        {"a nested list", Json::array({Json::array({1.5})}), false, {}},
    };
    expectRequests(setUiScale, cases);
    // The answer is the view's own result, so a well-formed request can still be answered with
    // false.
    view.result = false;  // the view could not apply it
    EXPECT_EQ(web.call("setUiScale", {"auto"}), Json(false));
    EXPECT_EQ(web.call("setUiScale", {1.25}), Json(false));
}

TEST_F(UiSizeFunctionsTest, WindowSizeRequests) {
    // The test for above zero looks at the number as sent: 0.4 passes and is then rounded to 0,
    // while 0 is refused. The upper limit of 100000 has to hold before the conversion to int32_t,
    // which is undefined for a value like 1e300. Halves go away from zero, so 2.5 becomes 3 and
    // not the even 2.
    const std::vector<RequestCase> cases = {
        {"rounded to whole pixels", {1500.4, 900.6}, true, {"size 1500 901"}},
        {"halves away from zero", {1500.5, 2.5}, true, {"size 1501 3"}},
        {"integers", {1500, 900}, true, {"size 1500 900"}},
        {"the largest request, the view clamps it", {100000, 100000}, true, {"size 100000 100000"}},
        {"a tiny request, the view clamps it", {0.4, 1e-300}, true, {"size 0 0"}},
        {"extra arguments are ignored", {1200, 700, 3}, true, {"size 1200 700"}},
        {"too wide", {200000, 900}, false, {}},
        {"too high", {1500, 100000.5}, false, {}},
        {"huge", {1e300, 1e300}, false, {}},
        {"zero", {0, 900}, false, {}},
        {"negative", {1500, -900}, false, {}},
        {"NaN", {kNaN, 900}, false, {}},
        {"infinity", {1500, kInf}, false, {}},
        {"width as text", {"1500", 900}, false, {}},
        {"height true", {1500, true}, false, {}},
        {"one element", {1500}, false, {}},
        {"no arguments", Json::array(), false, {}},
        {"no argument list", Json(), false, {}},
        {"an object", Json::object({{"width", 1500}, {"height", 900}}), false, {}},
    };
    expectRequests(setWindowSize, cases);
    view.result = false;
    EXPECT_EQ(web.call("setWindowSize", {1500, 900}), Json(false));
}

TEST_F(UiSizeFunctionsTest, RequestsThroughTheBridgeReachTheOpenViewUntilItCloses) {
    openView();
    EXPECT_EQ(web.call("setUiScale", {"auto"}), Json(true));
    EXPECT_EQ(web.call("setUiScale", {1.25}), Json(true));
    EXPECT_EQ(web.call("setWindowSize", {1500.4, 900.6}), Json(true));
    EXPECT_EQ(web.call("setUiScale", {true}), Json(false));
    // A number too large for a double never reaches a function: the bridge drops it.
    web.send(R"({"id":50,"method":"setWindowSize","params":[1e999,900]})");
    // Three entries for five messages: the boolean and the dropped number left no trace.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"auto", "fixed 1.25", "size 1500 901"}));

    // From here on the registry has no view for the controller, although the view object itself
    // still exists.
    registry.clearOpenView(&controller, &view);
    EXPECT_EQ(web.call("setUiScale", {"auto"}), Json(false));
    EXPECT_EQ(web.call("setWindowSize", {1500, 900}), Json(false));
    EXPECT_EQ(web.call("getUiSize").value()["resizable"], false);
    // Still the three calls from before closing. A size query that reached the view would have
    // added "refresh" and "info".
    EXPECT_EQ(view.calls.size(), 3u);
}

}  // namespace
}  // namespace KorvaneVX
