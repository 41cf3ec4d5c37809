// The call bridge from the native side: the stub each bound name injects, the answer
// each call gets, and what becomes of messages a page should never send.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/webhost/TestWebview.h"
#include "webview/BridgeScripts.h"

namespace {

using webhost::Json;
using kvxtest::TestWebview;

// Every call a bound function received.
struct Received {
    int32_t seq;
    std::string name;
    Json params;
};

// The callback keeps a pointer to the recorder, so the recorder must outlive every call made
// through it. The result is copied into the callback.
struct Recorder {
    std::vector<Received> calls;
    webhost::FunctionCallback echo(Json result) {
        return [this, result](webhost::Webview*, int32_t seq, const std::string& name, const Json& params) {
            calls.push_back({seq, name, params});
            return result;
        };
    }
};

TEST(CallStub, IsTheEighteenLineScriptAroundTheName) {
    // Each entry is the indent in spaces and the text of one line. Comparing the whole script also
    // pins its white space.
    const std::vector<std::pair<int, std::string>> lines = {
        {0, "(function() { var name = 'getParameterObject';"},
        {5, "var RPC = window._rpc = (window._rpc || {nextSeq: 1});"},
        {5, "window[name] = function() {"},
        {7, "var seq = RPC.nextSeq++;"},
        {7, "var promise = new Promise(function(resolve, reject) {"},
        {9, "RPC[seq] = {"},
        {11, "resolve: resolve,"},
        {11, "reject: reject,"},
        {9, "};"},
        {7, "});"},
        {7, "window.external.invoke(JSON.stringify({"},
        {9, "id: seq,"},
        {9, "method: name,"},
        {9, "params: Array.prototype.slice.call(arguments),"},
        {7, "}));"},
        {7, "return promise;"},
        {5, "}"},
        {3, "})()"},
    };
    std::string expected;
    for (const auto& [indent, text] : lines) {
        // Line feeds go between lines only; the script does not end with one.
        if (!expected.empty()) expected += '\n';
        expected.append(std::size_t(indent), ' ');
        expected += text;
    }

    TestWebview view;
    view.BindFunction("getParameterObject", [](webhost::Webview*, int32_t, const std::string&, const Json&) {
        return Json();
    });
    ASSERT_EQ(view.initScripts.size(), 1u);
    EXPECT_EQ(view.initScripts[0], expected);
    // The name appears once in the script, so the length is the 509 fixed characters plus the
    // name: 527 for these 18 letters.
    EXPECT_EQ(view.initScripts[0].size(), 509u + std::string("getParameterObject").size());
    EXPECT_EQ(webhost::callStubScript("").size(), 509u);
    EXPECT_TRUE(view.evaluated.empty());  // only documents created later get it
}

TEST(CallBridge, AnswersWithTheResultAsCompactSortedUtf8Json) {
    TestWebview view;
    Recorder r;
    // In nlohmann's brace syntax a list made up of name and value pairs becomes an object, as for
    // alpha, and any other list an array, as for list.
    Json result = {{"zeta", 1.0}, {"alpha", {{"b", 2}, {"a", -3}}}, {"text", "Gr\xC3\xBC\xC3\x9F \xE2\x86\x92"},
                   {"list", {0.5, 1e300, 7u}}};
    view.BindFunction("f", r.echo(result));
    // The order of the members does not matter, and unknown ones such as extra are ignored.
    view.send(R"({"params":[1,"x"],"method":"f","id":7,"extra":true})");
    ASSERT_EQ(r.calls.size(), 1u);
    EXPECT_EQ(r.calls[0].seq, 7);
    EXPECT_EQ(r.calls[0].name, "f");
    EXPECT_EQ(r.calls[0].params, Json::parse(R"([1,"x"])"));
    ASSERT_EQ(view.evaluated.size(), 1u);
    EXPECT_EQ(view.evaluated[0],
              "window._rpc[7].resolve({\"alpha\":{\"a\":-3,\"b\":2},\"list\":[0.5,1e+300,7],"
              "\"text\":\"Gr\xC3\xBC\xC3\x9F \xE2\x86\x92\",\"zeta\":1.0}); delete window._rpc[7]");
    EXPECT_EQ(view.dispatches, 1);
}

// The bridge does not insist on an array. Missing params reach the function as null, which it can
// tell apart from the empty list.
TEST(CallBridge, PassesParamsUnchangedAndNullWhenAbsent) {
    TestWebview view;
    Recorder r;
    view.BindFunction("f", r.echo(nullptr));
    view.send(R"({"id":1,"method":"f","params":[]})");
    view.send(R"({"id":2,"method":"f"})");
    view.send(R"({"id":3,"method":"f","params":{"k":[null]}})");
    ASSERT_EQ(r.calls.size(), 3u);
    EXPECT_EQ(r.calls[0].params, Json::array());
    EXPECT_TRUE(r.calls[1].params.is_null());
    EXPECT_EQ(r.calls[2].params, Json::parse(R"({"k":[null]})"));
    ASSERT_EQ(view.answers().size(), 3u);
    EXPECT_EQ(view.evaluated[1], "window._rpc[2].resolve(null); delete window._rpc[2]");
}

// Ids outside the 32-bit range wrap instead of failing. 4294967297 is 2^32 + 1 and gives 1; 1e20
// leaves 1661992960 when divided by 2^32. Fractions are cut towards zero, and true and false count
// as 1 and 0.
TEST(CallBridge, ReadsTheIdAsA32BitNumber) {
    // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit in an
    // int, so negating it would give a wider type.
    const std::pair<const char*, int32_t> cases[] = {
        {"5", 5},          {"-1", -1},       {"4294967297", 1},         {"18446744073709551615", -1},
        {"2.9", 2},        {"-2.9", -2},     {"1e20", 1661992960},      {"true", 1},
        {"false", 0},      {"0.0", 0},       {"2147483648", -2147483647 - 1},
    };
    for (const auto& [id, seq] : cases) {
        TestWebview view;
        Recorder r;
        view.BindFunction("f", r.echo(true));
        view.send(std::string(R"({"method":"f","id":)") + id + "}");
        ASSERT_EQ(r.calls.size(), 1u) << id;
        EXPECT_EQ(r.calls[0].seq, seq) << id;
        const auto answers = view.answers();
        ASSERT_EQ(answers.size(), 1u) << id;
        // The answer carries the converted number, not the id text that was sent.
        EXPECT_EQ(answers[0].seq, seq) << id;
        EXPECT_TRUE(answers[0].resolved);
    }
}

// A message is dropped in silence if it is not one valid JSON object, has no id that converts to a
// number, or names no bound function. Even with a good id, an unknown name gets no reject, so
// nothing is evaluated for it.
TEST(CallBridge, DropsMessagesItCannotAnswerWithoutCallingAnything) {
    // The brackets balance, so this is well-formed JSON that is refused for its depth alone.
    const std::string deep = std::string(R"({"id":1,"method":"f","params":)") + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    const std::string cases[] = {
        "",
        "not json",
        R"({"id":1,"method":"f")",            // cut off
        R"({"id":1,"method":"f"} trailing)",  // more than one value
        "[1,\"f\",[]]",
        "42",
        "null",
        "\"f\"",
        R"({"method":"f"})",
        R"({"id":"1","method":"f"})",
        R"({"id":null,"method":"f"})",
        R"({"id":[1],"method":"f"})",
        R"({"id":{},"method":"f"})",
        R"({"id":1})",
        R"({"id":1,"method":5})",
        R"({"id":1,"method":null})",
        R"({"id":1,"method":["f"]})",
        R"({"id":1,"method":"F"})",  // names are exact
        R"({"id":1,"method":"f "})",
        R"({"id":1,"method":"g"})",  // never bound
        R"({"id":1,"method":"f\u0000"})",
        R"({"id":1,"method":"\u0066\u0000"})",
        "{\"id\":1,\"method\":\"f\xFF\"}",
        "{\"id\":1,\"method\":\"f\",\"params\":[\"\xC3\"]}",  // invalid UTF-8 is not JSON text
        deep,
    };
    for (const std::string& message : cases) {
        // Each message gets its own view, so the empty lists below speak for that message alone.
        TestWebview view;
        Recorder r;
        view.BindFunction("f", r.echo(1));
        view.send(message);
        // Only the first 60 characters are printed, since the deep message is over 200000 long.
        EXPECT_TRUE(r.calls.empty()) << message.substr(0, 60);
        EXPECT_TRUE(view.evaluated.empty()) << message.substr(0, 60);
        EXPECT_EQ(view.dispatches, 0);
        // The bridge still works afterwards.
        EXPECT_EQ(view.call("f"), Json(1)) << message.substr(0, 60);
    }
}

TEST(CallBridge, LooksNamesUpByTheirExactUtf8Bytes) {
    TestWebview view;
    Recorder r;
    view.BindFunction("gr\xC3\xBC\xC3\x9F", r.echo("umlaut"));
    view.BindFunction("f", r.echo("f"));
    view.send(R"({"id":1,"method":"gr\u00fc\u00df"})");  // escaped in the message, same bytes
    view.send(R"({"id":2,"method":"\u0066"})");
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].name, "gr\xC3\xBC\xC3\x9F");
    EXPECT_EQ(r.calls[1].name, "f");
}

