// The parameter page functions through the bridge, against the real controller
// connected to a processor in the test host: what the page reads, how its edits reach
// the host and the processor, and how every change of a subscribed parameter reaches
// the page, whatever made it.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/VxBindings.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamWalks.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "plugin/state/ProcessorState.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/host/ProcessBlock.h"
#include "tests/plugin/controller/ControllerProcessorFixture.h"
#include "tests/webhost/TestWebview.h"
#include "update/UpdateBindings.h"
#include "webview/BridgeScripts.h"
#include "webview/WebviewControllerBindings.h"
#include "kvx/Utf16.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = kvxtest::RecordingComponentHandler::Kind;
using webhost::Json;
using kvxtest::TestWebview;
using test::streamOf;

// Plays the page's side of the bridge against a real controller, with a processor connected
// through the test host. A call goes from the test web view through the bound groups to the
// controller, and its answer comes back as an evaluated script. Edits are followed on to the
// host's recorded calls, and messages to the connection to the processor. Parameter changes travel
// the other way, as notification scripts in the web view that is bound at the time, so tests clear
// the recorded scripts before the change they want to observe.
const std::vector<std::string> kFunctionNames = {
    "getParameterObject", "getParameterObjects", "subscribeParameter", "setParamNormalized",
    "normalizedParamToPlain", "getParamNormalized", "beginEdit", "performEdit", "endEdit",
    "getParameterCount", "getSelectedUnit", "selectUnit", "sendMessage"};

// The controller with its processor connected through the host, and the page of one
// editor: the controller's editor groups bound on a test web view.
class ParameterPage : public test::ControllerAndProcessor {
protected:
    void SetUp() override {
        // The base set-up makes the controller, and opening an editor makes its binding groups, so
        // both come before the page is bound.
        ControllerAndProcessor::SetUp();
        editor = owned(h.edit->createView("editor"));
        ASSERT_TRUE(editor);
        sent().clearMessages();  // the editor-open message
        bindPage(page);
    }
    void bindPage(TestWebview& view) {
        for (webhost::Bindings* group : h.controller->editorBindings()) group->Bind(&view);
    }
    // An unanswered call becomes a string, so it cannot pass for the null that an unknown id gets.
    Json object(ParamID id) { return page.call("getParameterObject", {id}).value_or(Json("unanswered")); }

    IPtr<IPlugView> editor;
    TestWebview page;
};

TEST_F(ParameterPage, TheControllerMakesItsGroupsAtItsFirstEditorAndTheFirstBindsThirteenFunctions) {
    test::ControllerHost fresh(false);
    fresh.start();
    EXPECT_TRUE(fresh.controller->editorBindings().empty());
    // View names are case-sensitive, and a refused view makes no groups.
    EXPECT_EQ(fresh.edit->createView("Editor"), nullptr);
    EXPECT_TRUE(fresh.controller->editorBindings().empty());

    const auto groups = h.controller->editorBindings();
    // More groups may stand between the second and the last; only those positions are fixed.
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups[0], h.controller->getWebviewControllerBindings());
    EXPECT_EQ(groups[1], static_cast<webhost::Bindings*>(h.controller->getVxBindings()));
    EXPECT_EQ(groups.back(), h.controller->getUpdateBindings());  // the last group
    const auto second = owned(h.edit->createView("editor"));
    EXPECT_TRUE(second);
    // Further editors share the same group objects, so the state held in them carries over from
    // one editor to the next.
    EXPECT_EQ(h.controller->editorBindings(), groups);

    std::vector<std::string> expected;
    for (const std::string& name : kFunctionNames) expected.push_back(webhost::callStubScript(name));
    // Checked first because the range below would otherwise run past the end. Scripts of the later
    // groups may follow these, but the first ones must match in order.
    ASSERT_GE(page.initScripts.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(page.initScripts.begin(), page.initScripts.begin() + expected.size()), expected);
}

