// The controller holds an editor-size entry from initialize to terminate.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "editor/UiSizeFile.h"
#include "editor/UiSizeRegistry.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/support/FinishesWithin.h"
#include "tests/support/TempUserProfile.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace KorvaneVX {
namespace {

TEST(ControllerEditorSize, RegisteredFromInitializeUntilTerminate) {
    kvxtest::TempUserProfile profile;
    const UiSizeSettings fromFile{kUiModeFixed, 1.5, 1400, 800};
    const UiSizeSettings stored{kUiModeAuto, 1.25, 1500, 900};
    writeUiSizeFile(fromFile);
    UiSizeRegistry& registry = UiSizeRegistry::instance();

    test::ControllerHost h(false);
    const Steinberg::Vst::EditController* key = h.controller;
    registry.storeSettings(key, stored);  // not registered yet: dropped
    EXPECT_EQ(registry.settingsFor(key), fromFile);

    h.start();
    EXPECT_EQ(registry.settingsFor(key), fromFile);
    registry.storeSettings(key, stored);
    EXPECT_EQ(registry.settingsFor(key), stored);

    h.stop();
    EXPECT_EQ(registry.settingsFor(key), fromFile);
}

#if !defined(_WIN32)
// A host loads the plug-in whatever the per-user folder holds: FIFOs named as its
// files are not waited on (the update files count only for the process's first
// controller, so this shows them when this test runs first).
TEST(ControllerEditorSize, InitializeReturnsWithFifosForThePerUserFiles) {
    kvxtest::TempUserProfile profile;
    std::filesystem::create_directories(profile.userDataFolder());
    for (const char* name : {"ui-size.txt", "update-settings.txt", "update-cache.txt"})
        ASSERT_EQ(mkfifo((profile.userDataFolder() / name).c_str(), 0600), 0) << name;
    test::ControllerHost h(false);
    kvxtest::finishesWithin(std::chrono::seconds(10), "the controller's initialize", [&] { h.start(); });
    EXPECT_EQ(UiSizeRegistry::instance().settingsFor(h.controller), UiSizeSettings{});
    h.stop();
    EXPECT_TRUE(std::filesystem::is_fifo(profile.userDataFolder() / "ui-size.txt"));
}
#endif

}  // namespace
}  // namespace KorvaneVX
