// The injected call stubs run for real: each document of a JavaScript engine (Node's
// vm contexts) runs the web view's init scripts, page code calls the stubs,
// window.external.invoke hands the messages to OnMessage, and the answers the web view
// evaluates go back into the document. Linux only: the engine is Debian's nodejs,
// which scripts/setup installs.

#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "plugin/parameters/ParamIds.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/webhost/TestWebview.h"
#include "webview/BridgeScripts.h"

namespace {

using webhost::Json;

// The engine's side: one document at a time, lines of JSON both ways.
//   in:  {"document": [init scripts]} starts a new document; {"eval": script} runs a script in it
//   out: {"invoke": text} for each window.external.invoke; {"report": value} from the page's
//        report(); {"error": text} for a script that threw
constexpr const char* kEngineScript = R"JS(
const vm = require('vm');
const send = (o) => process.stdout.write(JSON.stringify(o) + '\n');
let context = vm.createContext({});
function newDocument(scripts) {
  context = vm.createContext({ setTimeout });
  vm.runInContext('var window = globalThis;', context);
  context.report = (v) => send({ report: v === undefined ? null : v });
  context.external = { invoke: (s) => send({ invoke: s }) };
  for (const s of scripts) vm.runInContext(s, context);
}
function handle(command) {
  try {
    if (command.document) newDocument(command.document);
    else vm.runInContext(command.eval, context);
  } catch (e) {
    send({ error: String(e) });
  }
}
let pending = '';
process.stdin.setEncoding('utf8');
process.stdin.on('data', (chunk) => {
  pending += chunk;
  for (let i; (i = pending.indexOf('\n')) >= 0;) {
    const line = pending.slice(0, i);
    pending = pending.slice(i + 1);
    handle(JSON.parse(line));
  }
});
process.stdin.on('end', () => process.exit(0));
)JS";