TEST_F(ParameterPage, ParameterObjectsAreCompactSortedAndTypedLikeTheParameters) {
    // Compared as text to fix the key order, the missing spaces and 0.0 written as a fraction,
    // which a comparison of parsed values would let through.
    EXPECT_EQ(webhost::toJsonText(object(kGainReduction)),
              R"({"info":{"defaultNormalizedValue":0.0,"flags":2,"id":900,"shortTitle":"","stepCount":0,)"
              R"("title":"Gain Reduction","units":"dB"},"isRangeParameter":true,"max":90.0,"min":0.0,)"
              R"("normalized":0.0,"precision":1,"unitID":0})");

    struct Case {
        ParamID id;
        bool range;
    };
    for (const Case c : {Case{kMode, false}, Case{kBypass, false}, Case{kThreshold, true}, Case{kGateOpen, false}}) {
        const Json o = object(c.id);
        ASSERT_TRUE(o.is_object()) << c.id;
        EXPECT_EQ(o["isRangeParameter"], c.range) << c.id;
        // A parameter that is not a range has no limits at all, rather than null ones.
        EXPECT_EQ(o.contains("min"), c.range) << c.id;
        EXPECT_EQ(o.contains("max"), c.range) << c.id;
        EXPECT_EQ(o["info"]["id"], c.id);
        EXPECT_TRUE(o["normalized"].is_number_float());
        EXPECT_DOUBLE_EQ(o["normalized"].get<double>(), defaultNormalized(c.id)) << c.id;
        EXPECT_TRUE(o["info"]["stepCount"].is_number_integer());
    }
    const Json mode = object(kMode);
    EXPECT_EQ(mode["info"]["title"], "Mode");
    EXPECT_GT(mode["info"]["stepCount"].get<int>(), 0);
    EXPECT_NE(mode["info"]["flags"].get<int>() & ParameterInfo::kIsList, 0);
    EXPECT_EQ(object(kThreshold)["min"], Json(-80.0));
    // An id that no parameter has gives null.
    EXPECT_EQ(object(2018), Json());
}

TEST_F(ParameterPage, GetParameterObjectsIndexesTheFoundObjectsById) {
    struct Case {
        const char* ids;
        std::vector<ParamID> found;  // empty: null
        size_t length;
    };
    // The result is as long as the highest id found plus one, with null in the gaps: 101 and 100
    // give 102 entries, two of them objects. Unknown and repeated ids add nothing. An object's
    // values count like an array's items, a bare number is one id, fractions are cut (101.9 is
    // 101) and true is 1. When nothing is found the answer is null, so an id such as 4294967295
    // does not size an array.
    const Case cases[] = {
        {"[2049]", {2049}, 2050},
        {"[101, 100]", {100, 101}, 102},
        {"[100, 7777, 100]", {100}, 101},
        {R"({"a": 300, "b": 101.9})", {101, 300}, 301},
        {"300", {300}, 301},
        {"[true]", {kBypass}, 2},
        {"[]", {}, 0},
        {"[5, 7777, 4294967295]", {}, 0},
        {"null", {}, 0},
        {R"(["100", null, [100]])", {}, 0},
    };
    for (const Case& c : cases) {
        // Wrapped once more, so that the ids arrive together as the first argument and not as
        // separate arguments.
        const auto result = page.call("getParameterObjects", Json::array({Json::parse(c.ids)}));
        ASSERT_TRUE(result) << c.ids;
        if (c.found.empty()) {
            EXPECT_TRUE(result->is_null()) << c.ids;
            continue;
        }
        ASSERT_TRUE(result->is_array()) << c.ids;
        ASSERT_EQ(result->size(), c.length) << c.ids;
        size_t objects = 0;
        for (size_t i = 0; i < result->size(); ++i) {
            if ((*result)[i].is_null()) continue;
            ++objects;
            // Each entry must equal what the single call gives for the id at its index.
            EXPECT_EQ((*result)[i], object(ParamID(i))) << c.ids << " " << i;
        }
        EXPECT_EQ(objects, c.found.size()) << c.ids;
    }
}

