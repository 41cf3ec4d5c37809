// The processor as a component: creation, buses, arrangements, sample sizes,
// initialisation with and without REAPER's host extension.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <string>

#include "plugin/PluginIds.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/host/FakeReaperHost.h"

namespace KorvaneVX::test {
namespace {

// Narrows each 16-bit character to char up to the terminating zero, so the name can be compared
// with a plain literal. The cast keeps just the low byte, which is enough for the ASCII names in
// the table below.
std::string busName(const BusInfo& info) {
    std::string s;
    for (const TChar* c = info.name; *c; ++c) s.push_back(static_cast<char>(*c));
    return s;
}

// The raw pointer from createInstance owns one reference, which the release at the end gives back.
// The FUnknownPtr objects hold references of their own, so the processor is destroyed when they go
// out of scope, not at that release.
TEST(ProcessorCreation, CreateInstanceHandsOverOneReferenceThroughTheAudioProcessor) {
    FUnknown* made = KorvaneVXProcessor::createInstance(nullptr);
    ASSERT_NE(made, nullptr);
    // One reference: adding one makes two, and two releases destroy it.
    EXPECT_EQ(made->addRef(), 2u);
    EXPECT_EQ(made->release(), 1u);

    FUnknownPtr<IAudioProcessor> audio(made);
    ASSERT_TRUE(audio);
    // A class with several interfaces has an FUnknown base at a different address for each, so
    // comparing pointers shows which interface was handed out. A caller that casts the result
    // straight to another interface would get a wrong pointer.
    EXPECT_EQ(static_cast<FUnknown*>(audio.get()), made);  // the object handed out is that interface
    FUnknownPtr<IComponent> component(made);
    ASSERT_TRUE(component);
    EXPECT_TRUE(FUnknownPtr<IConnectionPoint>(made));
    FUnknownPtr<IProcessContextRequirements> requirements(made);
    ASSERT_TRUE(requirements);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);

