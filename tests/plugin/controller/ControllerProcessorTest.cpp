// Controller and processor connected in the test host: the messages the
// controller sends, as the processor's side of the connection sees them, and
// one edit travelling from the controller through the host into the processor.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/plugin/controller/ControllerProcessorFixture.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "plugin/state/PairChunk.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/state/ProcessorState.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/host/ProcessBlock.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = kvxtest::RecordingComponentHandler::Kind;

using test::ControllerAndProcessor;

using Sent = std::vector<std::pair<std::string, int64>>;

TEST_F(ControllerAndProcessor, MonitorModeIsClampedStoredAndAlwaysSent) {
    const std::pair<uint32, uint32> modes[] = {{7, 0}, {3, 3}, {4, 4}, {4, 4}, {0, 0}, {0xFFFFFFFF, 0}, {1, 1}};
    Sent expected;
    for (const auto& [in, out] : modes) {
        h.controller->setMonitorMode(in);
        EXPECT_EQ(h.controller->getMonitorMode(), out) << in;
        expected.emplace_back("KorvaneVX.Monitor", out);
    }
    EXPECT_EQ(sentMessages(), expected);
}

TEST_F(ControllerAndProcessor, DestroyedEditorResetsTheMonitorModeBeforeClosing) {
    h.controller->sendEditorOpen(true);
    h.controller->setMonitorMode(2);
    sent().clearMessages();
    // The SDK's editor view tells its controller when it is destroyed.
    owned(new EditorView(h.controller));
    EXPECT_EQ(sentMessages(), (Sent{{"KorvaneVX.Monitor", 0}, {"KorvaneVX.EditorOpen", 0}}));
    EXPECT_EQ(h.controller->getMonitorMode(), 0u);

    sent().clearMessages();
    owned(new EditorView(h.controller));
    EXPECT_EQ(sentMessages(), (Sent{{"KorvaneVX.EditorOpen", 0}}));
    h.controller->sendEditorOpen(true);
    EXPECT_EQ(sentMessages().back(), (std::pair<std::string, int64>{"KorvaneVX.EditorOpen", 1}));
}

TEST_F(ControllerAndProcessor, NothingIsSentWithoutAMessageOrAPeerButTheModeIsKept) {
    h.host->setMessagesAvailable(false);
    h.controller->setMonitorMode(3);
    h.controller->sendEditorOpen(true);
    EXPECT_EQ(h.controller->getMonitorMode(), 3u);
    EXPECT_TRUE(sent().messages().empty());

    h.host->setMessagesAvailable(true);
    connection->disconnect();
    h.controller->setMonitorMode(4);
    EXPECT_EQ(h.controller->getMonitorMode(), 4u);
    EXPECT_TRUE(sent().messages().empty());
}

TEST_F(ControllerAndProcessor, AnEditReachesTheProcessorAndBothShowTheSameValueAndText) {
    struct Edit {
        ParamID id;
        double value;  // exact in single precision, as the processor stores it
        const char* text;
    };
    const Edit edits[] = {{kThreshold, 0.3125, "-55.0"}, {kLinkGroup, 0.375, "C"}, {kMidiNote, 0.5, "64"},
                          {kBypass, 1.0, "On"}};
    ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
    ASSERT_EQ(processor->setupProcessing(setup), kResultOk);
    ASSERT_EQ(component->setActive(true), kResultOk);
    kvxtest::ProcessBlock block({2, 2}, {2}, 512);

    for (const Edit& e : edits) {
        h.handler->clear();
        // An edit in the controller, as the editor makes it.
        ASSERT_EQ(h.edit->setParamNormalized(e.id, e.value), kResultOk);
        h.controller->beginEdit(e.id);
        h.controller->performEdit(e.id, e.value);
        h.controller->endEdit(e.id);
        // The host hands what it was told to the processor's next block.
        block.next(64);
        for (const auto& call : h.handler->calls())
            if (call.kind == Kind::PerformEdit) block.inputParameters().add(call.id, 0, call.value);
        ASSERT_EQ(processor->process(block.data()), kResultOk);

        const std::optional<float> stored = storedValue(e.id);
        ASSERT_TRUE(stored.has_value()) << e.id;
        EXPECT_DOUBLE_EQ(double(*stored), h.edit->getParamNormalized(e.id)) << e.id;
        EXPECT_EQ(h.text(e.id, double(*stored)), e.text);
        EXPECT_EQ(h.text(e.id, h.edit->getParamNormalized(e.id)), e.text);
    }
    component->setActive(false);
}

}  // namespace
}  // namespace KorvaneVX