TEST(CallBridge, ServesHugeMessagesAndNestingUpToTheLimit) {
    TestWebview view;
    view.BindFunction("echo", [](webhost::Webview*, int32_t, const std::string&, const Json& params) { return params; });
    // 8 << 20 is 8 MiB of text, which has to pass through the parser and back out in the answer.
    const std::string big(8 << 20, 'x');
    EXPECT_EQ(view.call("echo", Json::array({big})), Json::array({big}));

    const int depth = webhost::Webview::kMaxMessageNesting - 1;  // the message object is one level
    const std::string nested = std::string(R"({"id":9,"method":"echo","params":)") + std::string(depth, '[') +
                               std::string(depth, ']') + "}";
    // Without this the answer to the big message would still be first in the list.
    view.clearEvaluated();
    view.send(nested);
    ASSERT_EQ(view.answers().size(), 1u);
    EXPECT_EQ(view.evaluated[0], "window._rpc[9].resolve(" + std::string(depth, '[') + std::string(depth, ']') +
                                     "); delete window._rpc[9]");
}

// A function that fails must still settle its call, or the page would wait for ever. The failure
// shows up as a resolved null and not as a reject.
TEST(CallBridge, AFunctionThatThrowsIsAnsweredWithNull) {
    TestWebview view;
    view.BindFunction("std", [](webhost::Webview*, int32_t, const std::string&, const Json&) -> Json {
        throw std::runtime_error("broken");
    });
    // An int is not a std::exception, so a handler for that type alone would let it through.
    view.BindFunction("other", [](webhost::Webview*, int32_t, const std::string&, const Json&) -> Json { throw 42; });
    view.BindFunction("typeError", [](webhost::Webview*, int32_t, const std::string&, const Json& params) -> Json {
        // call sends an empty array by default, so index 5 is out of range and at throws.
        return params.at(5).get<std::string>();  // nlohmann's own exception
    });
    view.BindFunction("empty", webhost::FunctionCallback());
    // An unanswered call would give nullopt, which differs from a null value, so this also shows
    // that an answer came.
    for (const char* name : {"std", "other", "typeError", "empty"}) EXPECT_EQ(view.call(name), Json()) << name;
    EXPECT_EQ(view.answers().size(), 4u);
}

