// The editor view's size through its VST 3 interfaces, with a test plug frame and a
// display whose monitors the test sets: what it asks the host for when attached, how
// it follows the host's and the user's sizes, and what the registry and
// "ui-size.txt" then hold.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/editor/EditorTestPlatform.h"
#include "tests/editor/UiSizeExpect.h"
#include "editor/UiSizeFile.h"
#include "editor/UiSizeRegistry.h"
#include "editor/VxEditorView.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "tests/support/TempUserProfile.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using Answer = test::TestPlugFrame::Answer;

// The fields are the mode, the scale and the logical width and height. In auto mode the stored
// scale is the one last applied, so an attach that ends at 1.6 leaves {auto, 1.6, 1180, 660}; in
// fixed mode it is the chosen scale.
constexpr UiSizeSettings kAuto{kUiModeAuto, 1.0, 1180, 660};

struct Size {
    int32 width, height;
    bool operator==(const Size&) const = default;
};
// Uses the differences of the edges, so a rectangle that starts at 10,20 compares equal to one of
// the same extent at 0,0.
Size sizeOf(const ViewRect& r) { return {r.getWidth(), r.getHeight()}; }

// A controller with a registry entry, a parent window, a frame and a fake display.
class EditorSizing : public ::testing::Test {
protected:
    void SetUp() override { UiSizeRegistry::instance().registerController(&controller); }
    // The view goes while its controller is still registered, because the registry knows the open
    // view by the controller's address.
    void TearDown() override {
        view = nullptr;
        UiSizeRegistry::instance().unregisterController(&controller);
    }
    // The view as the controller makes it, with settings stored for it first.
    VxEditorView& make(const UiSizeSettings& settings) {
        // The settings must be in the registry before the view is created, since a new view starts
        // from them. The assignment releases the previous view only after the new one exists, so a
        // loop over this helper briefly has two views of one controller.
        UiSizeRegistry::instance().storeSettings(&controller, settings);
        view = owned(static_cast<VxEditorView*>(
            createVxEditorView(&controller, &title, {}, platform.platform())));
        return *view;
    }
    // The frame is set first because attached() asks it for the size; without a frame no request
    // is made. A failing ASSERT ends this helper but not the test that called it.
    void attach() {
        ASSERT_EQ(view->setFrame(frame), kResultTrue);
        ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    }
    Size viewSize() {
        ViewRect r;
        EXPECT_EQ(view->getSize(&r), kResultTrue);
        return sizeOf(r);
    }
    std::vector<Size> requests() const {
        std::vector<Size> out;
        for (const ViewRect& r : frame->requests) out.push_back(sizeOf(r));
        return out;
    }
    UiSizeSettings stored() { return UiSizeRegistry::instance().settingsFor(&controller); }

    // Never dereferenced: the fake display ignores the window it is given and the browser factory
    // just records it, so an arbitrary number will do.
    static inline void* const kParent = reinterpret_cast<void*>(uintptr_t(0x4200001));
    kvxtest::TempUserProfile profile;
    Vst::EditController controller;
    std::string title = "KorvaneVX";
    // The view is given the addresses of the title and of the display in here. Members are
    // destroyed in reverse order, so both must stay declared before the view.
    test::TestEditorPlatform platform;
    IPtr<test::TestPlugFrame> frame = owned(new test::TestPlugFrame);
    IPtr<VxEditorView> view;
};

struct AttachCase {
    const char* what;
    UiSizeSettings settings;
    std::optional<float> hostScale;  // set before the attach
    unsigned parentDpi;
    int32_t workWidth, workHeight;
    Answer answer;
    // Window sizes in the order asked; an empty list means that the host must not be asked at all.
    std::vector<Size> requested;
    double scale;     // applied afterwards
    Size logical;
    Size window;
    // Holds the wanted size, not the fitted one: the first row shows 1125x600 but still stores
    // 1180x660.
    UiSizeSettings registry;
};

