// The walks over the fixed id list, on an SDK edit controller holding our parameters.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamWalks.h"
#include "plugin/parameters/ParameterFactory.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace KorvaneVX {
namespace {

using Steinberg::tresult;
using Steinberg::Vst::ParamID;
using Steinberg::Vst::ParamValue;

// Counts the calls that reach the controller's own override.
class CountingController : public Steinberg::Vst::EditController {
public:
    // Fills the SDK controller's own container directly, so the tests need no initialize call and
    // no host context.
    CountingController() { addAllParameters(parameters); }
    tresult PLUGIN_API setParamNormalized(ParamID tag, ParamValue value) override {
        // Logged before the base class runs, so the list shows the attempts in call order whatever
        // their result.
        setCalls.push_back(tag);
        return EditController::setParamNormalized(tag, value);
    }
    std::vector<ParamID> setCalls;
};

// Lives on the test's stack: nothing ever releases it.
class RecordingHandler : public Steinberg::Vst::IComponentHandler {
public:
    // Begin and end carry no value; the 0 merely fills the field of the shared record.
    tresult PLUGIN_API beginEdit(ParamID id) override { return record("begin", id, 0); }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue v) override { return record("perform", id, v); }
    tresult PLUGIN_API endEdit(ParamID id) override { return record("end", id, 0); }
    tresult PLUGIN_API restartComponent(Steinberg::int32) override { return Steinberg::kResultOk; }
    tresult PLUGIN_API queryInterface(const Steinberg::TUID, void** obj) override {
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    struct Call {
        std::string what;
        ParamID id;
        ParamValue value;
    };
    std::vector<Call> calls;

private:
    // Keeps the three kinds of call in one sequence, so a test can check how they interleave, and
    // reports success to the controller.
    tresult record(const char* what, ParamID id, ParamValue v) {
        calls.push_back({what, id, v});
        return Steinberg::kResultOk;
    }
};

class ParamWalks : public ::testing::Test {
protected:
    // Gives back the reference that came with new. This body runs before the members are
    // destroyed, so the handler still exists while the controller goes.
    ~ParamWalks() override { controller->release(); }
    CountingController* controller = new CountingController;  // reference-counted by the SDK
    RecordingHandler handler;
};

// The feature set, written out separately from the rule in the code.
const uint32_t kFeatureIds[] = {600, 601, 602, 603, 604, 605, 606, 607, 1000, 1001, 2000,
                                2001, 2002, 2003, 2004, 2016, 2017, 2032, 2033, 2048, 2049};

TEST(ParamIdSets, KnownIdsAreExactlyTheListed) {
    EXPECT_TRUE(isKnownParamId(1));
    // Near misses: no parameter at all, the two read-only outputs, and ids just past a group, such
    // as 113 after 112 and 2018 after Band 1 Depth.
    for (uint32_t id : {0u, 900u, 901u, 2018u, 2064u, 113u}) EXPECT_FALSE(isKnownParamId(id)) << id;
    int known = 0;
    // The scan runs past 65536, so a check that cut ids to 16 bits would accept 65537 as 1 and
    // raise the count.
    for (uint32_t id = 0; id < 70000; ++id) known += isKnownParamId(id) ? 1 : 0;
    // The 60 registered parameters less the two outputs.
    EXPECT_EQ(known, 58);
    for (const ParamId id : kParamIdList) EXPECT_TRUE(isKnownParamId(id)) << id;
}

TEST(ParamIdSets, FeatureIdsFollowTheRule) {
    for (uint32_t id : {2048u, 2016u, 2017u, 2049u, 600u, 607u, 1000u, 1001u, 2000u, 2004u, 2033u}) {
        EXPECT_TRUE(isFeatureParamId(id)) << id;
    }
    // Ids on either side of the groups, and gaps within them: 2050 and 2063 follow the third
    // band's two ids but come before 2064, where a fourth band would start at the same spacing of
    // 16.
    for (uint32_t id : {2050u, 2063u, 2064u, 2065u, 1u, 112u, 599u, 608u, 999u, 1002u, 2005u, 2015u, 2018u}) {
        EXPECT_FALSE(isFeatureParamId(id)) << id;
    }
    std::vector<uint32_t> listed;
    for (const ParamId id : kParamIdList) {
        if (isFeatureParamId(id)) listed.push_back(id);
    }
    // Compares order as well as content, so the feature ids must appear in the list in the order
    // written above.
    EXPECT_EQ(listed, std::vector<uint32_t>(std::begin(kFeatureIds), std::end(kFeatureIds)));
}

TEST_F(ParamWalks, CaptureSkipsBypassAndKeepsListOrder) {
    controller->setParamNormalized(kThreshold, 0.25);
    controller->setParamNormalized(kBypass, 1.0);
    const auto values = captureParamValues(*controller);
    // 58 known ids without bypass. Asserted because the loop below indexes the values.
    ASSERT_EQ(values.size(), 57u);
    // Runs separately from the id loop, since skipping bypass shifts the later entries by one.
    size_t k = 0;
    for (const ParamId id : kParamIdList) {
        if (id == kBypass) continue;
        EXPECT_EQ(values[k].id, id);
        EXPECT_EQ(values[k].value, controller->getParamNormalized(id));
        ++k;
    }
    EXPECT_EQ(values[1].value, 0.25);
}

TEST_F(ParamWalks, PresetLinesEndInCrLfWithNineDigitsWhateverTheStreamFormat) {
    controller->setParamNormalized(kThreshold, 1.0 / 3.0);
    // A third does not end in decimals and shows the nine digits; the tiny Hold value shows that
    // small numbers go to exponent form.
    controller->setParamNormalized(kHold, 2.5e-6);
    std::ostringstream out;
    out.precision(2);  // the lines carry their own format
    out.setf(std::ios::fixed | std::ios::showpoint);
    writePresetLines(out, *controller);
    const std::string text = out.str();
    // A match at position 0 means that the text starts with these lines. Hysteresis is at its
    // default, 4 / 24 = 0.166666667.
    EXPECT_EQ(text.rfind("100=0\r\n101=0.333333333\r\n102=0.166666667\r\n", 0), 0u) << text.substr(0, 60);
    EXPECT_NE(text.find("\n104=2.5e-06\r\n"), std::string::npos);
    // The leading line break ties the search to the start of a line, so ids that merely end in 1,
    // such as 101, do not match.
    EXPECT_EQ(text.find("\n1="), std::string::npos);
    // Note Length at its default of 20 ms: ln(20 / 5) / ln(500 / 5) = 0.301029996.
    EXPECT_NE(text.find("\n508=0.301029996\r\n"), std::string::npos);
    EXPECT_NE(text.find("\n600=0\r\n"), std::string::npos);
    // The last line, eight characters with its CR and LF, has nothing after it.
    EXPECT_EQ(text.substr(text.size() - 8), "2049=1\r\n");
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 57);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 57);
}