class Engine {
public:
    Engine() {
        signal(SIGPIPE, SIG_IGN);  // a dead engine fails the test, not the process
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        child = fork();
        if (child == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execlp("node", "node", "-e", kEngineScript, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toEngine = in[1];
        fromEngine = out[0];
    }
    ~Engine() {
        if (toEngine >= 0) close(toEngine);
        if (fromEngine >= 0) close(fromEngine);
        if (child > 0) waitpid(child, nullptr, 0);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    void send(const Json& command) {
        const std::string line = webhost::toJsonText(command) + "\n";
        for (size_t done = 0; done < line.size();) {
            const ssize_t n = write(toEngine, line.data() + done, line.size() - done);
            if (n <= 0) return;
            done += size_t(n);
        }
    }
    // The next line from the engine; null when it ended or stayed silent for 10 s.
    Json receive() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            if (const size_t end = buffer.find('\n'); end != std::string::npos) {
                Json line = Json::parse(buffer.substr(0, end), nullptr, false);
                buffer.erase(0, end + 1);
                return line.is_discarded() ? Json() : line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fromEngine, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return nullptr;
            char chunk[4096];
            const ssize_t n = read(fromEngine, chunk, sizeof chunk);
            if (n <= 0) return nullptr;
            buffer.append(chunk, size_t(n));
        }
    }

private:
    pid_t child = -1;
    int toEngine = -1;
    int fromEngine = -1;
    std::string buffer;
};

// A web view whose documents live in the engine: scripts it evaluates run there.
class EngineWebview : public kvxtest::TestWebview {
public:
    explicit EngineWebview(Engine& e) : engine(e) {}
    void EvalJS(const std::string& script, std::function<void(const Json&)> done) override {
        TestWebview::EvalJS(script, std::move(done));
        engine.send({{"eval", script}});
    }
    // A document created now: it runs every init script so far, in order.
    void newDocument() { engine.send({{"document", initScripts}}); }

    // Runs page code (the body of an async function) and serves its calls until it
    // reports its result, which is returned; {"error": ...} when something threw.
    Json runPage(const std::string& body) {
        engine.send({{"eval", "(async () => {" + body + "})().then(report, (e) => report({thrown: String(e)}))"}});
        for (;;) {
            const Json line = engine.receive();
            if (line.is_null()) return {{"error", "the engine ended or went silent (is nodejs installed?)"}};
            if (line.contains("invoke")) {
                messages.push_back(line["invoke"].get<std::string>());
                OnMessage(messages.back());
            } else if (line.contains("report")) {
                return line["report"];
            } else {
                return line;
            }
        }
    }

    std::vector<std::string> messages;

private:
    Engine& engine;
};

class StubsInJavaScript : public ::testing::Test {
protected:
    void SetUp() override {
        bind("seq", [](int32_t seq, const Json&) { return Json(seq); });
        bind("args", [](int32_t, const Json& params) { return params; });
        bind("nothing", [](int32_t, const Json&) { return Json(); });
        bind("object", [](int32_t, const Json&) {
            Json o = Json::parse(R"({"b":[1,2.5,{"c":null}],"a":"Gr\u00fc\u00df"})");
            o["bad"] = "x\xFFy";
            return o;
        });
        bind("times10", [](int32_t, const Json& params) { return Json(params.at(0).get<int>() * 10); });
        bind("twice", [](int32_t, const Json&) { return Json("first"); });
        bind("twice", [](int32_t, const Json&) { return Json("second"); });
    }
    void bind(const std::string& name, std::function<Json(int32_t, const Json&)> fn) {
        view.BindFunction(name, [fn](webhost::Webview*, int32_t seq, const std::string&, const Json& params) {
            return fn(seq, params);
        });
    }

    Engine engine;
    EngineWebview view{engine};
};

TEST_F(StubsInJavaScript, PageCallsResolveWithTheNativeResults) {
    struct Case {
        const char* what;
        const char* page;
        const char* expected;
    };
    const Case cases[] = {
        {"sequence numbers count per document", "return [await seq(), await args(), await seq()];", "[1,[],3]"},
        {"no arguments send an empty array", "return await args();", "[]"},
        {"arguments arrive in order", R"(return await args(1, 'two', {three: [3.5, null]}, true);)",
         R"([1,"two",{"three":[3.5,null]},true])"},
        {"null resolves null", "return await nothing();", "null"},
        {"an object resolves an equal object, bad UTF-8 replaced",
         "const o = await object(); return [o, Object.keys(o)];",
         R"([{"a":"Grüß","b":[1,2.5,{"c":null}],"bad":"x\ufffdy"},["a","b","bad"]])"},
        {"calls in a row each resolve their own promise",
         "const a = times10(1), b = times10(2), c = times10(3); return [await c, await a, await b];", "[30,10,20]"},
        {"the function bound last answers", "return await twice();", R"("second")"},
        {"answered calls leave the pending table",
         "await seq(); await seq(); return Object.keys(window._rpc).sort();", R"(["nextSeq"])"},
        {"a throwing native answer is null", "return await times10('x');", "null"},
    };
    for (const Case& c : cases) {
        view.newDocument();
        view.messages.clear();
        EXPECT_EQ(view.runPage(c.page), Json::parse(c.expected)) << c.what;
    }
}

TEST_F(StubsInJavaScript, CallMessagesAreIdMethodAndParamsInThatOrder) {
    view.newDocument();
    ASSERT_EQ(view.runPage("await args(); return await args(0.5, 'é');"), Json::parse(R"([0.5,"é"])"));
    EXPECT_EQ(view.messages, (std::vector<std::string>{R"({"id":1,"method":"args","params":[]})",
                                                       R"({"id":2,"method":"args","params":[0.5,"é"]})"}));
}

TEST_F(StubsInJavaScript, ACallOfANameNotBoundNativelyStaysPendingAndLaterCallsStillWork) {
    // The page has a stub for "ghost" but the web view has no function of that name.
    view.initScripts.push_back(webhost::callStubScript("ghost"));
    view.newDocument();
    const Json result = view.runPage(R"(
        const timeout = new Promise((resolve) => setTimeout(() => resolve('pending'), 100));
        const ghostly = await Promise.race([ghost(), timeout]);
        return [ghostly, await seq(), Object.keys(window._rpc).sort()];)");
    EXPECT_EQ(result, Json::parse(R"(["pending",2,["1","nextSeq"]])"));
}

TEST_F(StubsInJavaScript, UnbindingRemovesTheFunctionFromThisDocumentAndLaterOnes) {
    bind("gone", [](int32_t, const Json&) { return Json(1); });
    view.newDocument();
    ASSERT_EQ(view.runPage("return await gone();"), Json(1));
    view.UnbindFunction("gone");
    view.UnbindFunction("neverBound");
    const char* probe = R"(
        let error = null;
        try { gone(); } catch (e) { error = e.constructor.name; }
        return [typeof gone, error, await seq()];)";
    EXPECT_EQ(view.runPage(probe), Json::parse(R"(["undefined","ReferenceError",2])"));
    view.newDocument();
    EXPECT_EQ(view.runPage(probe), Json::parse(R"(["undefined","ReferenceError",1])"));
}

TEST(PageWithController, EditsAndNotificationsMakeTheRoundTripThroughThePage) {
    KorvaneVX::test::ControllerHost h(false);
    h.start();
    const auto editor = Steinberg::owned(h.edit->createView("editor"));
    ASSERT_TRUE(editor);
    Engine engine;
    EngineWebview view{engine};
    for (webhost::Bindings* group : h.controller->editorBindings()) group->Bind(&view);
    view.newDocument();
    // NaN leaves the page as null, which no function takes for a value.
    EXPECT_EQ(view.runPage(R"(
        window.seen = [];
        window.notifyParameterChange = (p) => seen.push([p.info.id, p.normalized, p.info.title]);
        const subscribed = await subscribeParameter(101);
        const set = await setParamNormalized(101, 0.25);
        const nan = await setParamNormalized(101, NaN);
        const plain = await normalizedParamToPlain(101, NaN);
        return [subscribed, set, nan, plain, await getParamNormalized(101), seen];)"),
              Json::parse(R"([true,true,false,null,0.25,[[101,0.25,"Threshold"]]])"));

    // The host's automation reaches the page while no call is running.
    ASSERT_EQ(h.edit->setParamNormalized(KorvaneVX::kThreshold, 0.75), Steinberg::kResultOk);
    EXPECT_EQ(view.runPage("return seen;"), Json::parse(R"([[101,0.25,"Threshold"],[101,0.75,"Threshold"]])"));
}

}  // namespace

#endif  // !_WIN32