// Auto sizes leave 120 pixels of the work area free in each direction, so 1920x1080 offers
// 1800x960. The smallest logical size is 1040x600, which at 192 / 96 = 2.0 would need 2080x1200;
// the scale drops to 960 / 600 = 1.6, and 1180x660 at 1.6 is cut from 1888x1056 to 1800x960. In
// 800x600 the fit would be 680 / 1040, about 0.65, but the scale stops at 0.75, and the minimum
// width then gives 1040 * 0.75 = 780 pixels, more than the 680 free.
TEST_F(EditorSizing, AttachingAsksTheHostForTheSizeOfTheMonitorAndTheRegistryFollows) {
    const AttachCase cases[] = {
        {"2x DPI on 1920x1080: fitted down to 1.6", kAuto, {}, 192, 1920, 1080, Answer::AcceptWithOnSize,
         {{1800, 960}}, 1.6, {1125, 600}, {1800, 960}, {kUiModeAuto, 1.6, 1180, 660}},
        {"the host accepts without onSize: the view sizes itself", kAuto, {}, 192, 1920, 1080,
         Answer::AcceptSilently, {{1800, 960}}, 1.6, {1125, 600}, {1800, 960}, {kUiModeAuto, 1.6, 1180, 660}},
        {"1.5x DPI fits at 1.5", kAuto, {}, 144, 1920, 1080, Answer::AcceptWithOnSize, {{1770, 960}}, 1.5,
         {1180, 640}, {1770, 960}, {kUiModeAuto, 1.5, 1180, 660}},
        {"fixed 2.0 is kept, larger than the work area", {kUiModeFixed, 2.0, 1180, 660}, {}, 96, 1920, 1080,
         Answer::AcceptWithOnSize, {{2080, 1200}}, 2.0, {1040, 600}, {2080, 1200}, {kUiModeFixed, 2.0, 1180, 660}},
        {"small work area: the fit scale is raised to 0.75", kAuto, {}, 96, 800, 600, Answer::AcceptWithOnSize,
         {{780, 480}}, 0.75, {1040, 640}, {780, 480}, {kUiModeAuto, 0.75, 1180, 660}},
        {"no work area, 3.5x DPI", kAuto, {}, 336, 0, 0, Answer::AcceptWithOnSize, {{3840, 2310}}, 3.5,
         {1097, 660}, {3840, 2310}, {kUiModeAuto, 3.5, 1180, 660}},
        {"4K work area, 3.5x DPI: reduced to 3.4", kAuto, {}, 336, 3840, 2160, Answer::AcceptWithOnSize,
         {{3720, 2040}}, 3.4, {1094, 600}, {3720, 2040}, {kUiModeAuto, 3.4, 1180, 660}},
        {"the host's scale wins over the window's DPI", kAuto, 1.5f, 192, 1920, 1080, Answer::AcceptWithOnSize,
         {{1770, 960}}, 1.5, {1180, 640}, {1770, 960}, {kUiModeAuto, 1.5, 1180, 660}},
        {"unchanged size: nothing is asked", kAuto, {}, 0, 0, 0, Answer::AcceptWithOnSize, {}, 1.0, {1180, 660},
         {1180, 660}, kAuto},
        {"the host refuses: the first size stays", kAuto, {}, 192, 1920, 1080, Answer::Refuse, {{1800, 960}}, 1.0,
         {1180, 660}, {1180, 660}, kAuto},
    };
    for (const AttachCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new frame per case starts with an empty request list, which the check before the
        // attach relies on.
        frame = owned(new test::TestPlugFrame);
        frame->answer = c.answer;
        platform.display.dpi = c.parentDpi;
        platform.display.workWidth = c.workWidth;
        platform.display.workHeight = c.workHeight;
        make(c.settings);
        if (c.hostScale) {
            EXPECT_EQ(view->setContentScaleFactor(*c.hostScale), kResultOk);
        }
        EXPECT_TRUE(frame->requests.empty());  // nothing before the attach
        attach();
        EXPECT_EQ(requests(), c.requested);
        EXPECT_DOUBLE_EQ(view->getCurrentScale(), c.scale);
        const UiSizeInfo info = view->sizeInfo();
        EXPECT_EQ((Size{info.width, info.height}), c.logical);
        EXPECT_EQ(viewSize(), c.window);
        expectSettings(stored(), c.registry);
        EXPECT_EQ(UiSizeRegistry::instance().openViewFor(&controller), view.get());
        view->removed();
    }
}

