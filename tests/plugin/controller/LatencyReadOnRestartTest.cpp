// What a host reads when it acts on a latency restart at once, as hosts without
// a run loop get it: getLatencySamples inside restartComponent, before any
// process call has handed the processor the edited value, is already the new
// latency. Later deliveries and automation keep their say.

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "plugin/ProcessorMessages.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/host/TestPlugFrame.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/RecordingComponentHandler.h"
#include "tests/host/RecordingStream.h"
#include "tests/plugin/controller/ControllerProcessorFixture.h"

namespace KorvaneVX::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// A host that re-reads the processor's latency inside restartComponent.
class LatencyReadingHandler : public kvxtest::RecordingComponentHandler {
public:
    tresult PLUGIN_API restartComponent(int32 flags) override {
        if ((flags & kLatencyChanged) != 0 && processor) readLatencies.push_back(processor->getLatencySamples());
        return RecordingComponentHandler::restartComponent(flags);
    }
    IAudioProcessor* processor = nullptr;
    std::vector<uint32> readLatencies;
};

double normalized(ParamId id, const GateSettings& s) { return settingsToNormalized(id, s); }

class LatencyReadOnRestart : public ControllerAndProcessor {
protected:
    void SetUp() override {
        ControllerAndProcessor::SetUp();
        reader = owned(new LatencyReadingHandler);
        reader->processor = processor;
        h.edit->setComponentHandler(reader);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
        ASSERT_EQ(component->setActive(true), kResultOk);
        block.next(0);
        ASSERT_EQ(processor->process(block.data()), kResultOk);
    }
    void TearDown() override {
        component->setActive(false);
        ControllerAndProcessor::TearDown();
    }
    // The host's edit of the controller's value, then whatever restart follows;
    // the latency read in the last restart.
    uint32 hostEdit(ParamId id, double value) {
        reader->readLatencies.clear();
        EXPECT_EQ(h.edit->setParamNormalized(id, value), kResultOk);
        h.settleLatencyRestart();
#if SMTG_OS_WINDOWS
        // The processor's meter queue ticks on this thread too; its ticks may come first.
        for (int i = 0; i < 100 && reader->readLatencies.empty(); ++i) kvxtest::serveTimerTicks(1);
#endif
        EXPECT_FALSE(reader->readLatencies.empty()) << id;
        return reader->readLatencies.empty() ? 0u : reader->readLatencies.back();
    }
    // A block that delivers the given points, as the host's next process call.
    void deliver(std::initializer_list<std::pair<ParamId, double>> points) {
        block.next(64);
        for (const auto& [id, value] : points) block.inputParameters().add(id, 0, value);
        ASSERT_EQ(processor->process(block.data()), kResultOk);
    }

    IPtr<LatencyReadingHandler> reader;
    kvxtest::ProcessBlock block{{2, 2}, {2}, 512};
};

TEST_F(LatencyReadOnRestart, TheHostReadsTheNewLatencyBeforeTheProcessorGetsTheValue) {
    GateSettings s;
    s.lookaheadMs = 5.0;
    s.multiband = true;
    s.crossoverPhase = kPhaseLinear;
    s.linkGroup = 2;
    s.linkRole = kRoleSend;
    struct Step {
        const char* name;
        ParamId id;
        uint32 expected;  // at 48000 Hz, blocks of 512
    };
    const Step steps[] = {
        {"Lookahead 5 ms", kLookahead, 240},
        {"Multiband on, zero-latency crossover", kMultiband, 240},
        {"Linear Phase", kCrossoverPhase, 240 + 2559},
        {"Link Group B as Send & Receive", kLinkGroup, 240 + 2559 + 544},
        {"Link Role Send", kLinkRole, 240 + 2559},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(hostEdit(step.id, normalized(step.id, s)), step.expected);
        EXPECT_EQ(processor->getLatencySamples(), step.expected);
    }
    // The processor's store is still the host's business: nothing was delivered yet.
    EXPECT_FLOAT_EQ(storedValue(kLookahead).value(), float(defaultNormalized(kLookahead)));

    // The host hands the same values to the next block: the latency stays.
    deliver({{kLookahead, normalized(kLookahead, s)}, {kCrossoverPhase, normalized(kCrossoverPhase, s)}});
    EXPECT_EQ(processor->getLatencySamples(), 240u + 2559u);
    EXPECT_FLOAT_EQ(storedValue(kLookahead).value(), float(normalized(kLookahead, s)));
}