// nlohmann's writer throws on invalid UTF-8 by default, which would lose the answer. Here bad
// bytes turn into U+FFFD (EF BF BD), in names as well as values. The cut-off E2 82 gives one such
// mark, while C0 AF gives two.
TEST(CallBridge, InvalidUtf8InAResultIsReplacedNotThrown) {
    TestWebview view;
    // The literal is split because the e of end is a hex digit and would otherwise be read as part
    // of \xFF.
    Json result = {{"name", "ok\xFF" "end"}, {"cut\xE2\x82", "\xC0\xAF"}};
    view.BindFunction("f", [result](webhost::Webview*, int32_t, const std::string&, const Json&) { return result; });
    const auto answer = view.call("f");
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["name"], "ok\xEF\xBF\xBD" "end");
    EXPECT_EQ((*answer)["cut\xEF\xBF\xBD"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(CallBridge, ANameBoundTwiceCallsTheLaterFunctionAndKeepsBothStubs) {
    TestWebview view;
    Recorder first, second;
    view.BindFunction("f", first.echo("first"));
    view.BindFunction("f", second.echo("second"));
    EXPECT_EQ(view.call("f"), Json("second"));
    EXPECT_TRUE(first.calls.empty());
    // The stub holds only the name and no link to the function, so the two copies are identical
    // and either one reaches the later function.
    EXPECT_EQ(view.initScripts, std::vector<std::string>(2, webhost::callStubScript("f")));
}

// Unbinding has to reach two places: an init script removes the name in documents created later,
// and an evaluated script removes it in the current one.
TEST(CallBridge, UnbindRemovesTheNameFromTheTableAndTheDocuments) {
    TestWebview view;
    Recorder r;
    view.BindFunction("f", r.echo(1));
    view.BindFunction("g", r.echo(2));
    view.UnbindFunction("f");
    EXPECT_FALSE(view.IsBound("f"));
    EXPECT_EQ(view.initScripts.back(), "delete window['f'];");
    EXPECT_EQ(view.evaluated, std::vector<std::string>{"delete window['f'];"});
    // The page might still send the old name, and such a message is dropped like one for a name
    // never bound.
    EXPECT_EQ(view.call("f"), std::nullopt);
    EXPECT_EQ(view.call("g"), Json(2));

    const auto scripts = view.initScripts.size();
    // Unbinding a name that is not bound adds no script.
    view.UnbindFunction("f");
    view.UnbindFunction("never");
    EXPECT_EQ(view.initScripts.size(), scripts);
    // The two are the delete script and the answer from g; the dropped call to f left none.
    EXPECT_EQ(view.evaluated.size(), 2u);
}

// Changing the table during a call must not destroy the function that is running, nor lose its
// result. The new state holds from the next call on: swap answers 1 first and 2 afterwards.
TEST(CallBridge, AFunctionMayUnbindOrRebindItsOwnNameWhileItRuns) {
    TestWebview view;
    view.BindFunction("once", [](webhost::Webview* w, int32_t, const std::string& name, const Json&) {
        w->UnbindFunction(name);
        return Json("done");
    });
    view.BindFunction("swap", [](webhost::Webview* w, int32_t, const std::string& name, const Json&) {
        w->BindFunction(name, [](webhost::Webview*, int32_t, const std::string&, const Json&) { return Json(2); });
        return Json(1);
    });
    // Here the delete script is evaluated before the answer, and call has to skip over it to find
    // "done".
    EXPECT_EQ(view.call("once"), Json("done"));
    EXPECT_EQ(view.call("once"), std::nullopt);
    EXPECT_EQ(view.call("swap"), Json(1));
    EXPECT_EQ(view.call("swap"), Json(2));
}

}  // namespace
