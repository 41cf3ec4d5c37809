// The edit controller through its VST 3 interfaces: parameter registration,
// the host context it keeps, the processor state it follows, and the texts and
// values it converts for the host.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "tests/plugin/controller/ControllerTestSupport.h"
#include "plugin/state/FourCC.h"
#include "plugin/state/PairChunk.h"
#include "plugin/state/ProcessorState.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "plugin/state/StateContainer.h"
#include "public.sdk/source/common/memorystream.h"
#include "pluginterfaces/vst/ivstunits.h"
#include "tests/host/FakeReaperHost.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using test::ControllerHost;

// Both values get past a plain range check that is written carelessly: every comparison with NaN
// is false, and infinity is a legal double. They are fed to the conversions and setters below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A failed lookup is reported with its index, but the helper still returns, with the id from the
// zeroed info, so the caller's own comparison goes on.
ParamID idAtIndex(IEditController& edit, int32 index) {
    ParameterInfo info{};
    EXPECT_EQ(edit.getParameterInfo(index, info), kResultTrue) << index;
    return info.id;
}

TEST(ControllerInitialize, RegistersTheSixtyParametersInOrder) {
    ControllerHost h(false);
    h.start();
    // Fatal on purpose: the lookups by fixed index below make no sense with another count.
    ASSERT_EQ(h.edit->getParameterCount(), 60);
    for (size_t i = 0; i < kParamIdList.size(); ++i)
        EXPECT_EQ(idAtIndex(*h.edit, int32(i)), kParamIdList[i]) << i;
    // The loop above compares with kParamIdList itself and would follow a reordered list. These
    // fixed indexes would not, so moving the bypass or the two meter values fails here.
    EXPECT_EQ(idAtIndex(*h.edit, 36), ParamID(kBypass));
    EXPECT_EQ(idAtIndex(*h.edit, 58), ParamID(kGainReduction));
    EXPECT_EQ(idAtIndex(*h.edit, 59), ParamID(kGateOpen));
    for (ParamID id : kParamIdList) EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(id), defaultNormalized(id)) << id;
    // FUnknownPtr queries the object for the interface and is false when the query fails, so these
    // lines test what a host would get from queryInterface.
    EXPECT_TRUE(FUnknownPtr<IUnitInfo>(h.edit));
    EXPECT_TRUE(FUnknownPtr<IEditController2>(h.edit));
    EXPECT_TRUE(FUnknownPtr<IConnectionPoint>(h.edit));
    EXPECT_TRUE(FUnknownPtr<IPluginBase>(h.edit));
    // isA matches the object's own class name alone, while isTypeOf also walks up the base
    // classes. That is why the two base names below are asked for with isTypeOf.
    EXPECT_TRUE(h.controller->isA("KorvaneVXController"));
    EXPECT_TRUE(h.controller->isTypeOf("EditControllerEx1"));
    EXPECT_TRUE(h.controller->isTypeOf("FObject"));
}

TEST(ControllerInitialize, AFailingBaseInitializeLeavesNothingBehind) {
    ControllerHost h(false);
    h.start();
    // Only the second context carries a REAPER extension. The one used by start() has none, so a
    // non-null getReaperHost() further down could come only from the refused call.
    auto reaper = owned(new kvxtest::FakeReaperHost);
    auto second = owned(new kvxtest::TestHostContext);
    second->setReaperExtension(reaper);
    // Already initialised: the base refuses a second context.
    EXPECT_NE(h.edit->initialize(second->unknownCast()), kResultOk);
    EXPECT_EQ(h.edit->getParameterCount(), 60);
    EXPECT_EQ(h.controller->getReaperHost(), nullptr);
    // An empty request list shows that the refused initialise did not even ask the extension for
    // its track function.
    EXPECT_TRUE(reaper->apiRequests().empty());
}