TEST_F(EditorSizing, BeforeTheAttachTheSizeIsThatOfTheMonitorUnderTheCursor) {
    // DPI, then work area: 144 / 96 gives 1.5, and 660 * 1.5 = 990 is cut to the 960 that 1080
    // leaves free.
    platform.display.cursor = {144, 1920, 1080};
    make(kAuto);
    EXPECT_EQ(viewSize(), (Size{1770, 960}));
    EXPECT_DOUBLE_EQ(view->getCurrentScale(), 1.5);
    make({kUiModeFixed, 9.0, 99999, -5});  // sanitised on the way in
    // Each value is clamped on its own: the fixed scale to 2.0, the width to its maximum of 3840
    // and the height to its minimum of 600.
    expectSettings(view->getSizeSettings(), {kUiModeFixed, 2.0, 3840, 600});
}

TEST_F(EditorSizing, AHostSizeDuringTheRequestIsFollowedButTheWishIsKept) {
    platform.display = {};
    platform.display.dpi = 192;
    platform.display.workWidth = 1920;
    platform.display.workHeight = 1080;
    // The frame passes this size to onSize inside the request, in place of the 1800x960 that was
    // asked for.
    frame->hostSize = ViewRect(0, 0, 1700, 900);
    make(kAuto);
    attach();
    EXPECT_EQ(requests(), (std::vector<Size>{{1800, 960}}));  // onSize was not called a second time
    EXPECT_EQ(viewSize(), (Size{1700, 900}));
    EXPECT_DOUBLE_EQ(view->getCurrentScale(), 1.6);
    const UiSizeInfo info = view->sizeInfo();
    // 1700 / 1.6 = 1062.5 rounds to 1063; 900 / 1.6 = 562.5 is below the minimum height and is
    // raised to 600.
    EXPECT_EQ((Size{info.width, info.height}), (Size{1063, 600}));
    expectSettings(view->getSizeSettings(), {kUiModeAuto, 1.0, 1180, 660});
}

TEST_F(EditorSizing, AUserDragBecomesTheStoredSize) {
    // With no onSize from the frame, the call below is the sole size that comes from the host, and
    // so it counts as the user's.
    frame->answer = Answer::AcceptSilently;
    make({kUiModeFixed, 1.25, 1180, 660});
    attach();
    ViewRect dragged(0, 0, 1500, 900);
    EXPECT_EQ(view->onSize(&dragged), kResultTrue);
    // The pixels are divided by the applied scale: 1500 / 1.25 = 1200 and 900 / 1.25 = 720. The
    // null rectangle after it is refused and must leave these values alone.
    expectSettings(stored(), {kUiModeFixed, 1.25, 1200, 720});
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
    expectSettings(stored(), {kUiModeFixed, 1.25, 1200, 720});
}

