// What the processor's engine holds of the full path's large buffers: made
// when the host sets up or activates it with settings that need them, let go
// at the next activation once the settings no longer do.

#include "tests/plugin/processor/ProcessorTestSupport.h"

namespace KorvaneVX::test {
namespace {

// The store as a host restores it, with the settings changed by edit.
template <class Edit>
std::vector<uint8_t> stateWith(Edit edit) {
    GateSettings s;
    edit(s);
    std::vector<StatePair> pairs;
    for (ParamId id : {kLinkGroup, kLinkRole, kMultiband, kCrossoverPhase, kBands})
        pairs.push_back(floatPair(id, static_cast<float>(settingsToNormalized(id, s))));
    return processorState(pairs);
}

TEST(ProcessorBuffers, ActivationMakesWhatTheStoredSettingsNeedAndLetsGoOfTheRest) {
    const auto linear = stateWith([](GateSettings& s) {
        s.multiband = true;
        s.crossoverPhase = kPhaseLinear;
    });
    const auto receiver = stateWith([](GateSettings& s) {
        s.linkGroup = 2;
        s.linkRole = kRoleReceive;
    });
    const auto defaults = stateWith([](GateSettings&) {});
    const struct {
        const char* name;
        const std::vector<uint8_t>* state;
        bool rings, crossover;
    } steps[] = {
        {"defaults", &defaults, false, false},
        {"linear phase", &linear, true, true},
        {"link receiver", &receiver, true, false},
        {"defaults again", &defaults, false, false},
    };
    HostedProcessor p;
    ASSERT_EQ(p.setup(48000.0, 512), kResultOk);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto stream = owned(new kvxtest::RecordingStream(*step.state));
        ASSERT_EQ(p.component().setState(stream), kResultOk);
        ASSERT_EQ(p.component().setActive(true), kResultOk);
        EXPECT_EQ(p.concrete().gateEngine().holdsRings(), step.rings);
        EXPECT_EQ(p.concrete().gateEngine().holdsLinearPhase(), step.crossover);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        EXPECT_EQ(block.run(p.audio(), 4, 512), 4);
        ASSERT_EQ(p.component().setActive(false), kResultOk);
    }
    // A set-up for another rate makes them afresh for it.
    auto stream = owned(new kvxtest::RecordingStream(linear));
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    ASSERT_EQ(p.setup(96000.0, 1024), kResultOk);
    EXPECT_TRUE(p.concrete().gateEngine().holdsLinearPhase());
    EXPECT_EQ(p.audio().getLatencySamples(), 96u + 5119u);
}

}  // namespace
}  // namespace KorvaneVX::test