TEST_F(ParameterPage, EditsReachTheHostAsBeginPerformEndAndOnlySetChangesTheValue) {
    h.handler->clear();
    EXPECT_EQ(page.call("beginEdit", {kThreshold}), Json(true));
    EXPECT_EQ(page.call("performEdit", {kThreshold, 0.25}), Json(true));
    EXPECT_EQ(page.call("performEdit", {kThreshold, 0.75}), Json(true));
    EXPECT_EQ(page.call("endEdit", {kThreshold}), Json(true));
    // A reference to the handler's own list, so the calls are checked before anything further is
    // sent to the host.
    const auto& calls = h.handler->calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_DOUBLE_EQ(calls[1].value, 0.25);
    EXPECT_DOUBLE_EQ(calls[2].value, 0.75);
    EXPECT_EQ(calls[3].kind, Kind::EndEdit);
    for (const auto& c : calls) EXPECT_EQ(c.id, ParamID(kThreshold));
    // performEdit only tells the host; the host sets the controller's value.
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold}), Json(defaultNormalized(kThreshold)));
    EXPECT_EQ(page.call("setParamNormalized", {kThreshold, 0.25}), Json(true));
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold}), Json(0.25));
    // An id without a parameter is refused, unlike the value out of range that follows.
    EXPECT_EQ(page.call("setParamNormalized", {2018, 0.5}), Json(false));
    EXPECT_EQ(page.call("setParamNormalized", {kThreshold, 7}), Json(true));  // clamped like a host's value
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold}), Json(1.0));
    EXPECT_EQ(page.call("getParameterCount"), Json(60));

    // Without a handler there is no host to tell, and the page learns that from the false.
    h.edit->setComponentHandler(nullptr);
    EXPECT_EQ(page.call("beginEdit", {kThreshold}), Json(false));
    EXPECT_EQ(page.call("performEdit", {kThreshold, 0.1}), Json(false));
    EXPECT_EQ(page.call("endEdit", {kThreshold}), Json(false));
}

// Normalized values are 0..1 for the host: what the page sends beyond that reaches
// the host's performEdit held within it, as setParamNormalized holds the value it sets.
TEST_F(ParameterPage, APageEditBeyondZeroToOneReachesTheHostHeldWithinIt) {
    struct Case {
        // Held as Json so that whole numbers and fractions go out as different number kinds, as a
        // page can send them.
        Json value;
        double told;
    };
    // Tiny overshoots are held just like huge ones: 1.0000001 becomes 1 and -1e-300 becomes 0.
    const Case cases[] = {
        {0.25, 0.25}, {1, 1.0}, {0, 0.0}, {2, 1.0}, {-5, 0.0}, {1.0000001, 1.0},
        {-1e-300, 0.0}, {1e300, 1.0}, {-1e300, 0.0}, {-1.7976931348623157e308, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.dump());
        h.handler->clear();
        EXPECT_EQ(page.call("performEdit", {kThreshold, c.value}), Json(true));
        ASSERT_EQ(h.handler->calls().size(), 1u);
        EXPECT_EQ(h.handler->calls()[0].kind, Kind::PerformEdit);
        // Exact comparison works because 0, 0.25 and 1 have exact binary values.
        EXPECT_EQ(h.handler->calls()[0].value, c.told);
        EXPECT_EQ(page.call("setParamNormalized", {kThreshold, c.value}), Json(true));
        // Both routes must agree, or the host and the controller would hold different values for
        // one page edit.
        EXPECT_EQ(h.edit->getParamNormalized(kThreshold), c.told);
    }
}

TEST_F(ParameterPage, APageEditOfTheLookaheadRestartsTheLatencyOnce) {
    // Has a controller host of its own, so the page is bound to this one's groups and not to those
    // of the fixture.
    test::ControllerHost looped(true);
    looped.start();
    const auto editorView = owned(looped.edit->createView("editor"));
    TestWebview view;
    for (webhost::Bindings* group : looped.controller->editorBindings()) group->Bind(&view);
    EXPECT_EQ(view.call("setParamNormalized", {kLookahead, 0.5}), Json(true));
    // This sets the value already held, so it changes nothing and must not ask for another
    // restart.
    EXPECT_EQ(view.call("setParamNormalized", {kLookahead, 0.5}), Json(true));
    looped.settleLatencyRestart();
    EXPECT_EQ(looped.restarts(), 1);
}

TEST_F(ParameterPage, ConversionsAndUnits) {
    EXPECT_EQ(page.call("normalizedParamToPlain", {kThreshold, 0.0}), Json(-80.0));
    EXPECT_EQ(page.call("normalizedParamToPlain", {kThreshold, 1}), Json(0.0));
    // Out-of-range values convert as the nearest end.
    EXPECT_EQ(page.call("normalizedParamToPlain", {kThreshold, -5}), Json(-80.0));
    EXPECT_EQ(page.call("normalizedParamToPlain", {kThreshold, 1e300}), Json(0.0));
    // Gain reduction runs from 0 to 90, so half way is 45.
    EXPECT_EQ(page.call("normalizedParamToPlain", {kGainReduction, 0.5}), Json(45.0));
    // The plain value at 0.5 is a whole number, yet it has to stay a floating-point number in the
    // answer.
    EXPECT_TRUE(page.call("normalizedParamToPlain", {kThreshold, 0.5})->is_number_float());

    EXPECT_EQ(page.call("getSelectedUnit"), Json(kRootUnitId));
    // The unit is stored as given; the call does not ask whether such a unit exists.
    EXPECT_EQ(page.call("selectUnit", {5}), Json(kResultOk));
    EXPECT_EQ(page.call("getSelectedUnit"), Json(5));
    // The fraction is cut towards zero, so -1.5 becomes -1 and not -2.
    EXPECT_EQ(page.call("selectUnit", {-1.5}), Json(kResultOk));
    EXPECT_EQ(page.call("getSelectedUnit"), Json(-1));
}

