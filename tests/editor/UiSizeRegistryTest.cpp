// The editor-size registry: one entry per controller with the size from the file,
// what is stored and dropped, the open view, and many controllers on many threads.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "editor/UiSizeFile.h"
#include "editor/UiSizeRegistry.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/editor/UiSizeExpect.h"
#include "tests/support/TempUserProfile.h"

namespace KorvaneVX {
namespace {

using kvxtest::TempUserProfile;
using Steinberg::Vst::EditController;

// A view that is only ever compared by address here.
struct StubView final : UiSizeView {
    void refreshWorkArea() override {}
    UiSizeInfo sizeInfo() override { return {}; }
    bool useAutoScale() override { return false; }
    bool useFixedScale(double) override { return false; }
    bool setLogicalSize(int32_t, int32_t) override { return false; }
};

const UiSizeSettings kFileSize{kUiModeFixed, 1.5, 1400, 800};
const UiSizeSettings kOtherFileSize{kUiModeAuto, 1.25, 1300, 700};

class UiSizeRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { writeUiSizeFile(kFileSize); }
    void TearDown() override {
        for (const EditController& c : controllers) registry.unregisterController(&c);
    }

    TempUserProfile profile;
    UiSizeRegistry& registry = UiSizeRegistry::instance();
    std::array<EditController, 2> controllers;
    const EditController* const a = &controllers[0];
    const EditController* const b = &controllers[1];
};

TEST_F(UiSizeRegistryTest, EntryStartsWithTheFileAndOutlivesFileChangesUntilUnregistered) {
    registry.registerController(a);
    writeUiSizeFile(kOtherFileSize);
    expectSettings(registry.settingsFor(a), kFileSize);

    // A second registration keeps the entry and what was stored in it.
    registry.storeSettings(a, {kUiModeAuto, 2.0, 2000, 1000});
    registry.registerController(a);
    expectSettings(registry.settingsFor(a), {kUiModeAuto, 2.0, 2000, 1000});

    registry.unregisterController(a);
    expectSettings(registry.settingsFor(a), kOtherFileSize);  // the file again
    registry.unregisterController(a);                         // nothing left to remove
}

TEST_F(UiSizeRegistryTest, StoredSettingsAreSanitisedAndKeptPerController) {
    registry.registerController(a);
    registry.registerController(b);
    registry.storeSettings(a, {5, 3.0, 100, 9999});
    registry.storeSettings(b, {kUiModeFixed, 3.0, 1180, 660});
    expectSettings(registry.settingsFor(a), {kUiModeAuto, 3.0, 1040, 2400});
    expectSettings(registry.settingsFor(b), {kUiModeFixed, 2.0, 1180, 660});
}

TEST_F(UiSizeRegistryTest, WithoutAnEntryStoresAreDroppedAndNoEntryIsMade) {
    registry.storeSettings(a, {kUiModeAuto, 2.0, 2000, 1000});
    expectSettings(registry.settingsFor(a), kFileSize);
    StubView view;
    registry.setOpenView(a, &view);  // settingsFor made no entry, so neither does this
    EXPECT_EQ(registry.openViewFor(a), nullptr);

    // With no per-user folder the fallback is the defaults.
    TempUserProfile unset(TempUserProfile::Kind::Unset);
    expectSettings(registry.settingsFor(a), UiSizeSettings{});
    registry.registerController(a);
    expectSettings(registry.settingsFor(a), UiSizeSettings{});
}

TEST_F(UiSizeRegistryTest, OpenViewIsRecordedAndClearedOnlyByItsOwnView) {
    StubView first, second;
    registry.registerController(a);
    registry.registerController(b);
    EXPECT_EQ(registry.openViewFor(a), nullptr);

    registry.setOpenView(a, &first);
    EXPECT_EQ(registry.openViewFor(a), &first);
    EXPECT_EQ(registry.openViewFor(b), nullptr);

    // A newer view replaces it; the old one's late clear leaves the newer in place.
    registry.setOpenView(a, &second);
    registry.clearOpenView(a, &first);
    EXPECT_EQ(registry.openViewFor(a), &second);
    registry.clearOpenView(a, &second);
    EXPECT_EQ(registry.openViewFor(a), nullptr);

    // The size survives the view; unregistering forgets both.
    registry.setOpenView(a, &first);
    registry.storeSettings(a, {kUiModeFixed, 1.25, 1500, 900});
    registry.unregisterController(a);
    registry.registerController(a);
    EXPECT_EQ(registry.openViewFor(a), nullptr);
    expectSettings(registry.settingsFor(a), kFileSize);
}

// Controllers on several threads, each with its own entry, and all of them on one
// shared entry: every operation stays whole (ThreadSanitizer checks the locking).
TEST_F(UiSizeRegistryTest, ManyControllersOnManyThreads) {
    constexpr int kThreads = 6;
    constexpr int kRounds = 200;
    std::vector<EditController> own(kThreads);
    std::vector<StubView> views(kThreads);
    registry.registerController(a);  // shared by every thread
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const EditController* mine = &own[t];
            for (int round = 0; round < kRounds; ++round) {
                registry.registerController(mine);  // reads the file as well
                const UiSizeSettings wish{kUiModeFixed, 1.0, 1100 + t, 700 + round};
                registry.storeSettings(mine, wish);
                if (registry.settingsFor(mine) != wish) ++wrong;
                registry.setOpenView(mine, &views[t]);
                if (registry.openViewFor(mine) != &views[t]) ++wrong;

                registry.storeSettings(a, {kUiModeFixed, 1.0, 1100 + t, 700});
                const UiSizeSettings shared = registry.settingsFor(a);
                if (shared.width < 1100 || shared.width >= 1100 + kThreads || shared.height != 700) ++wrong;
                registry.setOpenView(a, &views[t]);
                registry.clearOpenView(a, &views[t]);

                registry.clearOpenView(mine, &views[t]);
                if (registry.openViewFor(mine) != nullptr) ++wrong;
                registry.unregisterController(mine);
                if (registry.openViewFor(mine) != nullptr) ++wrong;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    const UiSizeView* left = registry.openViewFor(a);
    EXPECT_TRUE(left == nullptr || (left >= &views.front() && left <= &views.back()));
}

}  // namespace
}  // namespace KorvaneVX
