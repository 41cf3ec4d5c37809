// What a careless or hostile host can throw at both components through their
// VST 3 interfaces: streams that hand out little at a time, indexes out of
// range, broken texts, absurd set-ups and calls from several threads.

#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <functional>
#include <limits>

#include "kvx/Utf16.h"
#include "tests/support/AllocCounter.h"
#include "pluginterfaces/vst/ivstunits.h"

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

// ---- Set-ups no audio interface asks for ----

// The engine's delay at the rate it is prepared for, seen in the audio: after the
// gate has opened on a steady tone, the output is the input that many samples late.
bool delaysBy(HostedProcessor& p, double rate, int32 samples) {
    if (p.component().setActive(true) != kResultOk) return false;
    kvxtest::ProcessBlock block({2}, {2}, 4096, rate);
    block.next(4096);
    fillSine(block, 0, 2, 0.5, 997.0, 0, rate);
    const bool processed = p.audio().process(block.data()) == kResultOk;
    bool aligned = processed;
    for (int32 n = 2048; n < 4096 && aligned; ++n)
        aligned = std::fabs(block.output(0, 0)[n] - block.input(0, 0)[n - samples]) < 1e-4f;
    p.component().setActive(false);
    return aligned;
}

TEST(HostileSetups, RatesFarAboveAnyInterfacesAreRefusedAndKeepThePreparedRate) {
    HostedProcessor p;
    ASSERT_EQ(p.setup(96000.0, 512), kResultOk);
    ASSERT_EQ(p.audio().getLatencySamples(), 96u);  // the default 1 ms lookahead
    const double refused[] = {kMaxSampleRate + 1.0, 1e9, 1e10, 1e12, std::numeric_limits<double>::max()};
    for (const double rate : refused) {
        EXPECT_EQ(p.setup(rate, 512), kResultFalse) << rate;
        EXPECT_EQ(p.audio().getLatencySamples(), 96u) << rate;
    }
    EXPECT_TRUE(delaysBy(p, 96000.0, 96));

    struct Accepted {
        double rate;
        uint32 latency;
    };
    const Accepted accepted[] = {{kMaxSampleRate, 1536u}, {768000.0, 768u}, {44100.0, 44u}};
    for (const Accepted& a : accepted) {
        EXPECT_EQ(p.setup(a.rate, 512), kResultOk) << a.rate;
        EXPECT_EQ(p.audio().getLatencySamples(), a.latency) << a.rate;
    }
}

TEST(HostileSetups, APreparationThatCannotBeAllocatedKeepsThePreviousOne) {
    HostedProcessor p;
    ASSERT_EQ(p.setup(96000.0, 512), kResultOk);
    // The n-th allocation of a preparation for a higher rate fails, for each n in
    // turn, until a preparation needs fewer than n.
    bool prepared = false;
    for (int64_t n = 0; n < 10000 && !prepared; ++n) {
        SCOPED_TRACE(n);
        tresult result = kResultOk;
        {
            kvxtest::AllocFailure oneFails(n, 1);
            result = p.setup(192000.0, 512);
        }
        if (result == kResultOk) {
            prepared = true;
            break;
        }
        ASSERT_EQ(result, kOutOfMemory);
        ASSERT_EQ(p.audio().getLatencySamples(), 96u);
        ASSERT_TRUE(delaysBy(p, 96000.0, 96));
    }
    ASSERT_TRUE(prepared);
    EXPECT_EQ(p.audio().getLatencySamples(), 192u);
    EXPECT_TRUE(delaysBy(p, 192000.0, 192));
}

// ---- Indexes out of range ----

constexpr int32 kOutOfRange[] = {-1, 60, 61, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()};

TEST(HostileIndexes, ParameterInfoOutsideTheSixtyIsRefused) {
    ControllerHost h(false);
    h.start();
    ASSERT_EQ(h.edit->getParameterCount(), 60);
    ParameterInfo info{};
    for (const int32 index : kOutOfRange) {
        info.id = 12345;
        EXPECT_EQ(h.edit->getParameterInfo(index, info), kInvalidArgument) << index;
        EXPECT_EQ(info.id, 12345u) << index;
    }
    ASSERT_EQ(h.edit->getParameterInfo(59, info), kResultTrue);
    EXPECT_EQ(info.id, kGateOpen);
}

