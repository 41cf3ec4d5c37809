// The editor's own page functions through the call bridge, against the real
// controller connected to a processor: the monitor mode as the page may send it,
// the version and the links the desktop is never asked to open.

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <string>
#include <vector>

#include "editor/ExternalLinks.h"
#include "editor/PageArgs.h"
#include "editor/VxBindings.h"
#include "tests/plugin/controller/ControllerProcessorFixture.h"
#include "tests/webhost/TestWebview.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::TestWebview;
using webhost::Json;

// Calls page functions by name through a TestWebview and checks three things: the JSON answer, the
// script evaluated in the page, and the messages the controller sends to the processor. SetUp
// opens an editor first, then binds every group to one page, and finally clears the recorded
// messages, so a test sees just its own. The plain TESTs need no controller; they check the link
// filter and the argument reader directly. Refused arguments are expected to give an ordinary
// answer such as 0 or false, not an error.
class VxBindingsTest : public ControllerAndProcessor {
protected:
    void SetUp() override {
        // The base fixture goes first, because h is used right after it.
        ControllerAndProcessor::SetUp();
        // createView hands over a reference of its own; owned() adopts it without adding another,
        // so the view is released exactly once.
        editor = Steinberg::owned(h.edit->createView("editor"));
        ASSERT_TRUE(editor);
        for (webhost::Bindings* group : h.controller->editorBindings()) group->Bind(&web);
        sent().clearMessages();
    }
    // Members are destroyed in reverse order, so the view goes before the page it may still be
    // bound to.
    TestWebview web;
    Steinberg::IPtr<Steinberg::IPlugView> editor;
};

TEST_F(VxBindingsTest, BindsItsFunctionsInOrderAfterTheParameterGroup) {
    const auto groups = h.controller->editorBindings();
    // Stops the test here if the list is too short for groups[1].
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[1], static_cast<webhost::Bindings*>(h.controller->getVxBindings()));

    // A second page gets this group alone; the fixture's page already holds the scripts of all
    // groups.
    TestWebview alone;
    h.controller->getVxBindings()->Bind(&alone);
    std::vector<std::string> names;
    for (const std::string& script : alone.initScripts) {
        // The marker is 12 characters long, so start is the first character of the name, which
        // runs to the next quote. A change in how the init script spells this line has to be
        // followed here.
        const auto start = script.find("var name = '") + 12;
        names.push_back(script.substr(start, script.find('\'', start) - start));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"getVxMeters", "setMonitor", "getMonitor", "getPluginVersion", "openExternalUrl",
                                               "getUiSize", "setUiScale", "setWindowSize", "forwardKeyToHost"}));
}