TEST_F(EditorSizing, ASizeAskedForDuringARequestIsAppliedOnceAfterIt) {
    platform.display.workWidth = 1920;
    platform.display.workHeight = 1080;
    make(kAuto);
    attach();
    frame->requests.clear();
    bool inner = false;
    // Runs while the host is still answering the outer call. The inner call returns true although
    // its size is not applied yet; it is kept and asked for once the first request is over.
    frame->duringRequest = [&] { inner = view->setLogicalSize(1300, 700); };
    EXPECT_TRUE(view->useFixedScale(1.25));
    EXPECT_TRUE(inner);
    // 1180x660 at 1.25 comes first, then 1300x700 at the same scale, so the second request builds
    // on the scale that the first one set.
    EXPECT_EQ(requests(), (std::vector<Size>{{1475, 825}, {1625, 875}}));
    expectSettings(stored(), {kUiModeFixed, 1.25, 1300, 700});

    // A request made meanwhile that asks for what is applied anyway: no second one.
    frame->requests.clear();
    frame->duringRequest = [&] { view->useFixedScale(1.5); };
    EXPECT_TRUE(view->useFixedScale(1.5));
    // 1300x700 at 1.5 would be 1950x1050 and is cut to the free 1800x960. The inner call leads to
    // the same size, so it is dropped.
    EXPECT_EQ(requests(), (std::vector<Size>{{1800, 960}}));
}

TEST_F(EditorSizing, ThePageShrinksBeforeItsWindowAndGrowsAfterIt) {
    platform.display.workWidth = 3840;
    platform.display.workHeight = 2160;
    make({kUiModeFixed, 2.0, 1180, 660});
    attach();
    platform.browsers.made.at(0).ready();
    kvxtest::TestWebview& page = *platform.browsers.made[0].webview;
    // Where the browser sizes its own window (Linux), it is told.
    EXPECT_EQ(page.sizes.back().width, 2360);
    EXPECT_EQ(page.sizes.back().hint, webhost::Webview::kSizeFixed);
    EXPECT_TRUE(view->useFixedScale(1.5));
    EXPECT_EQ(page.sizes.back().width, 1770);
    EXPECT_EQ(page.sizes.back().height, 990);
    EXPECT_EQ(page.sizes.back().hint, webhost::Webview::kSizeNow);

    // Where the view sizes the browser's window (Windows): the scales the page had
    // when its window changed.
    platform.display.ownsChildWindow = true;
    // The fake display calls onResize from within the window change, so each entry is the page
    // scale at that very moment and shows which of the two steps came first.
    std::vector<double> scaleAtResize;
    platform.display.onResize = [&] { scaleAtResize.push_back(page.scales.back()); };
    const size_t sizesBefore = page.sizes.size();
    EXPECT_TRUE(view->useFixedScale(1.0));  // shrinks: the page first
    EXPECT_TRUE(view->useFixedScale(2.0));  // grows: the window first
    // Going from 1.5 to 1.0, the page already has 1.0 when the window shrinks; going from 1.0 to
    // 2.0, it still has 1.0 when the window grows. The reverse order would give 1.5 and 2.0.
    EXPECT_EQ(scaleAtResize, (std::vector<double>{1.0, 1.0}));
    EXPECT_DOUBLE_EQ(page.scales.back(), 2.0);
    // Once the display has resized the child window, the browser must not be told a size as well.
    EXPECT_EQ(page.sizes.size(), sizesBefore);
}

struct ConstraintCase {
    double scale;
    Size in, out;
};

// The lower limit grows with the scale, 1040x600 becoming 2080x1200 at 2.0, while the upper limit
// stays at 3840x2400 window pixels. Only the right and bottom edges may move, hence the rectangle
// away from the origin.
TEST_F(EditorSizing, TheHostsSizesAreHeldWithinTheLimitsAtTheAppliedScale) {
    const ConstraintCase cases[] = {
        {1.0, {100, 100}, {1040, 600}}, {1.0, {10000, 10000}, {3840, 2400}}, {1.0, {1500, 900}, {1500, 900}},
        {2.0, {100, 100}, {2080, 1200}}, {2.0, {9000, 9000}, {3840, 2400}},
    };
    for (const ConstraintCase& c : cases) {
        make({kUiModeFixed, c.scale, 1180, 660});
        ViewRect r(10, 20, 10 + c.in.width, 20 + c.in.height);
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
        EXPECT_EQ(sizeOf(r), c.out) << c.scale << " " << c.in.width;
        EXPECT_EQ(r.left, 10);
        EXPECT_EQ(r.top, 20);
    }
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kInvalidArgument);
}

