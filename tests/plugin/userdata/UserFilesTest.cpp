// The per-user folder taken from the environment, the paths below it, and the
// clamps of the editor-size record.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "plugin/userdata/UiSizeSettings.h"
#include "plugin/userdata/UserDataFolder.h"

#if defined(_WIN32)
#include <windows.h>
#include <shlobj.h>
#endif

namespace KorvaneVX {
namespace {

#if defined(_WIN32)
// The profile is read through the C runtime's wide environment, so the tests
// change it there too (which also changes the process's own environment).
using NativeChar = wchar_t;
constexpr const wchar_t* kEmpty = L"";
constexpr const wchar_t* kProfile = L"C:\\Users\\tester";
constexpr const char* kFolder = "C:\\Users\\tester\\Documents\\KorvaneVX";
constexpr const char* kCache = "C:\\Users\\tester\\Documents\\KorvaneVX\\update-cache.txt";
constexpr const char* kSettings = "C:\\Users\\tester\\Documents\\KorvaneVX\\update-settings.txt";
// Outside ASCII and outside the basic plane: it must arrive as UTF-8.
constexpr const wchar_t* kNonAsciiProfile = L"C:\\Users\\J\u00fcrgen \u6771\U0001F600";
constexpr const char* kNonAsciiFolder = "C:\\Users\\J\xC3\xBCrgen \xE6\x9D\xB1\xF0\x9F\x98\x80\\Documents\\KorvaneVX";
#else
using NativeChar = char;
constexpr const char* kEmpty = "";
constexpr const char* kProfile = "/home/tester";
constexpr const char* kFolder = "/home/tester/Documents/KorvaneVX";
constexpr const char* kCache = "/home/tester/Documents/KorvaneVX/update-cache.txt";
constexpr const char* kSettings = "/home/tester/Documents/KorvaneVX/update-settings.txt";
constexpr const char* kNonAsciiProfile = "/home/J\xC3\xBCrgen \xE6\x9D\xB1\xF0\x9F\x98\x80";
constexpr const char* kNonAsciiFolder = "/home/J\xC3\xBCrgen \xE6\x9D\xB1\xF0\x9F\x98\x80/Documents/KorvaneVX";
#endif
using NativeText = std::basic_string<NativeChar>;

std::optional<NativeText> currentProfile() {
#if defined(_WIN32)
    const wchar_t* v = _wgetenv(L"USERPROFILE");
#else
    const char* v = std::getenv("HOME");
#endif
    if (!v) return std::nullopt;
    return NativeText(v);
}

// Null unsets the variable; "" leaves it set but empty where the system can
// (the Windows C runtime removes a variable that is given an empty value).
void setProfile(const NativeChar* value) {
#if defined(_WIN32)
    std::wstring assignment = L"USERPROFILE=";
    if (value) assignment += value;
    _wputenv(assignment.c_str());
#else
    if (value)
        setenv("HOME", value, 1);
    else
        unsetenv("HOME");
#endif
}

// Puts the profile variable back as it was, whatever a test did to it.
class UserDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { saved = currentProfile(); }
    void TearDown() override { setProfile(saved ? saved->c_str() : nullptr); }
    std::optional<NativeText> saved;
};

TEST_F(UserDataFolderTest, FolderAndUpdatePathsFollowTheProfileVariable) {
    setProfile(kProfile);
    EXPECT_EQ(userDataFolder(), kFolder);
    EXPECT_EQ(updateCachePath(), kCache);
    EXPECT_EQ(updateSettingsPath(), kSettings);
}

TEST_F(UserDataFolderTest, UnsetOrEmptyVariableGivesNoFolderAndNoPaths) {
    for (const NativeChar* value : {static_cast<const NativeChar*>(nullptr), kEmpty}) {
        setProfile(value);
        EXPECT_EQ(userDataFolder(), "");
        EXPECT_EQ(updateCachePath(), "");
        EXPECT_EQ(updateSettingsPath(), "");
    }
    // Read afresh at every call.
    setProfile(kProfile);
    EXPECT_EQ(userDataFolder(), kFolder);
}

TEST_F(UserDataFolderTest, ProfileOutsideAsciiArrivesAsUtf8) {
    setProfile(kNonAsciiProfile);
    EXPECT_EQ(userDataFolder(), kNonAsciiFolder);
}

#if defined(_WIN32)
// Left as the system set it up (under Wine: the prefix's profile folder), the
// variable names the folder that the shell reports as the user's profile.
TEST(UserDataFolderOnWindows, IsTheSystemsProfileFolderFollowedByDocumentsAndKorvaneVX) {
    wchar_t profile[MAX_PATH] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile), S_OK);
    const DWORD attributes = GetFileAttributesW(profile);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY);
    char utf8[4 * MAX_PATH] = {};
    ASSERT_GT(WideCharToMultiByte(CP_UTF8, 0, profile, -1, utf8, sizeof utf8, nullptr, nullptr), 0);
    EXPECT_EQ(userDataFolder(), std::string(utf8) + "\\Documents\\KorvaneVX");
}
#endif

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ScaleCase {
    double in;
    double out;
};

TEST(UiSizeSettingsClamps, AutoScale) {
    const ScaleCase cases[] = {{kNaN, 1.0}, {kInf, 1.0}, {-kInf, 1.0}, {0.0, 1.0},     {-2.0, 1.0},
                               {0.5, 0.75}, {1.234, 1.23}, {1.125, 1.13}, {5.0, 3.5}, {3.499, 3.5},
                               {0.001, 0.75}, {2.5, 2.5},  {0.754, 0.75}};
    for (const auto& c : cases) EXPECT_NEAR(clampAutoScale(c.in), c.out, 1e-12) << c.in;
}

TEST(UiSizeSettingsClamps, FixedScale) {
    const ScaleCase cases[] = {{kNaN, 1.0}, {2.5, 2.0}, {0.001, 0.75}, {1.5, 1.5}, {2.006, 2.0}, {1.995, 2.0}};
    for (const auto& c : cases) EXPECT_NEAR(clampFixedScale(c.in), c.out, 1e-12) << c.in;
}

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
