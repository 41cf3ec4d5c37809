// The editor view as the host meets it: made by the controller with its page groups,
// attached, focused, removed, attached again and destroyed, and what the processor
// hears of it; the host's run loop offered only through the view's plug frame.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "editor/UiSizeRegistry.h"
#include "editor/VxEditorView.h"
#include "plugin/parameters/ParamIds.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "tests/editor/EditorTestPlatform.h"
#include "tests/plugin/controller/ControllerProcessorFixture.h"
#include "tests/support/TempUserProfile.h"
#include "webview/BridgeScripts.h"
#include "webview/WebviewControllerBindings.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using Sent = std::vector<std::pair<std::string, int64>>;

const Sent kOpened{{"KorvaneVX.EditorOpen", 1}};
const Sent kClosed{{"KorvaneVX.EditorOpen", 0}};

class EditorLifecycle : public test::ControllerAndProcessor {
protected:
    void SetUp() override {
        ControllerAndProcessor::SetUp();
        h.controller->setEditorPlatform(platform.platform());
        sent().clearMessages();
    }
    IPtr<IPlugView> createEditor() { return owned(h.edit->createView("editor")); }
    test::BrowserMaker& browsers() { return platform.browsers; }

    static inline void* const kParent = reinterpret_cast<void*>(uintptr_t(0x1c00007));
    kvxtest::TempUserProfile profile;
    test::TestEditorPlatform platform;
    IPtr<test::TestPlugFrame> frame = owned(new test::TestPlugFrame);
};

TEST_F(EditorLifecycle, TheProcessorHearsOfEachEditorAtItsCreationAndItsDestruction) {
    EXPECT_EQ(h.edit->createView("Editor"), nullptr);
    EXPECT_EQ(h.edit->createView(nullptr), nullptr);
    EXPECT_TRUE(sentMessages().empty());

    IPtr<IPlugView> first = createEditor();
    ASSERT_TRUE(first);
    EXPECT_EQ(sentMessages(), kOpened);  // before any window exists
    IPtr<IPlugView> second = createEditor();
    EXPECT_NE(first, second);
    EXPECT_EQ(sentMessages(), (Sent{{"KorvaneVX.EditorOpen", 1}, {"KorvaneVX.EditorOpen", 1}}));

    sent().clearMessages();
    ASSERT_EQ(first->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(first->removed(), kResultOk);
    EXPECT_TRUE(sentMessages().empty());  // removal alone says nothing
    first = nullptr;
    EXPECT_EQ(sentMessages(), kClosed);
    h.controller->setMonitorMode(2);
    sent().clearMessages();
    second = nullptr;
    EXPECT_EQ(sentMessages(), (Sent{{"KorvaneVX.Monitor", 0}, {"KorvaneVX.EditorOpen", 0}}));
}

TEST_F(EditorLifecycle, AnAttachedEditorBindsEveryGroupInOrderThenTitlesSizesAndLoadsThePage) {
    IPtr<IPlugView> view = createEditor();
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("anything"), kResultTrue);
    EXPECT_EQ(view->canResize(), kResultTrue);
    EXPECT_EQ(view->setFrame(frame), kResultTrue);
    EXPECT_EQ(view->setFrame(frame), kResultTrue);
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);

    ASSERT_EQ(browsers().made.size(), 1u);
    test::BrowserMaker::Made& made = browsers().made[0];
    EXPECT_EQ(made.parent, kParent);
    EXPECT_EQ(made.hostServices, static_cast<FUnknown*>(static_cast<IPlugFrame*>(frame.get())));
    EXPECT_TRUE(made.webview->initScripts.empty());  // nothing before the browser is ready
    made.ready();

    const webhost::BindingsList groups = h.controller->editorBindings();
    ASSERT_FALSE(groups.empty());
    EXPECT_EQ(groups.front(), h.controller->getWebviewControllerBindings());
    kvxtest::TestWebview expected;
    for (webhost::Bindings* group : groups) group->Bind(&expected);
    made.ready();  // back to this page: the groups point their notifications at it
    EXPECT_EQ(made.webview->initScripts.size(), 2 * expected.initScripts.size());
    EXPECT_TRUE(std::equal(expected.initScripts.begin(), expected.initScripts.end(), made.webview->initScripts.begin()));
    EXPECT_EQ(made.webview->titles.back(), "KorvaneVX");
    ViewRect r;
    view->getSize(&r);
    ASSERT_FALSE(made.webview->sizes.empty());
    EXPECT_EQ(made.webview->sizes.back().width, r.getWidth());
    EXPECT_EQ(made.webview->sizes.back().height, r.getHeight());
    EXPECT_EQ(made.webview->sizes.back().hint, webhost::Webview::kSizeFixed);
    EXPECT_EQ(made.webview->navigations.back(), made.webview->contentRoot + "/index.html");

    // The page works: a parameter set from it reaches the controller, and its
    // changes come back to the page.
    EXPECT_EQ(made.webview->call("subscribeParameter", {kThreshold}), webhost::Json(true));
    EXPECT_EQ(made.webview->call("setParamNormalized", {kThreshold, 0.25}), webhost::Json(true));
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kThreshold), 0.25);
    EXPECT_EQ(made.webview->notifications().size(), 1u);

    // A second attach without a removal makes no second browser.
    view->attached(kParent, kPlatformTypeX11EmbedWindowID);
    EXPECT_EQ(browsers().made.size(), 1u);

    // Focus shows and hides it.
    EXPECT_EQ(view->onFocus(false), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);
    EXPECT_EQ(made.webview->visibility, (std::vector<bool>{false, true}));

    // Destroyed with its browser: a change of the subscribed parameter must not
    // reach the browser that is gone (the sanitizer runs would catch it).
    view->removed();
    view = nullptr;
    EXPECT_EQ(h.edit->setParamNormalized(kThreshold, 0.5), kResultOk);
}

