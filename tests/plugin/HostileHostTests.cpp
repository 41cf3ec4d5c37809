// What a careless or hostile host can throw at both components through their
// VST 3 interfaces: streams that hand out little at a time, indexes out of
// range, broken texts, absurd set-ups and calls from several threads.

#include "tests/plugin/ControllerTestSupport.h"
#include "tests/plugin/ProcessorTestSupport.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::RecordingStream;

// ---- Stored state from streams that give fewer bytes than asked for ----

TEST(HostileStreams, ShortReadsStillRestoreEveryStoredValue) {
    const std::vector<uint8_t> state =
        buildProcessorState({floatPair(kThreshold, 0.25f), floatPair(kLookahead, 0.5f), floatPair(kBand3Depth, 0.125f)});
    for (const int32 perRead : {1, 100, 4095}) {
        SCOPED_TRACE(perRead);
        HostedProcessor p;
        auto stream = owned(new RecordingStream(state));
        stream->setReadLimit(perRead);
        ASSERT_EQ(p.component().setState(stream), kResultOk);
        const auto values = storedValues(p.component());
        EXPECT_EQ(values.at(kThreshold), 0.25f);
        EXPECT_EQ(values.at(kLookahead), 0.5f);
        EXPECT_EQ(values.at(kBand3Depth), 0.125f);

        ControllerHost h(false);
        h.start();
        auto toController = owned(new RecordingStream(state));
        toController->setReadLimit(perRead);
        ASSERT_EQ(h.edit->setComponentState(toController), kResultOk);
        EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kThreshold), 0.25);
        EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kLookahead), 0.5);
        EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kBand3Depth), 0.125);
    }
}

}  // namespace
}  // namespace KorvaneVX::test