TEST(ControllerInitialize, KeepsReaperExtensionAndItsTrackFunctionUntilTerminate) {
    ControllerHost h(false);
    auto reaper = owned(new kvxtest::FakeReaperHost);
    // Only the address of this int matters: it stands in for the function pointer, is compared and
    // is never called.
    int function = 0;
    reaper->setApi("GetMediaTrackInfo_Value", &function);
    h.host->setReaperExtension(reaper);
    // Counted after the host context was given the extension, so the difference seen later is what
    // the controller itself holds.
    const int32 refsBefore = reaper->getRefCount();
    h.start();
    EXPECT_EQ(h.controller->getReaperHost(), static_cast<IReaperHostApplication*>(reaper.get()));
    EXPECT_EQ(reinterpret_cast<void*>(h.controller->getMediaTrackInfoValueFn()), static_cast<void*>(&function));
    EXPECT_EQ(reaper->apiRequests(), std::vector<std::string>{"GetMediaTrackInfo_Value"});
    // Exactly one reference more: the controller keeps the extension alive while it is
    // initialised, and must give that reference back in terminate, as checked after stop().
    EXPECT_EQ(reaper->getRefCount(), refsBefore + 1);
    // stop() also clears the initialized flag, so the destructor does not terminate a second time.
    h.stop();
    EXPECT_EQ(h.controller->getReaperHost(), nullptr);
    EXPECT_EQ(h.controller->getMediaTrackInfoValueFn(), nullptr);
    EXPECT_EQ(reaper->getRefCount(), refsBefore);
}

TEST(ControllerInitialize, HostsWithoutReaperOrWithoutContextStillInitialise) {
    ControllerHost h(false);
    auto reaper = owned(new kvxtest::FakeReaperHost);  // offers no track function
    h.host->setReaperExtension(reaper);
    h.start();
    EXPECT_NE(h.controller->getReaperHost(), nullptr);
    // The extension is kept even though its track function is missing, so code using the function
    // has to test it separately from the host pointer.
    EXPECT_EQ(h.controller->getMediaTrackInfoValueFn(), nullptr);

    ControllerHost plain(false);
    plain.start();
    EXPECT_EQ(plain.controller->getReaperHost(), nullptr);

    ControllerHost none(false);
    ASSERT_EQ(none.edit->initialize(nullptr), kResultOk);
    // start() would pass the host context, so this case initialises by hand and must set the flag
    // itself. Otherwise the destructor would skip terminate.
    none.initialized = true;
    EXPECT_EQ(none.edit->getParameterCount(), 60);
}

TEST(ControllerInitialize, CreateViewAnswersTheEditorForEditorAlone) {
    ControllerHost h(false);
    h.start();
    EXPECT_EQ(h.edit->createView(nullptr), nullptr);
    EXPECT_EQ(h.edit->createView("Editor"), nullptr);
    // Neither initialising nor the two refused names made a message, so the one counted below
    // belongs to the real editor.
    EXPECT_EQ(h.host->messagesCreated(), 0);
    // The view is declared after the host, so it is released first, while the controller is still
    // initialised.
    const auto editor = owned(h.edit->createView("editor"));
    EXPECT_TRUE(editor);
    EXPECT_EQ(h.host->messagesCreated(), 1);
}

TEST(ControllerParameters, NaNAndUnregisteredIdsAreRefusedWithoutChange) {
    ControllerHost h(false);
    h.start();
    // Link Group has eight steps, so 0.5 is step 4: Off, A, B, C, D. The text check below reads
    // that same D after the refused NaN.
    ASSERT_EQ(h.edit->setParamNormalized(kLinkGroup, 0.5), kResultOk);
    EXPECT_NE(h.edit->setParamNormalized(kLinkGroup, kNaN), kResultOk);
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kLinkGroup), 0.5);
    EXPECT_EQ(h.text(kLinkGroup, h.edit->getParamNormalized(kLinkGroup)), "D");
    EXPECT_NE(h.edit->setParamNormalized(2018, 0.5), kResultOk);
    EXPECT_EQ(h.edit->setParamNormalized(kGateOpen, 1.0), kResultOk);
    // Where a timer delays the restart it has to be served before counting; otherwise the count
    // could be read too early.
    h.settleLatencyRestart();
    EXPECT_EQ(h.restarts(), 1);  // the Link Group change only
}