TEST_F(EditorLifecycle, AnEditorRemovedAndAttachedAgainShowsThePageAgain) {
    IPtr<IPlugView> view = createEditor();
    view->setFrame(frame);
    view->attached(kParent, kPlatformTypeX11EmbedWindowID);
    browsers().made.at(0).ready();
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(browsers().made[0].webview->terminations, 1);

    // The first browser's window is gone with the removal: a new browser is made.
    void* const otherParent = reinterpret_cast<void*>(uintptr_t(0x1c00099));
    ASSERT_EQ(view->attached(otherParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(browsers().made.size(), 2u);
    EXPECT_EQ(browsers().made[1].parent, otherParent);
    browsers().made[1].ready();
    kvxtest::TestWebview& page = *browsers().made[1].webview;
    EXPECT_EQ(page.navigations, (std::vector<std::string>{page.contentRoot + "/index.html"}));
    EXPECT_EQ(page.call("getParamNormalized", {kThreshold}).has_value(), true);
}

// The parameter proxy must never point at a browser that is gone: a subscribed
// parameter that changes (automation, a preset, restored state) after a browser
// died and before the next page is ready would reach freed memory. Each way a
// browser dies: a re-attach that makes a new one, a re-attach whose new one cannot
// be made, the view's destruction.
TEST_F(EditorLifecycle, ASubscribedChangeWhileNoPageIsReadyReachesNoBrowserThatIsGone) {
    enum class Then { NewBrowser, FailedBrowser, Destroyed };
    for (const Then then : {Then::NewBrowser, Then::FailedBrowser, Then::Destroyed}) {
        SCOPED_TRACE(static_cast<int>(then));
        browsers().made.clear();
        browsers().fail = false;
        IPtr<IPlugView> view = createEditor();
        view->setFrame(frame);
        ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
        browsers().made.at(0).ready();
        ASSERT_EQ(browsers().made[0].webview->call("subscribeParameter", {kThreshold}), webhost::Json(true));
        ASSERT_EQ(view->removed(), kResultOk);

        if (then == Then::Destroyed) {
            view = nullptr;
        } else {
            browsers().fail = then == Then::FailedBrowser;
            ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
            ASSERT_EQ(browsers().made.size(), then == Then::NewBrowser ? 2u : 1u);
        }
        // As automation would, before any new page is ready.
        EXPECT_EQ(h.edit->setParamNormalized(kThreshold, 0.5), kResultOk);
        EXPECT_EQ(h.edit->setParamNormalized(kThreshold, 0.25), kResultOk);

        if (then == Then::NewBrowser) {
            // The new page, once ready, hears of the next change and only that.
            kvxtest::TestWebview& page = *browsers().made[1].webview;
            browsers().made[1].ready();
            EXPECT_TRUE(page.notifications().empty());
            EXPECT_EQ(h.edit->setParamNormalized(kThreshold, 0.75), kResultOk);
            ASSERT_EQ(page.notifications().size(), 1u);
            EXPECT_DOUBLE_EQ(page.notifications()[0]["normalized"].get<double>(), 0.75);
            view->removed();
        }
        view = nullptr;
        h.edit->setParamNormalized(kThreshold, 0.5);
    }
}

// A host may close the editor from inside a call that the page (or the host itself)
// set off: an edit or a latency restart told to its component handler, a resize asked
// of its plug frame. The view and its browser are gone when that call returns, and
// nothing may touch either afterwards (the sanitizer runs catch what would); the
// controller carries on and the next editor works.
TEST_F(EditorLifecycle, AHostThatClosesTheEditorInsideACallLeavesNothingTouchingIt) {
    using Kind = kvxtest::RecordingComponentHandler::Kind;
    using Answer = test::TestPlugFrame::Answer;
    struct Case {
        const char* method;  // the page's function; null: the host sets its content scale
        webhost::Json params;
        std::optional<Kind> closesIn;  // the handler's call; none: the frame's resizeView
        Answer answer = Answer::AcceptSilently;
    };
    const Case cases[] = {
        {"beginEdit", {kThreshold}, Kind::BeginEdit},
        {"performEdit", {kThreshold, 0.5}, Kind::PerformEdit},
        {"endEdit", {kThreshold}, Kind::EndEdit},
        {"setParamNormalized", {kLookahead, 0.7}, Kind::RestartComponent},  // no run loop: at once, or after the debounce
        {"setUiScale", {1.5}, std::nullopt, Answer::AcceptSilently},
        {"setUiScale", {2.0}, std::nullopt, Answer::Refuse},
        {"setWindowSize", {1300, 800}, std::nullopt, Answer::AcceptSilently},
        {"setWindowSize", {1300, 800}, std::nullopt, Answer::Refuse},
        {nullptr, {}, std::nullopt, Answer::AcceptSilently},
        {nullptr, {}, std::nullopt, Answer::Refuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method ? c.method : "host scale") + " " + c.params.dump());
        browsers().made.clear();
        frame->requests.clear();
        frame->answer = Answer::AcceptWithOnSize;
        h.handler->clear();
        UiSizeRegistry::instance().storeSettings(h.controller, UiSizeSettings{kUiModeAuto, 1.0, 1180, 660});
        IPtr<IPlugView> view = createEditor();
        view->setFrame(frame);
        ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(browsers().made.size(), 1u);
        browsers().made[0].ready();
        kvxtest::TestWebview* page = browsers().made[0].webview;
        bool pageGone = false;
        page->onDestroyed = [&] { pageGone = true; };
        sent().clearMessages();

        bool closed = false;
        const auto close = [&] {
            view->removed();
            view = nullptr;  // the host's only reference: view and browser go now
            closed = true;
        };
        if (c.closesIn) {
            h.handler->onNextCall(*c.closesIn, close);
        } else {
            frame->answer = c.answer;
            frame->duringRequest = close;
        }

        if (c.method) {
            webhost::Json message = {{"id", 1}, {"method", c.method}, {"params", c.params}};
            page->send(message.dump());  // page is gone after this: nothing more of it is read
            // Windows makes its timers without a host loop: there the restart waits for its debounce.
            if (!closed) h.settleLatencyRestart();
        } else {
            IPlugViewContentScaleSupport* scaling = nullptr;
            ASSERT_EQ(view->queryInterface(IPlugViewContentScaleSupport::iid, reinterpret_cast<void**>(&scaling)),
                      kResultOk);
            scaling->release();  // as a host that holds only its view reference
            EXPECT_EQ(scaling->setContentScaleFactor(1.5f), kResultOk);
        }
        EXPECT_TRUE(closed);
        EXPECT_TRUE(pageGone);
        if (!c.closesIn) {
            EXPECT_EQ(frame->requests.size(), 1u);
        }
        ASSERT_FALSE(sentMessages().empty());
        EXPECT_EQ(sentMessages().back(), kClosed.back());
        frame->duringRequest = nullptr;
        frame->answer = Answer::AcceptWithOnSize;

        // The controller carries on, and the next editor's page answers.
        IPtr<IPlugView> next = createEditor();
        next->setFrame(frame);
        ASSERT_EQ(next->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(browsers().made.size(), 2u);
        browsers().made[1].ready();
        EXPECT_TRUE(browsers().made[1].webview->call("getParamNormalized", {kThreshold}).has_value());
        EXPECT_EQ(browsers().made[1].webview->call("beginEdit", {kThreshold}), webhost::Json(true));
        next->removed();
    }
}

TEST_F(EditorLifecycle, AFailedBrowserIsTriedAgainAtTheNextAttach) {
    IPtr<IPlugView> view = createEditor();
    browsers().fail = true;
    ASSERT_EQ(view->attached(kParent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(view->onFocus(true), kResultOk);  // no browser: nothing to show
    ViewRect r(0, 0, 1300, 700);
    EXPECT_EQ(view->onSize(&r), kResultTrue);
    view->removed();
    browsers().fail = false;
    view->attached(kParent, kPlatformTypeX11EmbedWindowID);
    EXPECT_EQ(browsers().made.size(), 1u);
}

TEST_F(EditorLifecycle, TheContentScaleIsTheViewsBeforeAndAfterTheAttach) {
    IPtr<IPlugView> view = createEditor();
    FUnknownPtr<IPlugViewContentScaleSupport> scaling(view);
    ASSERT_TRUE(scaling);
    EXPECT_EQ(scaling->setContentScaleFactor(2.0f), kResultOk);  // no frame yet: at once
    ViewRect r;
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 2360);
    view->setFrame(frame);
    view->attached(kParent, kPlatformTypeX11EmbedWindowID);
    kvxtest::TestWebview& page = *browsers().made.at(0).webview;
    EXPECT_EQ(page.scales.front(), 2.0);  // handed to the browser as it is made
    EXPECT_EQ(scaling->setContentScaleFactor(1.25f), kResultOk);
    EXPECT_EQ(page.scales.back(), 1.25);
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 1475);
    view->removed();
}

#if SMTG_OS_LINUX
TEST_F(EditorLifecycle, ARunLoopOfferedOnlyByThePlugFrameRunsTheLatencyTimer) {
    // The controller's host context offers no loop; the frame does.
    auto loop = owned(new kvxtest::TestRunLoop);
    h.controller->setSteadyClock([&] { return int64_t(loop->nowMs()) * 1000000; });
    frame->runLoop = loop;
    IPtr<IPlugView> view = createEditor();
    view->setFrame(frame);
    h.edit->setParamNormalized(kLookahead, 0.5);
    EXPECT_EQ(loop->timerCount(), 1);
    EXPECT_EQ(h.restarts(), 0);
    loop->advance(500);
    EXPECT_EQ(h.restarts(), 1);

    // The frame taken back: no loop, so the restart comes at once.
    view->setFrame(nullptr);
    h.edit->setParamNormalized(kLookahead, 0.7);
    EXPECT_EQ(h.restarts(), 2);
    EXPECT_EQ(loop->timerCount(), 0);
}
#endif

}  // namespace
}  // namespace KorvaneVX
