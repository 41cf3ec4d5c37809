// The per-user folder taken from the environment, the paths below it, and the
// clamps of the editor-size record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "plugin/UiSizeSettings.h"
#include "plugin/UserDataFolder.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace KorvaneVX {
namespace {

#if defined(_WIN32)
constexpr const char* kProfileVariable = "USERPROFILE";
constexpr const char* kProfile = "C:\\Users\\tester";
constexpr const char* kFolder = "C:\\Users\\tester\\Documents\\KorvaneVX";
constexpr const char* kCache = "C:\\Users\\tester\\Documents\\KorvaneVX\\update-cache.txt";
constexpr const char* kSettings = "C:\\Users\\tester\\Documents\\KorvaneVX\\update-settings.txt";
#else
constexpr const char* kProfileVariable = "HOME";
constexpr const char* kProfile = "/home/tester";
constexpr const char* kFolder = "/home/tester/Documents/KorvaneVX";
constexpr const char* kCache = "/home/tester/Documents/KorvaneVX/update-cache.txt";
constexpr const char* kSettings = "/home/tester/Documents/KorvaneVX/update-settings.txt";
#endif

// Tells an unset variable (nullopt) from one that is set but empty (""), so TearDown can restore
// either state exactly through setProfile.
std::optional<std::string> currentProfile() {
#if defined(_WIN32)
    // Windows limits an environment variable to 32767 characters, so any value fits with its
    // terminator.
    char buffer[32768];
    const DWORD n = GetEnvironmentVariableA(kProfileVariable, buffer, sizeof buffer);
    // A result of 0 means either empty or not found. Only the last error separates them, so it is
    // read before any other call can change it.
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string(buffer, n);
#else
    const char* v = std::getenv(kProfileVariable);
    if (!v) return std::nullopt;
    // Copied, because a later setenv or unsetenv may invalidate the pointer getenv returned.
    return std::string(v);
#endif
}

// Null unsets the variable; "" leaves it set but empty.
void setProfile(const char* value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(kProfileVariable, value);
#else
    if (value)
        setenv(kProfileVariable, value, 1);
    else
        unsetenv(kProfileVariable);
#endif
}

// Puts the profile variable back as it was, whatever a test did to it.
class UserDataFolderTest : public ::testing::Test {
protected:
    // Runs before the test body touches the variable. TearDown also runs after a failed assertion,
    // so one test's profile does not leak into the next.
    void SetUp() override { saved = currentProfile(); }
    void TearDown() override { setProfile(saved ? saved->c_str() : nullptr); }
    std::optional<std::string> saved;
};

TEST_F(UserDataFolderTest, FolderAndUpdatePathsFollowTheProfileVariable) {
    setProfile(kProfile);
    EXPECT_EQ(userDataFolder(), kFolder);
    EXPECT_EQ(updateCachePath(), kCache);
    EXPECT_EQ(updateSettingsPath(), kSettings);
}

TEST_F(UserDataFolderTest, UnsetOrEmptyVariableGivesNoFolderAndNoPaths) {
    // The cast gives both list elements the type const char*; a bare nullptr beside "" would leave
    // the loop's list type undeducible.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        setProfile(value);
        EXPECT_EQ(userDataFolder(), "");
        EXPECT_EQ(updateCachePath(), "");
        EXPECT_EQ(updateSettingsPath(), "");
    }
    // Read afresh at every call.
    setProfile(kProfile);
    EXPECT_EQ(userDataFolder(), kFolder);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ScaleCase {
    double in;
    double out;
};

// Automatic scales lie in 0.75 to 3.5 in steps of 0.01. Non-finite, zero and negative inputs fall
// back to 1.0, while a tiny positive one such as 0.001 is raised to 0.75. Halves round up, so
// 1.125 gives 1.13.
TEST(UiSizeSettingsClamps, AutoScale) {
    const ScaleCase cases[] = {{kNaN, 1.0}, {kInf, 1.0}, {-kInf, 1.0}, {0.0, 1.0},     {-2.0, 1.0},
                               {0.5, 0.75}, {1.234, 1.23}, {1.125, 1.13}, {5.0, 3.5}, {3.499, 3.5},
                               {0.001, 0.75}, {2.5, 2.5},  {0.754, 0.75}};
    // Most hundredths have no exact binary form, hence the tolerance instead of equality.
    for (const auto& c : cases) EXPECT_NEAR(clampAutoScale(c.in), c.out, 1e-12) << c.in;
}

// The fixed mode shares the fallback and the lower limit but stops at 2.0: 2.006 would round to
// 2.01 and is held at 2.0.
TEST(UiSizeSettingsClamps, FixedScale) {
    const ScaleCase cases[] = {{kNaN, 1.0}, {2.5, 2.0}, {0.001, 0.75}, {1.5, 1.5}, {2.006, 2.0}, {1.995, 2.0}};
    for (const auto& c : cases) EXPECT_NEAR(clampFixedScale(c.in), c.out, 1e-12) << c.in;
}

// The mode decides which scale limit applies. Mode 5 becomes 0, so its scale of 3.0 survives,
// whereas mode 1 cuts the same 3.0 to 2.0. Width is held to 1040 to 3840 and height to 600 to
// 2400, independently of each other.
TEST(UiSizeSettingsClamps, SanitizeKeepsModeScaleAndSizeInsideTheLimits) {
    EXPECT_EQ(sanitizeUiSize({5, 3.0, 100, 9999}), (UiSizeSettings{0, 3.0, 1040, 2400}));
    EXPECT_EQ(sanitizeUiSize({1, 3.0, 1180, 660}), (UiSizeSettings{1, 2.0, 1180, 660}));
    EXPECT_EQ(sanitizeUiSize({-1, kNaN, 5000, 10}), (UiSizeSettings{0, 1.0, 3840, 600}));
    EXPECT_EQ(sanitizeUiSize({}), (UiSizeSettings{0, 1.0, 1180, 660}));
    const UiSizeSettings inside{1, 1.25, 1500, 800};
    EXPECT_EQ(sanitizeUiSize(inside), inside);
}

}  // namespace
}  // namespace KorvaneVX