TEST(HostileIndexes, TheControllerListsItsRootUnitAndRefusesEveryOtherIndex) {
    ControllerHost h(false);
    for (int round = 0; round < 2; ++round) {  // a second initialise lists it once again, not twice
        SCOPED_TRACE(round);
        h.start();
        FUnknownPtr<IUnitInfo> units(h.edit);
        ASSERT_TRUE(units);
        ASSERT_EQ(units->getUnitCount(), 1);
        UnitInfo info{};
        ASSERT_EQ(units->getUnitInfo(0, info), kResultTrue);
        EXPECT_EQ(info.id, kRootUnitId);
        EXPECT_EQ(info.parentUnitId, kNoParentUnitId);
        EXPECT_EQ(info.programListId, kNoProgramListId);
        EXPECT_EQ(kvx::string128ToUtf8(info.name), "Root");
        for (const int32 index : {-1, 1, 2, std::numeric_limits<int32>::max(), std::numeric_limits<int32>::min()})
            EXPECT_EQ(units->getUnitInfo(index, info), kInvalidArgument) << index;
        h.stop();
    }
    FUnknownPtr<IUnitInfo> units(h.edit);
    UnitInfo info{};
    EXPECT_EQ(units->getUnitInfo(0, info), kInvalidArgument);  // terminated: no units
}

// ---- Typed texts that are not well-formed UTF-16 ----

kvx::Utf16String units(std::initializer_list<unsigned> codes) {
    kvx::Utf16String text;
    for (unsigned c : codes) text.push_back(static_cast<Steinberg::char16>(c));
    return text;
}

TEST(HostileTexts, IllFormedUtf16IsRefusedByEveryParameterWithoutChange) {
    ControllerHost h(false);
    h.start();
    const std::vector<kvx::Utf16String> broken = {
        units({0xDC00}),                  // a lone low surrogate
        units({'1', 0xD800}),             // a high surrogate at the end
        units({0xD800, 0xD800, '5'}),     // a high surrogate before another
        units({'-', '4', 0xDFFF, '0'}),
    };
    for (int32 index = 0; index < h.edit->getParameterCount(); ++index) {
        ParameterInfo info{};
        ASSERT_EQ(h.edit->getParameterInfo(index, info), kResultTrue);
        for (kvx::Utf16String text : broken) {
            double value = 0.42;
            EXPECT_EQ(h.edit->getParamValueByString(info.id, text.data(), value), kResultFalse) << info.id;
            EXPECT_EQ(value, 0.42) << info.id;
        }
    }
    // A well-formed character outside the basic plane is no number, and no trouble either.
    kvx::Utf16String emoji = units({0xD83D, 0xDE00});
    double value = 0.42;
    EXPECT_EQ(h.edit->getParamValueByString(kThreshold, emoji.data(), value), kResultFalse);
    kvx::Utf16String typed = units({'-', '2', '0'});
    EXPECT_EQ(h.edit->getParamValueByString(kThreshold, typed.data(), value), kResultTrue);
    EXPECT_DOUBLE_EQ(value, 0.75);
}

// ---- Memory running out inside an entry point ----