// ---- Text and value conversions for the host ----

struct TextCase {
    ParamID id;
    double normalized;
    const char* text;
};

// NaN has no nearest end; these cases put it at the low one, as kThreshold shows with -80.0.
// Infinities go to the end of their sign, so kLinkGroup at plus infinity reads H.
TEST(ControllerConversions, TextsOfOutOfRangeAndNaNValuesAreThoseOfTheNearestEnd) {
    ControllerHost h(false);
    h.start();
    const TextCase cases[] = {
        {kMode, -0.5, "Gate"},          {kMode, kNaN, "Gate"},         {kMode, 1.5, "Duck"},
        {kLinkGroup, -1e9, "Off"},      {kLinkGroup, kInf, "H"},       {kLinkRole, -kInf, "Send & Receive"},
        {kVelocityMode, kNaN, "Fixed"}, {kMidiNote, -0.3, "0"},        {kMidiNote, kNaN, "0"},
        {kMidiNote, 2.0, "127"},        {kMidiChannel, -1.0, "1"},     {kBypass, kNaN, "Off"},
        {kThreshold, kNaN, "-80.0"},    {kThreshold, 7.0, "0.0"},      {kBand2Depth, 0.5, "50"},
        {kRatio, defaultNormalized(kRatio), "2.00"}, {kGainReduction, -2.0, "0.0"},
        {kGainReduction, 2.0, "90.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(h.text(c.id, c.normalized), c.text) << c.id << " " << c.normalized;

    String128 s{};
    // Each refusal has one cause: here a registered id with no buffer, next a good buffer with an
    // unregistered id. The result codes differ accordingly.
    EXPECT_EQ(h.edit->getParamStringByValue(kMode, 0.5, nullptr), kInvalidArgument);
    EXPECT_EQ(h.edit->getParamStringByValue(2018, 0.5, s), kResultFalse);
}

// The meaning of in and out depends on the table: normalized to plain in the first, plain to
// normalized in the second.
struct ValueCase {
    ParamID id;
    double in;
    double out;
};

TEST(ControllerConversions, PlainAndNormalizedValuesStayInRange) {
    ControllerHost h(false);
    h.start();
    // Input is clamped before scaling: kLinkGroup at 7.0 counts as 1.0 and gives 8. kMidiChannel
    // starts at 1 in plain values, so its low end is 1 and not 0.
    const ValueCase toPlain[] = {
        {kLinkGroup, -1.0, 0.0},  {kLinkGroup, kNaN, 0.0},  {kLinkGroup, 7.0, 8.0},   {kMode, 0.5, 1.0},
        {kMidiChannel, -5.0, 1.0}, {kMidiChannel, kNaN, 1.0}, {kThreshold, kNaN, -80.0}, {kHold, 0.5, 250.0},
    };
    for (const auto& c : toPlain)
        EXPECT_DOUBLE_EQ(h.edit->normalizedParamToPlain(c.id, c.in), c.out) << c.id << " " << c.in;

    // Plain values are clamped to the parameter's range first, so note 500 gives 1.0. Inside the
    // range, -40 lies halfway between -80 and 0 and gives 0.5, and group 2 of 8 gives 0.25.
    const ValueCase toNormalized[] = {
        {kMidiNote, 500.0, 1.0}, {kMidiNote, -3.0, 0.0}, {kMode, 7.0, 1.0},       {kMode, kNaN, 0.0},
        {kBypass, 3.0, 1.0},     {kBypass, kNaN, 0.0},   {kThreshold, -40.0, 0.5}, {kLinkGroup, 2.0, 0.25},
    };
    for (const auto& c : toNormalized)
        EXPECT_DOUBLE_EQ(h.edit->plainParamToNormalized(c.id, c.in), c.out) << c.id << " " << c.in;
}

TEST(ControllerConversions, TypedTextsGiveValuesInRangeAndBadTextChangesNothing) {
    ControllerHost h(false);
    h.start();
    // Hosts pass UTF-16 text, so the ASCII literal is widened into a String128 first; 128 is the
    // buffer's size in characters, not bytes.
    auto typed = [&](ParamID id, const char* text, double& value) {
        String128 text16{};
        UString(text16, 128).fromAscii(text);
        return h.edit->getParamValueByString(id, text16, value);
    };
    struct Typed {
        ParamID id;
        const char* text;
        double value;
    };
    // Numbers out of range are accepted and clamped, not refused: channel "0" becomes the first
    // channel, 0.0, and "99" the last, 1.0. List parameters take the names they display.
    const Typed cases[] = {
        {kMode, "Duck", 1.0},      {kMidiChannel, "0", 0.0},   {kMidiChannel, "99", 1.0},
        {kMidiNote, "-7", 0.0},    {kBypass, "5", 1.0},        {kAttack, "250", 1.0},
        {kLinkRole, "Receive", 1.0},
    };
    for (const auto& c : cases) {
        // -1.0 lies outside the normalized range, so a call that reports success without writing a
        // value cannot match by luck.
        double value = -1.0;
        EXPECT_EQ(typed(c.id, c.text, value), kResultTrue) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    // One variable goes through all three refusals and is checked once at the end, so a write by
    // any of them shows.
    double untouched = 0.42;
    EXPECT_EQ(typed(kMode, "Nope", untouched), kResultFalse);
    EXPECT_EQ(typed(2018, "1", untouched), kResultFalse);
    EXPECT_EQ(h.edit->getParamValueByString(kMode, nullptr, untouched), kInvalidArgument);
    EXPECT_DOUBLE_EQ(untouched, 0.42);
}

// ---- The processor's state, as the host hands it over ----

using test::streamOf;

class ControllerComponentState : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so these edits never carry over. The handler is
    // cleared last, to keep the edits made here out of the counts the tests check.
    void SetUp() override {
        h.start();
        // Away from the defaults, so a reset and a refusal can both be seen.
        h.edit->setParamNormalized(kRelease, 0.9);
        h.edit->setParamNormalized(kBypass, 1.0);
        h.edit->setParamNormalized(kBands, 1.0);
        h.handler->clear();
    }
    // Values follow the order of kParamIdList, so comparing two snapshots with == covers each
    // listed parameter at once.
    std::vector<double> values() {
        std::vector<double> v;
        for (ParamID id : kParamIdList) v.push_back(h.edit->getParamNormalized(id));
        return v;
    }
    ControllerHost h{false};
};

TEST_F(ControllerComponentState, SetsStoredValuesAndResetsTheRest) {
    // Finite values out of range are clamped: 1.7 becomes 1.0 and -0.2 becomes 0.0. Infinity and
    // NaN are dropped instead, which leaves kAttack and kHold at their defaults. The unknown id 77
    // does not make the call fail.
    const std::vector<StatePair> pairs = {
        floatPair(kLookahead, 0.5f),
        floatPair(kThreshold, 0.25f),
        floatPair(kGainReduction, 1.0f),  // an output: not part of the state
        floatPair(77, 1.0f),
        floatPair(kMode, 1.7f),
        floatPair(kRange, -0.2f),
        floatPair(kAttack, std::numeric_limits<float>::infinity()),
        floatPair(kHold, std::numeric_limits<float>::quiet_NaN()),
    };
    ASSERT_EQ(h.edit->setComponentState(streamOf(buildProcessorState(pairs))), kResultOk);
    for (ParamID id : kParamIdList) {
        // Anything not named below must be back at its default, including kRelease, kBypass and
        // kBands, which SetUp moved away.
        double expected = defaultNormalized(id);
        if (id == kLookahead) expected = 0.5;
        if (id == kThreshold) expected = 0.25;
        if (id == kMode) expected = 1.0;
        if (id == kRange) expected = 0.0;
        EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(id), expected) << id;
    }
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kGainReduction), 0.0);
    // The host is not told of these values as edits.
    EXPECT_EQ(h.handler->count(kvxtest::RecordingComponentHandler::Kind::PerformEdit), 0);
}