TEST_F(LatencyReadOnRestart, AutomationAndARestoredStateOvertakeWhatTheControllerAnnounced) {
    GateSettings s;
    s.lookaheadMs = 5.0;
    EXPECT_EQ(hostEdit(kLookahead, normalized(kLookahead, s)), 240u);

    // Automation moves on before the controller hears of it.
    s.lookaheadMs = 2.0;
    deliver({{kLookahead, normalized(kLookahead, s)}});
    EXPECT_EQ(processor->getLatencySamples(), 96u);
    // A block without a point for it keeps what automation set.
    deliver({});
    EXPECT_EQ(processor->getLatencySamples(), 96u);

    // An announcement, then a state restored by the host: the state counts.
    s.lookaheadMs = 8.0;
    EXPECT_EQ(hostEdit(kLookahead, normalized(kLookahead, s)), 384u);
    GateSettings stored;
    stored.lookaheadMs = 3.0;
    std::vector<StatePair> pairs{floatPair(kLookahead, float(normalized(kLookahead, stored)))};
    auto stream = owned(new kvxtest::RecordingStream(buildProcessorState(pairs)));
    ASSERT_EQ(component->setState(stream), kResultOk);
    EXPECT_EQ(processor->getLatencySamples(), 144u);
}

TEST_F(LatencyReadOnRestart, AnAnnouncementWithBadValuesChangesOnlyWhatItCanRead) {
    HostMessage message;
    message.setMessageID(kLatencyValuesMessage);
    IAttributeList* attributes = message.getAttributes();
    attributes->setFloat("lookahead", std::numeric_limits<double>::quiet_NaN());
    attributes->setFloat("multiband", 1.7);  // kept as 1.0: on
    attributes->setFloat("crossoverPhase", std::numeric_limits<double>::infinity());
    attributes->setInt("linkGroup", 3);  // not a float: nothing
    FUnknownPtr<IConnectionPoint> processorSide(processor);
    ASSERT_EQ(processorSide->notify(&message), kResultOk);
    // Still the default lookahead of 1 ms, zero-latency crossover, no link.
    EXPECT_EQ(processor->getLatencySamples(), 48u);

    attributes->setFloat("crossoverPhase", 1.0);
    ASSERT_EQ(processorSide->notify(&message), kResultOk);
    EXPECT_EQ(processor->getLatencySamples(), 48u + 2559u);
}

#if SMTG_OS_LINUX
// An editor's frame brought the only loop: closed before the debounced restart
// came, the restart comes at once, and later edits are not swallowed.
TEST_F(LatencyReadOnRestart, AnEditorClosedBeforeTheDebouncedRestartLeavesNoEditUnheard) {
    auto loop = owned(new kvxtest::TestRunLoop);
    auto frame = owned(new kvxtest::TestPlugFrame);
    frame->runLoop = loop;
    IPtr<IPlugView> view = owned(h.edit->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame), kResultTrue);
    GateSettings s;
    s.lookaheadMs = 5.0;
    ASSERT_EQ(h.edit->setParamNormalized(kLookahead, normalized(kLookahead, s)), kResultOk);
    loop->advance(100);
    EXPECT_TRUE(reader->readLatencies.empty());
    // The host takes the frame back; its loop need not tick for this instance again.
    view->setFrame(nullptr);
    view = nullptr;
    EXPECT_EQ(reader->readLatencies, std::vector<uint32>{240u});
    s.lookaheadMs = 2.0;
    EXPECT_EQ(hostEdit(kLookahead, normalized(kLookahead, s)), 96u);
}

// With a run loop the restart still waits for the edits to end, and reads the
// new value too.
TEST(LatencyReadOnDebouncedRestart, WaitsThenReadsTheNewLatency) {
    ControllerHost h(true);
    h.start();
    auto processor = owned(static_cast<IAudioProcessor*>(KorvaneVXProcessor::createInstance(nullptr)));
    FUnknownPtr<IComponent> component(processor);
    ASSERT_EQ(component->initialize(h.host->unknownCast()), kResultOk);
    {
        FUnknownPtr<IConnectionPoint> controllerSide(h.edit);
        FUnknownPtr<IConnectionPoint> processorSide(processor);
        kvxtest::Connection connection(controllerSide, processorSide);
        auto reader = owned(new LatencyReadingHandler);
        reader->processor = processor;
        h.edit->setComponentHandler(reader);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        ASSERT_EQ(processor->setupProcessing(setup), kResultOk);

        GateSettings s;
        s.lookaheadMs = 5.0;
        h.edit->setParamNormalized(kLookahead, normalized(kLookahead, s));
        h.loop->advance(100);
        EXPECT_TRUE(reader->readLatencies.empty());
        h.loop->advance(200);
        EXPECT_EQ(reader->readLatencies, std::vector<uint32>{240u});
    }
    component->terminate();
}
#endif

}  // namespace
}  // namespace KorvaneVX::test