TEST_F(EditorSizing, TheHostScaleInFixedModeWaitsForTheReturnToAuto) {
    platform.display.dpi = 192;
    platform.display.workWidth = 1920;
    platform.display.workHeight = 1080;
    make({kUiModeFixed, 1.0, 1180, 660});
    attach();
    frame->requests.clear();
    // Zero and negative factors are refused and must not count as a scale set by the host, or the
    // window's DPI would be ignored from then on.
    EXPECT_EQ(view->setContentScaleFactor(0.f), kResultFalse);
    EXPECT_EQ(view->setContentScaleFactor(-1.f), kResultFalse);
    EXPECT_FALSE(view->isHostScaleSet());
    EXPECT_EQ(view->setContentScaleFactor(1.5f), kResultOk);
    EXPECT_TRUE(view->isHostScaleSet());
    EXPECT_DOUBLE_EQ(view->getAutoScale(), 1.5);
    // The factor is remembered for auto mode, but the fixed 1.0 stays in force, so the host is
    // asked for nothing.
    EXPECT_TRUE(frame->requests.empty());
    EXPECT_TRUE(view->useAutoScale());
    EXPECT_EQ(requests(), (std::vector<Size>{{1770, 960}}));
    // A later attach no longer reads the window's DPI.
    view->removed();
    attach();
    // The parent's 192 DPI would have led to another auto scale, so 1.5 shows that the host's
    // factor outlives the removal.
    EXPECT_DOUBLE_EQ(view->getAutoScale(), 1.5);
    // In auto mode the host's scale applies at once.
    EXPECT_EQ(view->setContentScaleFactor(1.0f), kResultOk);
    EXPECT_EQ(viewSize(), (Size{1180, 660}));
}

TEST_F(EditorSizing, ARefusedPageRequestRestoresTheStoredSize) {
    make(kAuto);
    attach();
    // Set after the attach, so that the view has an accepted size and settings to fall back to.
    frame->answer = Answer::Refuse;
    EXPECT_FALSE(view->useFixedScale(1.5));
    EXPECT_FALSE(view->setLogicalSize(2000, 1000));
    expectSettings(view->getSizeSettings(), kAuto);
    EXPECT_EQ(viewSize(), (Size{1180, 660}));
    expectSettings(stored(), kAuto);
}

TEST_F(EditorSizing, WithoutAFrameSizesTakeEffectAtOnce) {
    make(kAuto);
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(view->useFixedScale(1.5));
    // The display has no work area here, so 660 * 1.5 = 990 is not cut.
    EXPECT_EQ(viewSize(), (Size{1770, 990}));
    EXPECT_DOUBLE_EQ(view->getCurrentScale(), 1.5);
    expectSettings(stored(), {kUiModeFixed, 1.5, 1180, 660});
}

TEST_F(EditorSizing, RemovingTheEditorWritesTheFileEveryTimeWithTheAppliedScale) {
    platform.display.dpi = 120;
    make(kAuto);
    attach();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(UiSizeRegistry::instance().openViewFor(&controller), nullptr);
    // 120 / 96 = 1.25 is written although the view was made with a stored scale of 1.0.
    expectSettings(readUiSizeFile(), {kUiModeAuto, 1.25, 1180, 660});
    // With the file deleted, the second read can succeed only if the second removal wrote it anew.
    std::filesystem::remove(uiSizeFilePath());
    attach();
    view->removed();  // nothing changed: written all the same
    expectSettings(readUiSizeFile(), {kUiModeAuto, 1.25, 1180, 660});
}

}  // namespace
}  // namespace KorvaneVX
