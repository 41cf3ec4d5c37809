// The AudioEffect base the processor builds on: buses, arrangements, sample
// size and setup, through the VST 3 interfaces.

#include "public.sdk/source/vst/vstaudioeffect.h"

#include "kvx/Utf16.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Exposes the protected setup so tests can see what was stored.
class ProbeEffect : public AudioEffect {
public:
    // Returns a reference to the live member, so a call after setupProcessing sees the new values
    // without a fresh copy.
    const ProcessSetup& setup() const { return processSetup; }
};

// A subclass widening the sample sizes: setupProcessing must follow it.
class DoublePrecisionEffect : public ProbeEffect {
public:
    // The base accepts kSample32 alone. This override must keep the exact virtual signature, since
    // setupProcessing reaches it by virtual call.
    tresult PLUGIN_API canProcessSampleSize(int32 size) override {
        return size == kSample32 || size == kSample64 ? kResultTrue : kResultFalse;
    }
};

// The processor's four buses: main in/out, a sidechain and a MIDI output.
class AudioEffectTest : public ::testing::Test {
protected:
    // Indexes count per media type and direction, in the order of the add calls. The sidechain is
    // therefore audio input 1, although Main Out is added between the two inputs. Reordering the
    // inputs here would break the indexes used in the tests.
    void SetUp() override {
        effect = owned(new ProbeEffect);
        effect->addAudioInput(STR16("Main In"), SpeakerArr::kStereo);
        effect->addAudioOutput(STR16("Main Out"), SpeakerArr::kStereo);
        // Type and flags are given here because the bus is auxiliary and must not start active;
        // Main Out leaves them out and is reported as kMain and kDefaultActive.
        effect->addAudioInput(STR16("Sidechain"), SpeakerArr::kStereo, kAux, 0);
        effect->addEventOutput(STR16("MIDI Out"), 1);
    }
    // EXPECT is used because ASSERT needs a function returning void. If the lookup fails, the test
    // goes on with whatever arr holds, initially 0.
    SpeakerArrangement arrangement(BusDirection dir, int32 index) {
        SpeakerArrangement arr = 0;
        EXPECT_EQ(effect->getBusArrangement(dir, index, arr), kResultTrue);
        return arr;
    }
    IPtr<ProbeEffect> effect;
};

TEST_F(AudioEffectTest, AnswersProcessorInterfacesOnTopOfComponent) {
    // AudioEffect inherits FUnknown along several paths, so a direct conversion would be
    // ambiguous. Going through IAudioProcessor picks one of them.
    FUnknown* unknown = static_cast<IAudioProcessor*>(effect.get());
    EXPECT_TRUE(FUnknownPtr<IAudioProcessor>(unknown));
    EXPECT_TRUE(FUnknownPtr<IProcessContextRequirements>(unknown));
    EXPECT_TRUE(FUnknownPtr<IComponent>(unknown));
    EXPECT_TRUE(FUnknownPtr<IPluginBase>(unknown));
    EXPECT_TRUE(FUnknownPtr<IConnectionPoint>(unknown));
    EXPECT_FALSE(FUnknownPtr<IEditController>(unknown));
    // Every answered interface reaches the same object.
    FUnknownPtr<IComponent> component(unknown);
    ASSERT_TRUE(component);
    // Queries back from the component pointer, which may be a different address within the object,
    // and expects the address the test started from.
    FUnknownPtr<IAudioProcessor> back(component.get());
    EXPECT_EQ(back.get(), static_cast<IAudioProcessor*>(effect.get()));
}

TEST_F(AudioEffectTest, DeclaredBusesAreReportedInOrderWithTheirInfo) {
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 1);

    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    EXPECT_EQ(kvx::string128ToUtf8(info.name), "Sidechain");
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.flags, 0u);
    EXPECT_EQ(info.channelCount, 2);

    ASSERT_EQ(effect->getBusInfo(kAudio, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(kvx::string128ToUtf8(info.name), "Main Out");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));

    ASSERT_EQ(effect->getBusInfo(kEvent, kOutput, 0, info), kResultTrue);
    EXPECT_EQ(kvx::string128ToUtf8(info.name), "MIDI Out");
    EXPECT_EQ(info.mediaType, kEvent);
    EXPECT_EQ(info.channelCount, 1);

    // No channel count is passed here, and the bus reports 16, while MIDI Out was declared with 1.
    ASSERT_NE(effect->addEventInput(STR16("MIDI In")), nullptr);
    ASSERT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kResultTrue);
    EXPECT_EQ(info.channelCount, 16);
}