TEST_F(ParameterPage, ArgumentsOfTheWrongKindGetTheFunctionsFailureAnswer) {
    struct Case {
        const char* name;
        const char* params;
        Json answer;
    };
    // Functions that read or subscribe answer null, those that act answer false, and selectUnit
    // answers with a result code. Text that looks like a number is not taken as one, and true is
    // not accepted as a value, although getParameterObjects takes it as an id.
    const Case cases[] = {
        {"getParameterObject", R"(["100"])", nullptr},
        {"getParameterObject", "[]", nullptr},
        {"getParameterObject", "null", nullptr},
        {"getParameterObject", R"({"0":100})", nullptr},
        {"getParameterObjects", R"("100")", nullptr},
        {"subscribeParameter", "[null]", nullptr},
        {"subscribeParameter", "[7777]", nullptr},
        {"setParamNormalized", "[100, true]", false},
        {"setParamNormalized", R"([100, "0.5"])", false},
        {"setParamNormalized", "[100]", false},
        {"setParamNormalized", R"(["x", 0.5])", false},
        {"normalizedParamToPlain", R"([101, "garbage"])", nullptr},
        {"normalizedParamToPlain", "[101, null]", nullptr},
        {"normalizedParamToPlain", "[[101], 0.5]", nullptr},
        {"getParamNormalized", "{}", nullptr},
        {"beginEdit", R"("101")", false},
        {"performEdit", "[101, false]", false},
        {"endEdit", "[{}]", false},
        {"selectUnit", R"(["5"])", int(kInvalidArgument)},
        {"sendMessage", R"([5, {"mode": 3}])", false},
        {"sendMessage", "[]", false},
    };
    for (const Case& c : cases) {
        const auto answer = page.call(c.name, Json::parse(c.params));
        // The helper returns a value only for a resolved call, so wrong arguments must still
        // resolve and not reject.
        ASSERT_TRUE(answer) << c.name << " " << c.params;
        EXPECT_EQ(*answer, c.answer) << c.name << " " << c.params;
    }
    // A refused call must leave nothing behind: no subscription, no message and no changed value.
    EXPECT_TRUE(h.controller->getWebviewControllerBindings()->subscribedParameterIds().empty());
    EXPECT_TRUE(sent().messages().empty());
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold}), Json(defaultNormalized(kThreshold)));
    // Arguments beyond those listed are ignored.
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold, "extra", nullptr}), Json(defaultNormalized(kThreshold)));
}

// ---- Messages to the processor ----

std::optional<int64> intAttr(IMessage& m, const char* name) {
    // An attribute that cannot be read as an integer gives nullopt, which keeps it apart from a
    // stored 0. The two helpers after this one work in the same way.
    int64 v = 0;
    if (m.getAttributes()->getInt(name, v) != kResultOk) return std::nullopt;
    return v;
}
std::optional<double> floatAttr(IMessage& m, const char* name) {
    double v = 0;
    if (m.getAttributes()->getFloat(name, v) != kResultOk) return std::nullopt;
    return v;
}
std::optional<std::string> stringAttr(IMessage& m, const char* name) {
    String128 text{};
    // getString takes the size in bytes, not characters; for the 128 UTF-16 units of a String128
    // that is 256.
    if (m.getAttributes()->getString(name, text, sizeof(text)) != kResultOk) return std::nullopt;
    return kvx::string128ToUtf8(text);
}

