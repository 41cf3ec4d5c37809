/*
 * Plays the page for tests of the call bridge, working only on the script texts that the bridge
 * asks to evaluate. EvalJS appends each one to a list, and call sends a message and then searches
 * the scripts added since for its answer. The other queries sort the same list into answers,
 * parameter notifications and the rest by matching the exact text of each script. Nothing runs as
 * JavaScript, so a change in the script wording on the native side has to be matched here.
 */
#include "tests/webhost/TestWebview.h"

#include <string_view>

namespace kvxtest {

namespace {

constexpr std::string_view kNotifyPrefix = "notifyParameterChange(";
constexpr std::string_view kNotifySuffix = ");";

// substr stops at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<TestWebview::Json> notificationArgument(const std::string& script) {
    const std::string_view s = script;
    // The length test makes sure that prefix and suffix do not share characters, and keeps the
    // subtraction below from wrapping. With nothing between them the body is empty, which is not
    // JSON, and the result is nullopt.
    if (!startsWith(s, kNotifyPrefix) || s.size() < kNotifyPrefix.size() + kNotifySuffix.size() ||
        s.substr(s.size() - kNotifySuffix.size()) != kNotifySuffix)
        return std::nullopt;
    const std::string_view body =
        s.substr(kNotifyPrefix.size(), s.size() - kNotifyPrefix.size() - kNotifySuffix.size());
    // With exceptions off, the parser reports bad text as a discarded value.
    TestWebview::Json value = TestWebview::Json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

}  // namespace

void TestWebview::EvalJS(const std::string& script, std::function<void(const Json&)> done) {
    evaluated.push_back(script);
    if (done) done(Json());
}

std::optional<TestWebview::Json> TestWebview::call(const std::string& method, Json params) {
    const int32_t seq = nextSeq++;
    Json message = Json::object();
    message["id"] = seq;
    message["method"] = method;
    message["params"] = std::move(params);
    // Only scripts added from here on can answer this call. The bound function may evaluate
    // scripts of its own before the answer, so the loop looks at each new one and not just the
    // first.
    const std::size_t before = evaluated.size();
    OnMessage(webhost::toJsonText(message));
    for (std::size_t i = before; i < evaluated.size(); ++i) {
        const std::optional<Answer> answer = parseAnswer(evaluated[i]);
        if (answer && answer->seq == seq && answer->resolved) return answer->value;
    }
    return std::nullopt;
}

// As an example, "window._rpc[7].resolve(null); delete window._rpc[7]" gives seq 7, resolved, with
// a null value.
std::optional<TestWebview::Answer> TestWebview::parseAnswer(const std::string& script) {
    constexpr std::string_view kHead = "window._rpc[";
    const std::string_view s = script;
    if (!startsWith(s, kHead)) return std::nullopt;
    const std::size_t close = s.find(']', kHead.size());
    if (close == std::string_view::npos) return std::nullopt;
    const std::string id(s.substr(kHead.size(), close - kHead.size()));
    // The minus sign is allowed because ids are signed: a message with id -1 is answered under -1.
    if (id.empty() || id.find_first_not_of("-0123456789") != std::string::npos) return std::nullopt;

    Answer answer;
    answer.seq = static_cast<int32_t>(std::stol(id));
    std::string_view rest = s.substr(close);
    if (startsWith(rest, "].resolve(")) {
        answer.resolved = true;
        rest.remove_prefix(std::string_view("].resolve(").size());
    } else if (startsWith(rest, "].reject(")) {
        rest.remove_prefix(std::string_view("].reject(").size());
    } else {
        return std::nullopt;
    }
    // The tail is built from the id in the head, so a script that settles one call and deletes
    // another is not taken for an answer.
    const std::string tail = "); delete window._rpc[" + id + "]";
    if (rest.size() < tail.size() || rest.substr(rest.size() - tail.size()) != tail) return std::nullopt;
    answer.value = Json::parse(rest.substr(0, rest.size() - tail.size()), nullptr, false);
    if (answer.value.is_discarded()) return std::nullopt;
    return answer;
}

std::vector<TestWebview::Answer> TestWebview::answers() const {
    std::vector<Answer> out;
    for (const std::string& script : evaluated)
        if (std::optional<Answer> a = parseAnswer(script)) out.push_back(std::move(*a));
    return out;
}

std::vector<TestWebview::Json> TestWebview::notifications() const {
    std::vector<Json> out;
    for (const std::string& script : evaluated)
        if (std::optional<Json> n = notificationArgument(script)) out.push_back(std::move(*n));
    return out;
}

// A script that looks like an answer but breaks the form in any detail, such as a value that is
// not JSON, ends up here.
std::vector<std::string> TestWebview::otherScripts() const {
    std::vector<std::string> out;
    for (const std::string& script : evaluated)
        if (!parseAnswer(script) && !notificationArgument(script)) out.push_back(script);
    return out;
}

}  // namespace kvxtest
