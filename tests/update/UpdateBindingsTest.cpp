// The four update page functions through the call bridge of a test web view.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/update/UpdateCheckerRig.h"
#include "tests/webhost/TestWebview.h"
#include "update/UpdateBindings.h"
#include "webview/JsonText.h"

namespace KorvaneVX {
namespace {

using webhost::Json;

// In a raw string the \n stays a JSON escape. The parser turns it into a line break and the
// cleaning into a space, so the page sees "Better gating".
const std::string kOffer = R"({"version":"1.2.0","url":"https://example.org/get","notes":"Better\ngating"})";

// Calls made on the page pass through the bindings to the rig's checker, whose every request is
// answered with one fixed body. Nothing is configured until a test runs check(), so the state
// before any result can be tested too.
class UpdatePage : public ::testing::Test {
protected:
    // The lambda keeps its own copy of the body, because the reference may not outlive the
    // constructor while the worker asks later.
    explicit UpdatePage(const std::string& body = kOffer)
        : rig([body](const std::string&) { return kvx::platform::HttpResponse{true, 200, body}; }),
          bindings(&rig.checker()) {
        bindings.Bind(&page);
    }
    void check() {
        rig.configure();
        rig.joinWorkers();
    }
    // Uses EXPECT because ASSERT works only in functions returning void. An unanswered call is
    // reported and gives a null value.
    Json call(const std::string& name, Json params = Json::array()) {
        const auto answer = page.call(name, std::move(params));
        EXPECT_TRUE(answer) << name << " was not answered";
        return answer ? *answer : Json();
    }

    // The order matters: the bindings take the checker's address, so the rig is built first and
    // destroyed last.
    test::CheckerRig rig;
    UpdateBindings bindings;
    kvxtest::TestWebview page;
};

TEST_F(UpdatePage, BeforeAnyResultNothingIsOffered) {
    EXPECT_EQ(webhost::toJsonText(call("getUpdateCheckResult")),
              R"({"checked":false,"downloadUrl":"","enabled":true,"latestVersion":"","notes":"","show":false,)"
              R"("updateAvailable":false})");
}

TEST_F(UpdatePage, OfferedUpdateWithAllItsTexts) {
    check();
    // Null parameters instead of an array: a function without arguments must answer all the same.
    EXPECT_EQ(webhost::toJsonText(call("getUpdateCheckResult", Json())),
              R"({"checked":true,"downloadUrl":"https://example.org/get","enabled":true,"latestVersion":"1.2.0",)"
              R"("notes":"Better gating","show":true,"updateAvailable":true})");
}

TEST_F(UpdatePage, SwitchTakesOnlyABooleanFirstArgument) {
    check();
    // Taken after the check, so that any later difference comes from a refused call writing the
    // file.
    const std::string settingsBefore = test::readWholeFile(rig.settingsPath());
    // Nothing is converted to a boolean: the text "false", 0 and null are refused, and so is a
    // false that is not the first element of an array.
    for (const Json& refused : {Json::array({"false"}), Json::array({0}), Json::array({nullptr}), Json::array(),
                                Json::object({{"on", false}}), Json(false)}) {
        const Json status = call("setUpdateCheckEnabled", refused);
        EXPECT_TRUE(status["enabled"].get<bool>()) << refused.dump();
        EXPECT_TRUE(status["show"].get<bool>()) << refused.dump();
    }
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()), settingsBefore);

    // The extra argument is ignored. Switching off hides the notice but keeps the offer and its
    // texts, so switching on again shows it at once.
    const Json off = call("setUpdateCheckEnabled", Json::array({false, "ignored"}));
    EXPECT_FALSE(off["enabled"].get<bool>());
    EXPECT_FALSE(off["show"].get<bool>());
    EXPECT_TRUE(off["updateAvailable"].get<bool>());
    EXPECT_EQ(off["latestVersion"], "1.2.0");
    EXPECT_EQ(off["downloadUrl"], "https://example.org/get");
    EXPECT_EQ(off["notes"], "Better gating");
    EXPECT_TRUE(call("setUpdateCheckEnabled", Json::array({true}))["show"].get<bool>());
}

TEST_F(UpdatePage, SkipTakesOnlyAValidVersionString) {
    check();
    // With the file gone, a write by any refused call would show up as a non-empty file below.
    std::remove(rig.settingsPath().c_str());
    for (const Json& refused : {Json::array({2}), Json::array({"2.0-beta"}), Json::array({""}), Json::array()}) {
        EXPECT_TRUE(call("skipUpdateVersion", refused)["show"].get<bool>()) << refused.dump();
    }
    EXPECT_EQ(test::readWholeFile(rig.settingsPath()), "");

    const Json skipped = call("skipUpdateVersion", Json::array({"1.2.0"}));
    EXPECT_FALSE(skipped["show"].get<bool>());
    EXPECT_TRUE(skipped["updateAvailable"].get<bool>());
    EXPECT_EQ(skipped["latestVersion"], "1.2.0");
    EXPECT_EQ(skipped["notes"], "Better gating");
    // The line breaks on both sides make sure the whole line matches, not the start of a longer
    // version.
    EXPECT_NE(test::readWholeFile(rig.settingsPath()).find("\nskip=1.2.0\n"), std::string::npos);
}

TEST_F(UpdatePage, RemindLaterHidesTheNoticeForADay) {
    check();
    // The argument is ignored. The reminder ends at exactly 86400 s: one second earlier the notice
    // is still hidden.
    EXPECT_FALSE(call("remindUpdateLater", Json::array({"whatever"}))["show"].get<bool>());
    rig.now = test::kRigNow + 86399;
    EXPECT_FALSE(call("getUpdateCheckResult")["show"].get<bool>());
    rig.now = test::kRigNow + 86400;
    const Json status = call("getUpdateCheckResult");
    EXPECT_TRUE(status["show"].get<bool>());
    EXPECT_TRUE(status["updateAvailable"].get<bool>());
}

class UpdatePageSameVersion : public UpdatePage {
protected:
    UpdatePageSameVersion() : UpdatePage(R"({"version":"1.1","url":"https://example.org/","notes":"n"})") {}
};

TEST_F(UpdatePageSameVersion, AnswerWithOurOwnVersionShowsNoTexts) {
    check();
    EXPECT_EQ(webhost::toJsonText(call("getUpdateCheckResult")),
              R"({"checked":true,"downloadUrl":"","enabled":true,"latestVersion":"","notes":"","show":false,)"
              R"("updateAvailable":false})");
}

}  // namespace
}  // namespace KorvaneVX