// A refused argument switches the monitor off instead of keeping the old mode, and the processor
// is told in either case.
TEST_F(VxBindingsTest, MonitorModeTakesOnlyIntegersOneToFour) {
    struct Case {
        const char* what;
        Json params;
        int32_t want;
    };
    // Integers are cut to their low 32 bits before the range check, so 0x100000002 counts as 2.
    // Doubles and booleans are refused even when their value would fit. argInt, tested below,
    // accepts both and would turn true into mode 1, so it cannot stand in for this check.
    const std::vector<Case> cases = {
        {"integer 3", Json::array({3}), 3},
        {"integer 4", Json::array({4}), 4},
        {"unsigned 1", Json::array({1u}), 1},
        {"low 32 bits of a wide integer", Json::array({int64_t(0x100000002)}), 2},
        {"double 3.0", Json::array({3.0}), 0},
        {"boolean", Json::array({true}), 0},
        {"string", Json::array({"3"}), 0},
        {"no argument", Json::array(), 0},
        {"out of range", Json::array({7}), 0},
        {"negative", Json::array({-1}), 0},
        {"not an array", Json::object({{"mode", 3}}), 0},
        {"null", Json(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from mode 2 makes a refusal visible as a change to 0.
        ASSERT_EQ(web.call("setMonitor", Json::array({2})), Json(2));  // a mode to leave
        sent().clearMessages();
        EXPECT_EQ(web.call("setMonitor", c.params), Json(c.want));
        EXPECT_EQ(web.call("getMonitor"), Json(c.want));
        // Exactly one message per call, also for the wide integer, where the mode goes from 2 to
        // 2.
        EXPECT_EQ(sentMessages(), (std::vector<std::pair<std::string, Steinberg::int64>>{{"KorvaneVX.Monitor", c.want}}));
    }
    // The answer is a signed integer, as the page reads it.
    web.clearEvaluated();
    // The last case above left the mode at 0, which the text below relies on. JSON numbers compare
    // by value, so only the script text shows that 0 is not sent as 0.0.
    web.call("getMonitor");
    ASSERT_EQ(web.evaluated.size(), 1u);
    EXPECT_NE(web.evaluated[0].find(".resolve(0);"), std::string::npos);
}

TEST_F(VxBindingsTest, VersionIsTheProductVersion) {
    web.clearEvaluated();
    // The argument is ignored. The version is spelled out here and in the next check, so a new
    // product version has to be entered in both.
    EXPECT_EQ(web.call("getPluginVersion", Json::array({"ignored"})), Json("1.1.0.0"));
    EXPECT_NE(web.evaluated.at(0).find(".resolve(\"1.1.0.0\");"), std::string::npos);
}

TEST(ExternalLinks, OnlyPlainWebLinksAreOpenable) {
    struct Case {
        std::string url;
        bool want;
    };
    const std::vector<Case> cases = {
        {"https://example.invalid/a?b=1&c=$(id)", true},
        {"http://example.invalid/", true},
        {"https://example.invalid/\xC3\xA4 space inside", true},
        {"HTTPS://example.invalid/", false},
        {"Http://example.invalid/", false},
        {"ftp://example.invalid/", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.invalid", false},
        {" https://example.invalid/", false},
        {"-https://example.invalid/", false},
        {"--help", false},
        {"https:/example.invalid/", false},
        {"https://example.invalid/\nsecond line", false},
        {"https://example.invalid/\rx", false},
        {"https://example.invalid/\tx", false},
        {"https://example.invalid/\x01", false},
        {"https://example.invalid/\x7F", false},
        {std::string("https://example.invalid/\0x", 26), false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(isOpenableUrl(c.url), c.want);
    }
}

TEST_F(VxBindingsTest, RefusedLinksAnswerFalse) {
    // None of these reaches the desktop (the opener test shows what does).
    for (const Json& params : {Json::array({"HTTPS://example.invalid/"}), Json::array({"ftp://example.invalid/"}),
                               Json::array({" https://example.invalid/"}), Json::array({"-https://x"}),
                               Json::array({"https://example.invalid/\n"}), Json::array({42}), Json::array(),
                               Json::object({{"url", "https://example.invalid/"}}), Json()}) {
        SCOPED_TRACE(params.dump());
        EXPECT_EQ(web.call("openExternalUrl", params), Json(false));
    }
}

TEST(PageArgs, IntegerReadingOfEveryJsonKind) {
    struct Case {
        Json args;
        int32_t want;
    };
    // Wide integers keep their low 32 bits: 0xFFFFFFFF reads as -1 and 0x100000021 as 0x21, which
    // is 33. Doubles are cut towards zero, and those outside the range, NaN included, give
    // INT32_MIN. Everything else gives 0, so a caller cannot tell a missing argument from a real
    // 0.
    const std::vector<Case> cases = {
        {Json::array({true}), 1},
        {Json::array({false}), 0},
        {Json::array({-5}), -5},
        {Json::array({uint64_t(0xFFFFFFFF)}), -1},
        {Json::array({int64_t(0x1'0000'0021)}), 33},
        {Json::array({-2.9}), -2},
        {Json::array({2.9}), 2},
        {Json::array({3e10}), INT32_MIN},
        {Json::array({-3e10}), INT32_MIN},
        {Json::array({Json(std::numeric_limits<double>::quiet_NaN())}), INT32_MIN},
        {Json::array({"7"}), 0},
        {Json::array({Json()}), 0},
        {Json::array(), 0},
        {Json(5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(argInt(c.args, 0), c.want);
    }
}

}  // namespace
}  // namespace KorvaneVX::test