TEST_F(ParameterPage, SendMessageTurnsEachAttributeIntoItsKind) {
    const std::string longText(200, 'y');
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["KorvaneVX.Monitor", {"mode": 3}])")), Json(true));
    // Booleans and whole numbers become integers, fractions become floats and text becomes a
    // string. Null, lists and objects have no attribute kind and are left out without failing the
    // call.
    EXPECT_EQ(page.call("sendMessage", Json::array({"Page.Test", {{"half", 0.5}, {"on", true}, {"off", false},
                                                               {"big", 18446744073709551615u}, {"name", "Gr\xC3\xBC\xC3\x9F"},
                                                               {"long", longText}, {"none", nullptr},
                                                               {"list", {1, 2}}, {"obj", Json::object()}}})),
              Json(true));
    // The items of an array are named by their index, here "0" and "1".
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.Array", ["text", 2]])")), Json(true));
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.Single", 7])")), Json(true));
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.Nothing", null])")), Json(true));
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.NoAttributes"])")), Json(true));

    const auto& messages = sent().messages();
    // Stops the test unless all six messages came in sending order, since the checks below pick
    // them by position.
    ASSERT_EQ(sent().messageIds(), (std::vector<std::string>{"KorvaneVX.Monitor", "Page.Test", "Page.Array",
                                                              "Page.Single", "Page.Nothing", "Page.NoAttributes"}));
    EXPECT_EQ(intAttr(*messages[0], "mode"), 3);
    IMessage& test = *messages[1];
    EXPECT_EQ(floatAttr(test, "half"), 0.5);
    EXPECT_EQ(intAttr(test, "on"), 1);
    EXPECT_EQ(intAttr(test, "off"), 0);
    // The largest unsigned 64-bit number keeps its bits and reads as -1 in the signed attribute.
    EXPECT_EQ(intAttr(test, "big"), -1);
    EXPECT_EQ(stringAttr(test, "name"), "Gr\xC3\xBC\xC3\x9F");
    // A String128 holds 127 characters and the terminator, so the other 73 are cut off.
    EXPECT_EQ(stringAttr(test, "long"), std::string(127, 'y'));
    for (const char* absent : {"none", "list", "obj"}) {
        EXPECT_EQ(intAttr(test, absent), std::nullopt) << absent;
        EXPECT_EQ(floatAttr(test, absent), std::nullopt) << absent;
        EXPECT_EQ(stringAttr(test, absent), std::nullopt) << absent;
    }
    EXPECT_EQ(stringAttr(*messages[2], "0"), "text");
    EXPECT_EQ(intAttr(*messages[2], "1"), 2);
    EXPECT_EQ(intAttr(*messages[3], ""), 7);
    EXPECT_EQ(intAttr(*messages[4], ""), std::nullopt);

    // Without a message from the host, or without a peer, nothing goes out and the answer is still true.
    sent().clearMessages();
    h.host->setMessagesAvailable(false);
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.Test", {"a": 1}])")), Json(true));
    h.host->setMessagesAvailable(true);
    // Comes last because the peer is not connected again in this test.
    connection->disconnect();
    EXPECT_EQ(page.call("sendMessage", Json::parse(R"(["Page.Test", {"a": 1}])")), Json(true));
    EXPECT_TRUE(sent().messages().empty());
}

// ---- Subscriptions ----

class Subscriptions : public ParameterPage {
protected:
    // Clears what it has read, so each call returns only the notifications since the one before.
    std::vector<Json> notified(TestWebview& view) {
        auto n = view.notifications();
        view.clearEvaluated();
        return n;
    }
    std::vector<Json> thresholdNotifications() {
        std::vector<Json> out;
        // Restoring a state can move other subscribed parameters too, and their notifications
        // would upset the count.
        for (Json& n : notified(page))
            if (n["info"]["id"] == kThreshold) out.push_back(std::move(n));
        return out;
    }
    // The page's parameter object of id, as notifications carry it.
    Json objectNow(ParamID id) {
        // Asking for the object evaluates an answer script of its own, which is cleared again.
        // That also drops any notifications not read yet, so those have to be taken first.
        const Json o = object(id);
        page.clearEvaluated();
        return o;
    }
};

