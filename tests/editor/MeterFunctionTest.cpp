// "getVxMeters" through the call bridge against the real controller: the answer's
// exact text before and after meter blocks, what a second poll keeps, and the
// record-arm state in hosts with and without REAPER's extension.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "editor/VxBindings.h"
#include "plugin/meters/MeterBlock.h"
#include "tests/editor/EditorTestPlatform.h"
#include "tests/host/FakeReaperHost.h"
#include "tests/plugin/meters/MeterFlowFixture.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/webhost/TestWebview.h"
#include "webview/JsonText.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::TestWebview;
using webhost::Json;

// The controller's page as an editor binds it, in a host that may offer REAPER's
// extension.
struct MeterPage {
    explicit MeterPage(kvxtest::FakeReaperHost* reaper = nullptr) {
        // Offered before start() runs, so the controller meets a host that already has the
        // extension. A null pointer leaves the host without it.
        if (reaper) h.host->setReaperExtension(reaper);
        h.start();
        editor = Steinberg::owned(h.edit->createView("editor"));
        EXPECT_TRUE(editor);
        h.controller->getVxBindings()->Bind(&web);
    }
    // The answer's text exactly as the page receives it.
    std::string pollText() {
        // Earlier answers are dropped first, because the check below accepts exactly one. Without
        // this, a second poll on the same page would give "no answer".
        web.clearEvaluated();
        web.call("getVxMeters");
        const auto answers = web.answers();
        // Comparing text rather than parsed values makes key order and number format part of the
        // check.
        return answers.size() == 1 ? webhost::toJsonText(answers[0].value) : "no answer";
    }
    void deliver(MeterBlock block) {
        // The block is a by-value copy that lives until the call returns, and the descriptor
        // merely points at it. One block goes in, marked as not coming from a background thread.
        Steinberg::Vst::DataExchangeBlock d{&block, kMeterBlockBytes, 0};
        h.controller->onDataExchangeBlocksReceived(1, 1, &d, false);
    }

    // Started in the constructor body, not here. Members are destroyed in reverse order, so the
    // editor reference and the web view go before the host that holds the controller.
    ControllerHost h{false};
    TestWebview web;
    Steinberg::IPtr<Steinberg::IPlugView> editor;
};

// -200.0 is the level with no signal seen and -1 the unknown arm state. "play" is true because no
// stopped flag has arrived yet. "sliceSec" is 0.0025f widened to double, which makes its float
// rounding visible.
constexpr const char* kNothingYet =
    R"({"arm":-1,"bandGr":[0.0,0.0,0.0],"flags":0,"fresh":false,"fs":0.0,"gr":0.0,"in":[-200.0,-200.0],)"
    R"("key":-200.0,"lat":0,"link":{"active":false,"clock":false,"late":0,"members":0,"port":false,"reads":0,)"
    R"("senders":0},"mb":false,"mbBands":2,"out":[-200.0,-200.0],"play":true,"sc":false,"sg":[],"si":[],"sk":[],)"
    R"("sliceSec":0.0024999999441206455,"so":[],"ss":[],"st":[],"state":0,"sv":[],"trig":0,"vel":0})";