TEST_F(ParamWalks, ApplyDefaultsGoesThroughTheOverrideAndTellsNoHost) {
    controller->setComponentHandler(&handler);
    // Moves the parameters away from their defaults first, so that a skipped one would show.
    for (const ParamId id : kParamIdList) controller->setParamNormalized(id, 0.9);
    // Drops the calls made by the setup, leaving just those of the walk.
    controller->setCalls.clear();
    applyDefaultParams(*controller);
    // Each listed id is set once and in list order, bypass included, unlike in the capture.
    EXPECT_EQ(controller->setCalls, std::vector<ParamID>(kParamIdList.begin(), kParamIdList.end()));
    for (const ParamId id : kParamIdList) EXPECT_EQ(controller->getParamNormalized(id), defaultNormalized(id)) << id;
    EXPECT_TRUE(handler.calls.empty());
    // Takes the handler back while controller and handler both exist.
    controller->setComponentHandler(nullptr);
}

TEST_F(ParamWalks, ResetAtDefaultsChangesAndSendsNothing) {
    controller->setComponentHandler(&handler);
    resetFeatureParams(*controller);
    // A value equal to its default is left alone, so a reset with nothing to do causes no
    // automation or edit in the host.
    EXPECT_TRUE(controller->setCalls.empty());
    EXPECT_TRUE(handler.calls.empty());
    controller->setComponentHandler(nullptr);
}

TEST_F(ParamWalks, ResetReturnsOnlyChangedFeaturesAndReportsEachEdit) {
    controller->setComponentHandler(&handler);
    controller->setParamNormalized(kThreshold, 0.9);   // not a feature: stays
    controller->setParamNormalized(kLinkGroup, 0.5);
    controller->setParamNormalized(kBand2Depth, 0.25);
    // NaN differs from any default under an ordinary inequality test, so leaving it untouched
    // takes a comparison that is false for NaN.
    controller->setParamNormalized(kNotchQ, std::numeric_limits<double>::quiet_NaN());  // left as is
    controller->setCalls.clear();
    resetFeatureParams(*controller);

    // Two sets for three altered features: the NaN one and the non-feature Threshold are absent,
    // and the order is that of the id list.
    EXPECT_EQ(controller->setCalls, (std::vector<ParamID>{kLinkGroup, kBand2Depth}));
    // Two parameters with begin, perform and end each.
    ASSERT_EQ(handler.calls.size(), 6u);
    const char* order[] = {"begin", "perform", "end"};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(handler.calls[i].what, order[i % 3]);
        // The first three calls belong to one parameter and the next three to the other, so an
        // edit is closed before the next one opens.
        EXPECT_EQ(handler.calls[i].id, i < 3 ? kLinkGroup : kBand2Depth);
    }
    // Calls 1 and 4 are the two performs and carry the new values: Link Group back to Off at 0,
    // Band 2 Depth back to 100 % at 1.
    EXPECT_EQ(handler.calls[1].value, 0.0);
    EXPECT_EQ(handler.calls[4].value, 1.0);
    EXPECT_EQ(controller->getParamNormalized(kThreshold), 0.9);
    EXPECT_TRUE(std::isnan(controller->getParamNormalized(kNotchQ)));
    controller->setComponentHandler(nullptr);
}

// With no component handler set there is nobody to report to, yet the controller's own value must
// still change.
TEST_F(ParamWalks, ResetWithoutHandlerStillResets) {
    controller->setParamNormalized(kMultiband, 1.0);
    resetFeatureParams(*controller);
    EXPECT_EQ(controller->getParamNormalized(kMultiband), 0.0);
}

}  // namespace
}  // namespace KorvaneVX