TEST_F(Subscriptions, EveryChangeFromEverySourceIsNotifiedOnceWithTheObject) {
    ASSERT_EQ(page.call("subscribeParameter", {kThreshold}), Json(true));
    ASSERT_EQ(page.call("subscribeParameter", {kFocusFreq}), Json(true));
    // Removes the answers to the two subscriptions.
    page.clearEvaluated();

    // The page's own edit.
    page.call("setParamNormalized", {kThreshold, 0.25});
    auto n = page.notifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0], objectNow(kThreshold));
    EXPECT_EQ(n[0]["normalized"], Json(0.25));
    page.clearEvaluated();

    // The host's automation.
    ASSERT_EQ(h.edit->setParamNormalized(kThreshold, 0.75), kResultOk);
    n = notified(page);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["normalized"], Json(0.75));
    EXPECT_EQ(page.otherScripts(), std::vector<std::string>{});

    // No change, no notification; performEdit alone changes nothing; other ids are not watched.
    h.edit->setParamNormalized(kThreshold, 0.75);
    page.call("performEdit", {kThreshold, 0.1});
    h.edit->setParamNormalized(kRange, 0.1);
    EXPECT_TRUE(notified(page).empty());

    // A preset's reset of the feature parameters (and its edits to the host).
    ASSERT_EQ(h.edit->setParamNormalized(kFocusFreq, 0.9), kResultOk);
    page.clearEvaluated();
    resetFeatureParams(*h.controller);
    n = notified(page);
    // The threshold stands at 0.75 and is subscribed too, but gives no notification: this reset
    // does not touch it.
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["info"]["id"], Json(kFocusFreq));
    EXPECT_DOUBLE_EQ(n[0]["normalized"].get<double>(), defaultNormalized(kFocusFreq));

    // The processor's state restored by the host: the threshold goes to its default
    // and then to the stored value, each a change of its own. (The focus frequency may
    // move too: the processor stores single precision.)
    ASSERT_EQ(h.edit->setParamNormalized(kThreshold, defaultNormalized(kThreshold)), kResultOk);
    page.clearEvaluated();
    // The processor takes a new value through a processed block, so one block of 64 samples
    // carries 0.125 into the state that is stored next. That number is exact in single precision,
    // so it can be compared exactly afterwards.
    kvxtest::ProcessBlock block({2}, {2}, 64);
    ProcessSetup setup{kRealtime, kSample32, 64, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    component->setActive(true);
    block.next(64);
    block.inputParameters().add(kThreshold, 0, 0.125);
    ASSERT_EQ(processor->process(block.data()), kResultOk);
    component->setActive(false);
    ASSERT_EQ(h.edit->setComponentState(streamOf(processorState())), kResultOk);
    n = thresholdNotifications();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["normalized"], Json(0.125));

    // Now away from the default, so the same stored state makes both steps visible.
    ASSERT_EQ(h.edit->setParamNormalized(kThreshold, 0.75), kResultOk);
    page.clearEvaluated();
    ASSERT_EQ(h.edit->setComponentState(streamOf(processorState())), kResultOk);
    n = thresholdNotifications();
    ASSERT_EQ(n.size(), 2u);
    EXPECT_DOUBLE_EQ(n[0]["normalized"].get<double>(), defaultNormalized(kThreshold));
    EXPECT_EQ(n[1]["normalized"], Json(0.125));
}

TEST_F(Subscriptions, NotificationsComeInTheOrderOfTheChanges) {
    for (ParamID id : {kThreshold, kRange, kMode}) page.call("subscribeParameter", {id});
    page.clearEvaluated();
    h.edit->setParamNormalized(kRange, 0.2);
    h.edit->setParamNormalized(kMode, 1.0);
    h.edit->setParamNormalized(kThreshold, 0.3);
    h.edit->setParamNormalized(kRange, 0.4);
    std::vector<uint32_t> order;
    for (const Json& n : page.notifications()) order.push_back(n["info"]["id"].get<uint32_t>());
    // The range appears twice, so a later change is not merged into an earlier one of the same
    // parameter.
    EXPECT_EQ(order, (std::vector<uint32_t>{kRange, kMode, kThreshold, kRange}));
    // The compared prefix, with its bracket, is 22 characters long.
    for (const std::string& script : page.evaluated) EXPECT_EQ(script.substr(0, 22), "notifyParameterChange(");
}