MeterBlock busyBlock() {
    MeterBlock b{};
    b.blockVersion = kMeterBlockVersion;
    b.sliceCount = 2;
    b.sliceSeconds = 0.0025f;
    b.sampleRate = 44100.0f;
    b.sidechainActive = 1;
    // Together these flags make the 216 in the answer (8 + 16 + 64 + 128). They also turn "play"
    // off and set "mb" and the link's "active" and "port", while "clock" stays false.
    b.statusFlags = MeterStatus::kTransportStopped | MeterStatus::kMultibandAudible | MeterStatus::kLinkGroupSet |
                    MeterStatus::kLinkSlotHeld;
    b.latencySamples = 96;
    b.inputPeakDb[0] = -6.5f;
    b.inputPeakDb[1] = 0.1f;
    b.keyPeakDb = -12.0f;
    b.outputPeakDb[0] = -7.25f;
    b.outputPeakDb[1] = -200.0f;
    b.gainReductionDb = 3.0f;
    b.gateState = 1;
    // Two triggers are counted although one slice is marked below, so "trig" has to come from this
    // count and not from adding up "st".
    b.triggerCount = 2;
    b.lastVelocity = 100;
    b.sliceKeyDb[0] = -12.0f;
    b.sliceKeyDb[1] = -11.5f;
    b.sliceInputDb[0] = -6.5f;
    b.sliceInputDb[1] = -7.0f;
    b.sliceOutputDb[0] = -7.25f;
    b.sliceOutputDb[1] = -8.0f;
    b.sliceGrDb[0] = 3.0f;
    b.sliceGrDb[1] = 0.5f;
    // The slices end in state 2 while the block's own gate state is 1, so the answer's "state"
    // shows which of them is reported.
    b.sliceGateState[0] = 1;
    b.sliceGateState[1] = 2;
    b.sliceTrigger[0] = 1;
    b.sliceVelocity[0] = 100;
    b.bandCount = 3;
    b.bandGainReductionDb[0] = 1.0f;
    b.bandGainReductionDb[1] = 2.0f;
    b.bandGainReductionDb[2] = 0.0f;
    b.linkMembers = 2;
    b.linkSenders = 1;
    b.linkLate = -1;  // a counter's 32 bits, sent unsigned
    b.linkReads = 7;
    return b;
}

TEST(MeterFunction, BeforeAnyBlockTheAnswerIsTheEmptyAccumulation) {
    MeterPage page;
    EXPECT_EQ(page.pollText(), kNothingYet);
}

TEST(MeterFunction, ABlockIsReportedOnceAndTheStateItLeftIsKept) {
    MeterPage page;
    page.deliver(busyBlock());
    // The slice lists are cut to the block's two slices. Values such as -6.5 are exact in a float,
    // but 0.1f widens to 0.10000000149011612.
    EXPECT_EQ(page.pollText(),
              R"({"arm":-1,"bandGr":[1.0,2.0,0.0],"flags":216,"fresh":true,"fs":44100.0,"gr":3.0,)"
              R"("in":[-6.5,0.10000000149011612],"key":-12.0,"lat":96,"link":{"active":true,"clock":false,)"
              R"("late":4294967295,"members":2,"port":true,"reads":7,"senders":1},"mb":true,"mbBands":3,)"
              R"("out":[-7.25,-200.0],"play":false,"sc":true,"sg":[3.0,0.5],"si":[-6.5,-7.0],"sk":[-12.0,-11.5],)"
              R"("sliceSec":0.0024999999441206455,"so":[-7.25,-8.0],"ss":[1,2],"st":[1,0],"state":1,"sv":[100,0],)"
              R"("trig":2,"vel":100})");
    // Nothing new: levels and counts start again, the state stays.
    EXPECT_EQ(page.pollText(),
              R"({"arm":-1,"bandGr":[0.0,0.0,0.0],"flags":216,"fresh":false,"fs":44100.0,"gr":0.0,)"
              R"("in":[-200.0,-200.0],"key":-200.0,"lat":96,"link":{"active":true,"clock":false,)"
              R"("late":0,"members":2,"port":true,"reads":0,"senders":1},"mb":true,"mbBands":3,)"
              R"("out":[-200.0,-200.0],"play":false,"sc":true,"sg":[],"si":[],"sk":[],)"
              R"("sliceSec":0.0024999999441206455,"so":[],"ss":[],"st":[],"state":1,"sv":[],"trig":0,"vel":0})");
}

