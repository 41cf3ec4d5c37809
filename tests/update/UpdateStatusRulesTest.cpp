// When a cache counts, and when an update is available and its notice shows.

#include <gtest/gtest.h>

#include "update/UpdateStatusRules.h"

namespace KorvaneVX {
namespace {

// A fixed time keeps the results independent of the real clock.
constexpr int64_t kNow = 1'800'000'000;

// Built by a call: GCC 12 misreads brace-built strings inside a table of cases.
UpdateSettings settings(bool on = true, const char* skip = "", int64_t remindUntil = 0) {
    return UpdateSettings{on, skip, remindUntil};
}

// A cache is fresh for less than 86400 seconds, one day. A time up to 3600 seconds in the future
// is accepted too, which allows for a clock that was set back a little; one second more is
// refused.
TEST(UpdateStatusRules, CacheFreshness) {
    struct Case {
        int64_t fetched;
        bool fresh;
    };
    const Case cases[] = {
        {kNow, true},         {kNow - 86399, true},  {kNow - 86400, false}, {kNow + 3600, true},
        {kNow + 3601, false}, {0, false},            {-5, false},           {1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(isCacheFresh(c.fetched, kNow), c.fresh) << c.fetched - kNow;
    // The time 1 is valid in itself and failed above only because of its age; 0 and negative times
    // fail whatever the age.
    EXPECT_TRUE(isCacheFresh(1, 2));
}

TEST(UpdateStatusRules, AvailableAndShown) {
    const UpdateResult offered{true, "1.2.0", "https://example.org/", "notes"};
    struct Case {
        const char* what;
        UpdateSettings settings;
        bool checked;
        UpdateResult result;
        bool available;
        bool show;
    };
    // An update is available when the check has finished, its answer is valid and its version is
    // newer. Showing the notice also needs the check switched on, no skip and no running reminder.
    // A skip hides its own version and older ones: 1.2 hides 1.2.0, 1.1.5 does not. A reminder
    // more than 90000 seconds (25 hours) ahead is ignored, so a wrong clock cannot silence the
    // notice for long.
    const Case cases[] = {
        {"newer", settings(), true, offered, true, true},
        {"not yet checked", settings(), false, offered, false, false},
        {"invalid answer", settings(), true, {false, "9.0", "", ""}, false, false},
        {"same version written shorter", settings(), true, {true, "1.1", "", ""}, false, false},
        {"same version with a v", settings(), true, {true, "v1.1.0", "", ""}, false, false},
        {"one patch newer", settings(), true, {true, "1.1.0.1", "", ""}, true, true},
        {"older", settings(), true, {true, "1.0.9", "", ""}, false, false},
        {"check off", settings(false, "", 0), true, offered, true, false},
        {"skipped this version", settings(true, "1.2", 0), true, offered, true, false},
        {"skipped an older one", settings(true, "1.1.5", 0), true, offered, true, true},
        {"skipped a newer one", settings(true, "1.2.1", 0), true, offered, true, false},
        {"skip text not a version", settings(true, "1.2-beta", 0), true, offered, true, true},
        {"reminder ends now", settings(true, "", kNow), true, offered, true, true},
        {"reminder one second ahead", settings(true, "", kNow + 1), true, offered, true, false},
        {"reminder 90000 s ahead", settings(true, "", kNow + 90000), true, offered, true, false},
        {"reminder too far ahead", settings(true, "", kNow + 90001), true, offered, true, true},
        {"reminder past", settings(true, "", kNow - 10), true, offered, true, true},
    };
    for (const Case& c : cases) {
        const UpdateStatus status = buildUpdateStatus(c.settings, c.checked, c.result, "1.1.0.0", kNow);
        EXPECT_EQ(status.enabled, c.settings.checkEnabled) << c.what;
        EXPECT_EQ(status.checked, c.checked) << c.what;
        EXPECT_EQ(status.updateAvailable, c.available) << c.what;
        EXPECT_EQ(status.show, c.show) << c.what;
        // The version text is passed on unchanged, even when the answer is invalid or the check
        // has not finished.
        EXPECT_EQ(status.latestVersion, c.result.version) << c.what;
    }
}

}  // namespace
}  // namespace KorvaneVX