TEST_F(ControllerComponentState, DamagedOrMissingParameterChunkGivesDefaultsPlusWholePairs) {
    StateChunk cut;
    cut.chunkId = kTagParams;
    appendPairPayload(cut.bytes, {floatPair(kKnee, 0.75f), floatPair(kOutput, 0.25f)}, {});
    // 4 bytes of count, 8 for the whole first pair and 4 of the second pair's 8 make 16. kKnee is
    // therefore readable, and kOutput is not.
    cut.bytes.resize(4 + 8 + 4);  // the count says two pairs; the second is cut in half
    ASSERT_EQ(h.edit->setComponentState(streamOf(buildStateContainer(kTagProcessorState, 1, {cut}))), kResultOk);
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kKnee), 0.75);
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kOutput), defaultNormalized(kOutput));
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kRelease), defaultNormalized(kRelease));

    // The first call has already reset kRelease, so it is moved away again; otherwise the reset by
    // the container without chunks could not be seen.
    h.edit->setParamNormalized(kRelease, 0.9);
    ASSERT_EQ(h.edit->setComponentState(streamOf(buildStateContainer(kTagProcessorState, 1, {}))), kResultOk);
    for (ParamID id : kParamIdList) EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(id), defaultNormalized(id)) << id;
}

TEST_F(ControllerComponentState, OtherDataIsRefusedAndChangesNothing) {
    const std::vector<double> before = values();
    // This container is well formed and holds a readable kRelease pair. What sets it apart is the
    // container tag, so its refusal shows that the tag is checked.
    const std::vector<uint8_t> controllerState =
        buildStateContainer(kTagControllerState, 1, {buildPairChunk(kTagParams, 1, {floatPair(kRelease, 0.1f)})});
    const std::vector<std::vector<uint8_t>> refused = {
        {}, {'K', 'V', 'X'}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, controllerState,
    };
    for (const auto& bytes : refused) {
        // The four inputs differ in size, so the size printed on failure tells which one it was.
        EXPECT_EQ(h.edit->setComponentState(streamOf(bytes)), kResultFalse) << bytes.size();
        EXPECT_EQ(values(), before);
    }
    EXPECT_EQ(h.edit->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(values(), before);
    EXPECT_EQ(h.restarts(), 0);
}

TEST(ControllerComponentStateRestart, ARestoredLookaheadRestartsOnceEvenWhenItWasTheSame) {
    ControllerHost h(false);
    h.start();
    h.edit->setParamNormalized(kLookahead, 0.5);
    h.handler->clear();
    // The stored value equals the current one, yet the state is applied as a reset to defaults
    // followed by the stored pairs, so the lookahead changes twice.
    ASSERT_EQ(h.edit->setComponentState(streamOf(buildProcessorState({floatPair(kLookahead, 0.5f)}))), kResultOk);
#if SMTG_OS_WINDOWS
    // The thread's timer is always there: the two changes make one restart.
    h.settleLatencyRestart();
    EXPECT_EQ(h.restarts(), 1);
#else
    // Without a run loop every change restarts at once: to the default, then back.
    EXPECT_EQ(h.restarts(), 2);
#endif
#if SMTG_OS_LINUX
    ControllerHost looped(true);
    looped.start();
    looped.edit->setParamNormalized(kLookahead, 0.5);
    // Lets the restart from the edit above arrive before the handler is cleared, so the count
    // below belongs to the restored state alone.
    looped.loop->advance(300);
    looped.handler->clear();
    ASSERT_EQ(looped.edit->setComponentState(streamOf(buildProcessorState({floatPair(kLookahead, 0.5f)}))), kResultOk);
    looped.loop->advance(500);
    // With a loop, the change to the default and the change back fall into one waiting period and
    // reach the host as a single restart.
    EXPECT_EQ(looped.restarts(), 1);
    EXPECT_DOUBLE_EQ(looped.edit->getParamNormalized(kLookahead), 0.5);
#endif
}

}  // namespace
}  // namespace KorvaneVX