    TUID cid{};
    ASSERT_EQ(component->getControllerClassId(cid), kResultTrue);
    EXPECT_EQ(FUID::fromTUID(cid), kControllerUID);
    EXPECT_EQ(audio->getTailSamples(), 0u);
    made->release();
}

// HostedProcessor has already called initialize by the end of its constructor, so the buses can be
// counted without any further step.
TEST(ProcessorBuses, InitializeDeclaresMainInOutSidechainAndMidiOut) {
    HostedProcessor p;
    ASSERT_EQ(p.initializeResult(), kResultOk);
    IComponent& c = p.component();
    EXPECT_EQ(c.getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(c.getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c.getBusCount(kEvent, kInput), 0);
    EXPECT_EQ(c.getBusCount(kEvent, kOutput), 1);

    struct Expected {
        MediaType type;
        BusDirection dir;
        int32 index;
        const char* name;
        int32 channels;
        BusType busType;
        uint32 flags;
    };
    // Flags are compared for equality, not tested bit by bit. The 0 of the sidechain therefore
    // means that it must not be active by default, while the other three buses must be.
    const Expected table[] = {
        {kAudio, kInput, 0, "Main In", 2, kMain, BusInfo::kDefaultActive},
        {kAudio, kOutput, 0, "Main Out", 2, kMain, BusInfo::kDefaultActive},
        {kAudio, kInput, 1, "Sidechain", 2, kAux, 0},
        {kEvent, kOutput, 0, "MIDI Out", 1, kMain, BusInfo::kDefaultActive},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        BusInfo info{};
        ASSERT_EQ(c.getBusInfo(e.type, e.dir, e.index, info), kResultTrue);
        EXPECT_EQ(busName(info), e.name);
        EXPECT_EQ(info.channelCount, e.channels);
        EXPECT_EQ(info.busType, e.busType);
        EXPECT_EQ(info.flags, e.flags);
        EXPECT_EQ(info.direction, e.dir);
        EXPECT_EQ(info.mediaType, e.type);
    }
    // Starts at 0, which is not kStereo, so a call that reported success without writing the
    // arrangement would still fail the check.
    SpeakerArrangement arr = 0;
    ASSERT_EQ(p.audio().getBusArrangement(kInput, 1, arr), kResultTrue);
    EXPECT_EQ(arr, SpeakerArr::kStereo);
    // The two audio inputs have indices 0 and 1, which makes 2 the first index out of range.
    EXPECT_EQ(c.activateBus(kAudio, kInput, 2, true), kInvalidArgument);
}

TEST(ProcessorBuses, ASecondInitializeIsRefusedAndAReinitializeDeclaresTheBusesOnce) {
    HostedProcessor p;
    auto host = owned(new kvxtest::TestHostContext);
    // The constructor of HostedProcessor was the first initialize. The refusal must come before
    // any bus is added, or the count below would be 4.
    EXPECT_EQ(p.component().initialize(host->unknownCast()), kResultFalse);
    EXPECT_EQ(p.component().getBusCount(kAudio, kInput), 2);
    ASSERT_EQ(p.component().terminate(), kResultOk);
    // terminate has to remove the buses, since initialize adds them again: left in place, they
    // would bring the count after the second initialize to 4 instead of 2.
    EXPECT_EQ(p.component().getBusCount(kAudio, kInput), 0);
    ASSERT_EQ(p.component().initialize(host->unknownCast()), kResultOk);
    EXPECT_EQ(p.component().getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(p.component().getBusCount(kEvent, kOutput), 1);
}

// Main in and main out must be given, one output exactly, both mono or both stereo. A second input
// is optional and may be mono or stereo independently of the main pair, but not empty or wider; a
// third input is refused.
TEST(ProcessorBuses, ArrangementsKeepMainInAndOutEqualAndMonoOrStereo) {
    using namespace SpeakerArr;
    struct Case {
        std::vector<SpeakerArrangement> ins;
        std::vector<SpeakerArrangement> outs;
        bool accepted;
    };
    const Case cases[] = {
        {{kStereo}, {kStereo}, true},
        {{kMono}, {kMono}, true},
        {{kStereo, kMono}, {kStereo}, true},
        {{kMono, kStereo}, {kMono}, true},
        {{kMono, kMono}, {kMono}, true},
        {{kMono}, {kStereo}, false},
        {{kStereo}, {kMono}, false},
        {{k51}, {k51}, false},
        {{kStereo, k51}, {kStereo}, false},
        {{kStereo, kEmpty}, {kStereo}, false},
        {{kStereo, kStereo, kStereo}, {kStereo}, false},
        {{}, {kStereo}, false},
        {{kStereo}, {}, false},
        {{kStereo}, {kStereo, kStereo}, false},
    };
    for (const Case& c : cases) {
        // The first arrangement is printed as 0 for an empty list, because indexing an empty
        // vector is undefined.
        SCOPED_TRACE(::testing::Message() << "ins " << c.ins.size() << " outs " << c.outs.size() << " in0 "
                                          << (c.ins.empty() ? 0 : c.ins[0]) << " out0 "
                                          << (c.outs.empty() ? 0 : c.outs[0]));
        // A fresh processor for each case starts from stereo on all buses, which is what the
        // refused cases are compared with.
        HostedProcessor p;
        // setBusArrangements takes pointers to non-const data, so the const table is copied first.
        auto ins = c.ins;
        auto outs = c.outs;
        const tresult r = p.audio().setBusArrangements(ins.data(), static_cast<int32>(ins.size()), outs.data(),
                                                       static_cast<int32>(outs.size()));
        SpeakerArrangement in0 = 0, in1 = 0, out0 = 0;
        p.audio().getBusArrangement(kInput, 0, in0);
        p.audio().getBusArrangement(kInput, 1, in1);
        p.audio().getBusArrangement(kOutput, 0, out0);
        if (c.accepted) {
            EXPECT_EQ(r, kResultTrue);
            EXPECT_EQ(in0, c.ins[0]);
            EXPECT_EQ(out0, c.outs[0]);
            // A proposal without a sidechain entry leaves that bus as it was: {kMono} to {kMono}
            // gives mono main buses and a stereo sidechain, while {kStereo, kMono} sets the
            // sidechain to mono.
            EXPECT_EQ(in1, c.ins.size() > 1 ? c.ins[1] : kStereo);
        } else {
            // A refusal is all or nothing. For {kMono} to {kStereo} the input must still read
            // stereo, although mono alone would be allowed for it.
            EXPECT_EQ(r, kResultFalse);
            EXPECT_EQ(in0, kStereo);
            EXPECT_EQ(in1, kStereo);
            EXPECT_EQ(out0, kStereo);
        }
    }
    HostedProcessor p;
    SpeakerArrangement out = kStereo;
    // The count claims one input but there is no array behind it, so the pointer has to be checked
    // before it is read.
    EXPECT_EQ(p.audio().setBusArrangements(nullptr, 1, &out, 1), kResultFalse);
}

TEST(ProcessorConnection, ConnectsOncePassesFailuresOnAndDisconnects) {
    HostedProcessor a;
    HostedProcessor b;
    EXPECT_EQ(a.connection().connect(nullptr), kInvalidArgument);
    {
        // The inner scope ends the connection: its destructor must disconnect, or the connect
        // after the scope would be refused like the one to other.
        kvxtest::Connection connection(&a.connection(), &b.connection());
        ASSERT_EQ(connection.result(), kResultOk);
        // This proxy leads to the same processor b but is a different object. Both refusals below
        // show that the peer is recognised by the connection point it was given, not by what lies
        // behind it.
        auto other = owned(new kvxtest::ConnectionProxy(&b.connection()));
        EXPECT_EQ(a.connection().connect(other), kResultFalse);  // already connected
        EXPECT_EQ(a.connection().disconnect(other), kResultFalse);  // not its peer
    }
    // The connection is gone: a new one can be made.
    kvxtest::Connection again(&a.connection(), &b.connection());
    EXPECT_EQ(again.result(), kResultOk);
}

TEST(ProcessorSampleSize, OnlyThirtyTwoBitSamplesAreProcessed) {
    HostedProcessor p;
    EXPECT_EQ(p.audio().canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(p.audio().canProcessSampleSize(kSample64), kResultFalse);
    // The refused set-up must not stop the valid one after it from succeeding.
    EXPECT_EQ(p.setup(48000.0, 512, kSample64), kResultFalse);
    EXPECT_EQ(p.setup(48000.0, 512, kSample32), kResultOk);
}

TEST(ProcessorReaper, ProjectKeyIsTheCurrentProjectAndTheExtensionIsReleasedAtOnce) {
    auto reaper = owned(new kvxtest::FakeReaperHost);
    // Only the addresses of these two variables matter; they serve as distinct, non-null handles
    // for the project and the track.
    int project = 0;
    int track = 0;
    reaper->setParent(3, &project);
    reaper->setParent(1, &track);
    // Read before the processor exists, so that the difference measured inside the scope is what
    // hosting it added.
    const int32 refsBefore = reaper->getRefCount();
    {
        HostedProcessor p(reaper);
        ASSERT_EQ(p.initializeResult(), kResultOk);
        EXPECT_EQ(p.concrete().projectKey(), static_cast<uint64>(reinterpret_cast<uintptr_t>(&project)));
        // One request for the project and none for the track: a key taken from the track, or a
        // repeated query, would show here.
        EXPECT_EQ(reaper->parentRequests(3), 1);
        EXPECT_EQ(reaper->parentRequests(1), 0);
        // Only the host context keeps its reference: the processor kept none.
        EXPECT_EQ(reaper->getRefCount(), refsBefore + 1);
        EXPECT_EQ(p.component().getBusCount(kAudio, kInput), 2);
    }
}

// Three ways to key 0: a host without the extension, an extension that answers null for the
// project, and no host context at all.
TEST(ProcessorReaper, WithoutTheExtensionOrAProjectTheKeyIsZeroAndInitializeSucceeds) {
    HostedProcessor plain;
    EXPECT_EQ(plain.initializeResult(), kResultOk);
    EXPECT_EQ(plain.concrete().projectKey(), 0u);
    EXPECT_EQ(plain.component().getBusCount(kAudio, kOutput), 1);

    auto reaper = owned(new kvxtest::FakeReaperHost);  // answers no project
    HostedProcessor noProject(reaper);
    EXPECT_EQ(noProject.initializeResult(), kResultOk);
    EXPECT_EQ(noProject.concrete().projectKey(), 0u);
    // The request was made, so the zero key comes from the null answer and not from skipping the
    // query.
    EXPECT_EQ(reaper->parentRequests(3), 1);

    // Built by hand because the host context passed to initialize has to be null here. The test
    // must then call terminate itself.
    auto processor = owned(new KorvaneVXProcessor);
    EXPECT_EQ(processor->initialize(nullptr), kResultOk);
    EXPECT_EQ(processor->projectKey(), 0u);
    EXPECT_EQ(processor->terminate(), kResultOk);
}

}  // namespace
}  // namespace KorvaneVX::test