TEST_F(AudioEffectTest, MoreBusesThanDeclaredAreRefusedAndChangeNothing) {
    SpeakerArrangement ins[3] = {SpeakerArr::kMono, SpeakerArr::kMono, SpeakerArr::kMono};
    SpeakerArrangement outs[2] = {SpeakerArr::kMono, SpeakerArr::kMono};
    // Three inputs exceed the two declared while the outputs fit. The next call turns this round:
    // two inputs fit but two outputs exceed the one declared, so both counts must be checked
    // before an input is stored.
    EXPECT_EQ(effect->setBusArrangements(ins, 3, outs, 1), kResultFalse);
    EXPECT_EQ(effect->setBusArrangements(ins, 2, outs, 2), kResultFalse);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kStereo);
}

TEST_F(AudioEffectTest, AcceptedArrangementsAreStoredAndReported) {
    SpeakerArrangement ins[2] = {SpeakerArr::kMono, SpeakerArr::k51};
    SpeakerArrangement outs[1] = {SpeakerArr::kMono};
    EXPECT_EQ(effect->setBusArrangements(ins, 2, outs, 1), kResultTrue);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kMono);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::k51);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);
    BusInfo info{};
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultTrue);
    // The channel count follows the stored arrangement: 5.1 has six speakers, so the sidechain
    // goes from 2 to 6 channels.
    EXPECT_EQ(info.channelCount, 6);

    // Fewer than declared: only the given buses change.
    SpeakerArrangement stereo[1] = {SpeakerArr::kStereo};
    // A null array is accepted when its count is 0; with a count of 1 it is an invalid argument,
    // as the test of bad arguments shows.
    EXPECT_EQ(effect->setBusArrangements(stereo, 1, nullptr, 0), kResultTrue);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kStereo);
    EXPECT_EQ(arrangement(kInput, 1), SpeakerArr::k51);
    EXPECT_EQ(arrangement(kOutput, 0), SpeakerArr::kMono);
}

TEST_F(AudioEffectTest, BadArrangementArgumentsAreRejectedSafely) {
    SpeakerArrangement one[1] = {SpeakerArr::kMono};
    EXPECT_EQ(effect->setBusArrangements(one, -1, one, 1), kInvalidArgument);
    EXPECT_EQ(effect->setBusArrangements(nullptr, 1, one, 1), kInvalidArgument);
    // The input array is valid here and asks for mono. Input 0 must still be stereo afterwards, so
    // the outputs are checked before the inputs are stored.
    EXPECT_EQ(effect->setBusArrangements(one, 1, nullptr, 1), kInvalidArgument);
    EXPECT_EQ(arrangement(kInput, 0), SpeakerArr::kStereo);

    SpeakerArrangement arr = 0;
    // Two inputs occupy indexes 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(effect->getBusArrangement(kInput, 2, arr), kInvalidArgument);
    EXPECT_EQ(effect->getBusArrangement(kOutput, -1, arr), kInvalidArgument);
}

TEST_F(AudioEffectTest, OnlyThirtyTwoBitSamplesAndSetupFollowsThat) {
    EXPECT_EQ(effect->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(effect->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(effect->canProcessSampleSize(7), kResultFalse);

    // The fields are process mode, sample size, largest block and sample rate, in that order. Only
    // the 64-bit sample size makes this setup unacceptable; the accepted one below differs in
    // nothing else.
    ProcessSetup refused{kOffline, kSample64, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(refused), kResultFalse);
    // A refused setup must not be stored in part: rate and block size keep their initial 44100 and
    // 1024 instead of 96000 and 256.
    EXPECT_EQ(effect->setup().sampleRate, 44100.0);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 1024);

    ProcessSetup accepted{kOffline, kSample32, 256, 96000.0};
    EXPECT_EQ(effect->setupProcessing(accepted), kResultOk);
    EXPECT_EQ(effect->setup().processMode, kOffline);
    EXPECT_EQ(effect->setup().symbolicSampleSize, kSample32);
    EXPECT_EQ(effect->setup().maxSamplesPerBlock, 256);
    EXPECT_EQ(effect->setup().sampleRate, 96000.0);
}

TEST(AudioEffectSubclass, SetupAsksTheOverriddenSampleSizeCheck) {
    auto effect = owned(new DoublePrecisionEffect);
    ProcessSetup setup{kRealtime, kSample64, 64, 48000.0};
    // The plain base refuses kSample64, so success here proves that setupProcessing calls the
    // virtual check and has no fixed rule of its own.
    EXPECT_EQ(effect->setupProcessing(setup), kResultOk);
    EXPECT_EQ(effect->setup().symbolicSampleSize, kSample64);
}

TEST_F(AudioEffectTest, DefaultsOfTheRemainingProcessorCalls) {
    EXPECT_EQ(effect->setProcessing(true), kNotImplemented);
    EXPECT_EQ(effect->getLatencySamples(), 0u);
    EXPECT_EQ(effect->getTailSamples(), 0u);
    EXPECT_EQ(effect->getProcessContextRequirements(), 0u);
    // A default ProcessData is enough, because the base process returns kNotImplemented; a real
    // processor has to override it.
    ProcessData data;
    EXPECT_EQ(effect->process(data), kNotImplemented);
}

}  // namespace