// Through the host: the processor's blocks reach the controller by the host's queue
// and the page of a real editor view polls them. "fresh" is true only for a poll
// that follows blocks: not before the first, not once they stop, and not for a new
// editor's page while only an earlier editor's blocks wait.
TEST(MeterFunction, FreshOnlyWhenBlocksCameForThisPageSinceItsLastPoll) {
    MeterFlow flow(Carrier::kHostQueue);
    TestEditorPlatform platform;
    flow.h.controller->setEditorPlatform(platform.platform());
    flow.start();
    std::vector<Steinberg::IPtr<Steinberg::IPlugView>> views;
    kvxtest::ProcessBlock audio({2}, {2}, 512);
    const auto play = [&] {
        audio.run(*flow.processor, 4, 512);
        flow.deliver();
    };
    void* const parent = reinterpret_cast<void*>(uintptr_t(0x1c00007));
    const auto openPage = [&]() -> TestWebview& {
        Steinberg::IPtr<Steinberg::IPlugView> view = Steinberg::owned(flow.h.edit->createView("editor"));
        EXPECT_EQ(view->attached(parent, Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk);
        platform.browsers.made.back().ready();
        views.push_back(view);
        return *platform.browsers.made.back().webview;
    };
    const auto fresh = [](TestWebview& page) { return page.call("getVxMeters").value().at("fresh").get<bool>(); };

    play();  // no editor yet: the processor sends nothing
    TestWebview& page = openPage();
    EXPECT_FALSE(fresh(page));
    play();
    EXPECT_TRUE(fresh(page));
    EXPECT_FALSE(fresh(page));  // blocks stopped
    EXPECT_FALSE(fresh(page));
    play();
    EXPECT_TRUE(fresh(page));

    // Blocks the first page never polled, then that editor closes.
    play();
    views.back()->removed();
    views.clear();
    TestWebview& next = openPage();
    EXPECT_FALSE(fresh(next));
    play();
    EXPECT_TRUE(fresh(next));
    views.back()->removed();
    views.clear();
}

// The track function REAPER would offer, answering what the test sets.
double gTrackValue = 0.0;
void* gAskedTrack = nullptr;
std::string gAskedName;
// It is handed over as a bare address with no context argument, so the value to return and the
// question asked travel through globals.
double trackInfo(void* track, const char* name) {
    gAskedTrack = track;
    gAskedName = name;
    return gTrackValue;
}

TEST(MeterFunction, RecordArmFollowsTheTrackInReaperAndIsUnknownElsewhere) {
    int track = 0;
    struct Case {
        const char* what;
        bool offerFunction;
        void* track;
        double value;
        int want;
    };
    // From 0.5 upwards the value counts as armed, and 0.49 does not. NaN gives 0 and not -1, since
    // REAPER did answer; -1 is for a missing track or function.
    const std::vector<Case> cases = {
        {"armed", true, &track, 1.0, 1},
        {"half counts as armed", true, &track, 0.5, 1},
        {"not armed", true, &track, 0.0, 0},
        {"just below half", true, &track, 0.49, 0},
        {"not a number", true, &track, std::numeric_limits<double>::quiet_NaN(), 0},
        {"no track", true, nullptr, 1.0, -1},
        {"no track function", false, &track, 1.0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own host, so a function or track set in one cannot leak into the
        // next.
        auto reaper = Steinberg::owned(new kvxtest::FakeReaperHost);
        if (c.offerFunction) reaper->setApi("GetMediaTrackInfo_Value", reinterpret_cast<void*>(&trackInfo));
        reaper->setParent(1, c.track);
        gTrackValue = c.value;
        // Cleared so that a name left by the previous case cannot satisfy the check below.
        gAskedName.clear();
        MeterPage page(reaper);
        const auto answer = page.web.call("getVxMeters");
        ASSERT_TRUE(answer);
        EXPECT_EQ((*answer)["arm"], Json(c.want));
        // In the unknown cases there is no question to check, because either the track or the
        // function is missing.
        if (c.want >= 0) {
            EXPECT_EQ(gAskedTrack, c.track);
            EXPECT_EQ(gAskedName, "I_RECARM");
        }
    }
    // No extension at all must also read as unknown, not as "not armed".
    MeterPage plain;
    EXPECT_EQ(plain.web.call("getVxMeters").value()["arm"], Json(-1));
}

}  // namespace
}  // namespace KorvaneVX::test