TEST(HostileMemory, NoExceptionLeavesAnEntryPointWhenMemoryRunsOut) {
    const std::vector<uint8_t> state = buildProcessorState({floatPair(kThreshold, 0.25f)});
    HostedProcessor ready;
    auto freshProcessor = owned(new KorvaneVXProcessor);
    auto processorHost = owned(new kvxtest::TestHostContext);
    ControllerHost h(true);
    h.start();
    ControllerHost freshController(false);
    auto readStream = owned(new RecordingStream(state));
    auto writeStream = owned(new RecordingStream);
    auto controllerStream = owned(new RecordingStream(state));
    kvx::Utf16String longText = units({'-', '2', '0', '.'});
    longText.append(40, Steinberg::char16('0'));  // too long for a string's own small buffer
    double typed = 0.42;

    struct Case {
        const char* what;
        std::function<tresult()> call;
        tresult expected;
    };
    const Case cases[] = {
        {"processor initialize", [&] { return freshProcessor->initialize(processorHost->unknownCast()); }, kOutOfMemory},
        {"processor setState", [&] { return ready.component().setState(readStream); }, kOutOfMemory},
        {"processor getState", [&] { return ready.component().getState(writeStream); }, kOutOfMemory},
        {"processor setupProcessing", [&] { return ready.setup(192000.0, 512); }, kOutOfMemory},
        {"controller initialize", [&] { return freshController.edit->initialize(freshController.host->unknownCast()); },
         kOutOfMemory},
        {"controller setComponentState", [&] { return h.edit->setComponentState(controllerStream); }, kOutOfMemory},
        {"controller getParamValueByString", [&] { return h.edit->getParamValueByString(kThreshold, longText.data(), typed); },
         kOutOfMemory},
        {"controller setParamNormalized", [&] { return h.edit->setParamNormalized(kLookahead, 0.9); }, kOutOfMemory},
    };
    for (const Case& c : cases) {
        tresult result = kResultOk;
        {
            kvxtest::AllocFailure noMemory;
            result = c.call();
        }
        EXPECT_EQ(result, c.expected) << c.what;
    }
    EXPECT_EQ(typed, 0.42);
    IPlugView* view = nullptr;
    {
        kvxtest::AllocFailure noMemory;
        view = h.edit->createView(ViewType::kEditor);
    }
    EXPECT_EQ(view, nullptr);
    freshProcessor->terminate();

    // Nothing was lost on the way: with memory again, every call works.
    auto again = owned(new RecordingStream(state));
    ASSERT_EQ(ready.component().setState(again), kResultOk);
    EXPECT_EQ(storedValues(ready.component()).at(kThreshold), 0.25f);
    auto controllerAgain = owned(new RecordingStream(state));
    ASSERT_EQ(h.edit->setComponentState(controllerAgain), kResultOk);
    EXPECT_DOUBLE_EQ(h.edit->getParamNormalized(kThreshold), 0.25);
}

// ---- Two hosts in one process ----

#if SMTG_OS_LINUX
TEST(TwoHostsInOneProcess, EachControllersLatencyRestartRunsOnItsOwnHostsLoop) {
    ControllerHost a(true);
    ControllerHost b(true);
    a.start();
    b.start();  // b's loop is the one added last
    for (const bool editA : {true, false}) {
        SCOPED_TRACE(editA ? "edit on a" : "edit on b");
        ControllerHost& edited = editA ? a : b;
        ControllerHost& other = editA ? b : a;
        const int before = edited.restarts();
        const int otherBefore = other.restarts();
        ASSERT_EQ(edited.edit->setParamNormalized(kLookahead, editA ? 0.7 : 0.3), kResultOk);
        EXPECT_EQ(edited.loop->timerCount(), 1);
        EXPECT_EQ(other.loop->timerCount(), 0);
        other.loop->advance(500);
        EXPECT_EQ(edited.restarts(), before);
        edited.loop->advance(500);
        EXPECT_EQ(edited.restarts(), before + 1);
        EXPECT_EQ(other.restarts(), otherBefore);
    }
}

TEST(TwoHostsInOneProcess, AControllerWhoseHostHasNoLoopNeverUsesAnotherHostsLoop) {
    ControllerHost withLoop(true);
    ControllerHost without(false);
    withLoop.start();
    without.start();
    ASSERT_EQ(without.edit->setParamNormalized(kLookahead, 0.7), kResultOk);
    EXPECT_EQ(withLoop.loop->timerCount(), 0);
    EXPECT_EQ(without.restarts(), 1);  // no timer of its own: the restart comes at once
}
#endif

}  // namespace
}  // namespace KorvaneVX::test
