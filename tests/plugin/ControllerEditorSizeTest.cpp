// The controller holds an editor-size entry from initialize to terminate.

#include <gtest/gtest.h>

#include "editor/UiSizeFile.h"
#include "editor/UiSizeRegistry.h"
#include "tests/plugin/ControllerTestSupport.h"
#include "tests/support/TempUserProfile.h"

namespace KorvaneVX {
namespace {

TEST(ControllerEditorSize, RegisteredFromInitializeUntilTerminate) {
    kvxtest::TempUserProfile profile;
    // The two sizes differ in every field, so a comparison shows clearly which of them the
    // registry answered with.
    const UiSizeSettings fromFile{kUiModeFixed, 1.5, 1400, 800};
    const UiSizeSettings stored{kUiModeAuto, 1.25, 1500, 900};
    writeUiSizeFile(fromFile);
    UiSizeRegistry& registry = UiSizeRegistry::instance();

    test::ControllerHost h(false);
    // The registry is keyed by the controller's address, which stays the same before, during and
    // after its registration.
    const Steinberg::Vst::EditController* key = h.controller;
    registry.storeSettings(key, stored);  // not registered yet: dropped
    EXPECT_EQ(registry.settingsFor(key), fromFile);

    h.start();
    EXPECT_EQ(registry.settingsFor(key), fromFile);
    registry.storeSettings(key, stored);
    EXPECT_EQ(registry.settingsFor(key), stored);

    h.stop();
    // The entry went with terminate and took the stored size along, so the answer falls back to
    // the file's size.
    EXPECT_EQ(registry.settingsFor(key), fromFile);
}

}  // namespace
}  // namespace KorvaneVX