TEST_F(Subscriptions, ASecondSubscriptionDoublesTheNotificationsUntilUnsubscribeAll) {
    auto* bindings = h.controller->getWebviewControllerBindings();
    EXPECT_EQ(page.call("subscribeParameter", {kThreshold}), Json(true));
    EXPECT_EQ(page.call("subscribeParameter", {kThreshold}), Json(true));
    EXPECT_EQ(page.call("subscribeParameter", {kRange}), Json(true));
    EXPECT_EQ(page.call("subscribeParameter", {7777}), Json());
    // The list names the threshold once although it was subscribed twice, so its length does not
    // tell how many notifications a change gives. The unknown id has left no entry.
    EXPECT_EQ(bindings->subscribedParameterIds(), (std::vector<uint32_t>{kThreshold, kRange}));
    page.clearEvaluated();
    h.edit->setParamNormalized(kThreshold, 0.3);
    EXPECT_EQ(notified(page).size(), 2u);

    bindings->unsubscribeAll();
    EXPECT_TRUE(bindings->subscribedParameterIds().empty());
    h.edit->setParamNormalized(kThreshold, 0.6);
    // Both subscribed parameters are moved, so one left over from either would be noticed.
    h.edit->setParamNormalized(kRange, 0.6);
    EXPECT_TRUE(notified(page).empty());
}

TEST_F(Subscriptions, OutliveTheirEditorAndServeTheNextOne) {
    page.call("subscribeParameter", {kThreshold});
    page.clearEvaluated();
    // Ends the notifications while the subscriptions stay, although the old page object still
    // exists and could have recorded them.
    h.controller->editorDestroyed(nullptr);
    h.edit->setParamNormalized(kThreshold, 0.3);  // no editor: nobody is told
    EXPECT_TRUE(notified(page).empty());

    const auto nextEditor = owned(h.edit->createView("editor"));
    ASSERT_TRUE(nextEditor);
    TestWebview next;
    bindPage(next);
    // The new page has not subscribed to anything itself; binding it is enough to take over the
    // earlier subscription.
    h.edit->setParamNormalized(kThreshold, 0.6);
    EXPECT_TRUE(notified(page).empty());
    const auto n = notified(next);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0]["normalized"], Json(0.6));
    EXPECT_EQ(h.controller->getWebviewControllerBindings()->subscribedParameterIds(),
              std::vector<uint32_t>{kThreshold});
}

TEST_F(Subscriptions, AGoingBrowserStopsTheNotificationsOnlyWhenTheyPointAtIt) {
    auto* bindings = h.controller->getWebviewControllerBindings();
    page.call("subscribeParameter", {kThreshold});
    TestWebview next;
    bindPage(next);  // a new page, already bound before the old browser goes
    // The groups already point at the new page, so the old one's late farewell must not cut that
    // off.
    bindings->Unbind(&page);
    h.edit->setParamNormalized(kThreshold, 0.3);
    EXPECT_TRUE(thresholdNotifications().empty());
    EXPECT_EQ(notified(next).size(), 1u);

    // This time the browser leaving is the one in use, so notifications stop until a page is bound
    // again.
    bindings->Unbind(&next);
    h.edit->setParamNormalized(kThreshold, 0.6);
    EXPECT_TRUE(notified(next).empty());
    bindPage(next);  // subscriptions stay for the next page
    h.edit->setParamNormalized(kThreshold, 0.9);
    EXPECT_EQ(notified(next).size(), 1u);
}

TEST_F(Subscriptions, TerminateDropsThemAndAControllerDestroyedWithThemLeavesNothingBehind) {
    page.call("subscribeParameter", {kThreshold});
    // Terminate empties the list, unlike the end of an editor or browser.
    h.stop();
    EXPECT_TRUE(h.controller->getWebviewControllerBindings()->subscribedParameterIds().empty());

    // Destroyed without terminate, subscriptions still held: the parameters lose the
    // proxy before either goes.
    {
        test::ControllerHost other(false);
        other.start();
        const auto otherEditor = owned(other.edit->createView("editor"));
        // Declared after the editor and the controller host, so the web view is the first of the
        // three to be destroyed.
        TestWebview view;
        for (webhost::Bindings* group : other.controller->editorBindings()) group->Bind(&view);
        view.call("subscribeParameter", {kRange});
        other.edit->setComponentHandler(nullptr);  // only terminate would release it
        // Marks the host object as no longer initialized, so that it goes without terminate.
        other.initialized = false;
    }
    // A new controller's parameters, perhaps at the same addresses, notify nobody stale.
    test::ControllerHost third(false);
    third.start();
    // Nothing is compared here: a leftover link to the destroyed controller's proxy would show
    // itself as a call into a dead object.
    third.edit->setParamNormalized(kRange, 0.9);
}

}  // namespace
}  // namespace KorvaneVX
