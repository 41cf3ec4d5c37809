// The in-process test host: each piece behaves as a host's would, so plug-in
// tests built on it test the plug-in and not the host.

#include "tests/host/ConnectionProxy.h"
#include "tests/host/EventList.h"
#include "tests/host/FakeReaperHost.h"
#include "tests/host/ParameterChanges.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/RecordingComponentHandler.h"
#include "tests/host/TestHostContext.h"
#include "tests/host/TestRunLoop.h"
#include "tests/support/AllocCounter.h"

#include "kvx/Utf16.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/vstaudioeffect.h"
#include "pluginterfaces/vst/ivstattributes.h"

#include <gtest/gtest.h>

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kvxtest;

namespace {

TEST(TestHostParameters, QueuesAreFoundByIdAndKeepTheirPointsInOrder) {
    // Room for two queues of two points each. Parameter 100 fills its queue with two points, 200
    // takes the second queue, and so the third point and the third id are both refused.
    ParameterChanges changes(2, 2);
    EXPECT_TRUE(changes.add(100, 0, 0.2));
    EXPECT_TRUE(changes.add(100, 64, 0.8));
    EXPECT_FALSE(changes.add(100, 65, 0.9));  // queue full
    EXPECT_TRUE(changes.add(200, 0, 0.5));
    EXPECT_FALSE(changes.add(300, 0, 0.5));  // all queues used
    ASSERT_EQ(changes.getParameterCount(), 2);
    IParamValueQueue* q = changes.getParameterData(0);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->getParameterId(), 100u);
    ASSERT_EQ(q->getPointCount(), 2);
    int32 offset = -1;
    ParamValue value = -1;
    ASSERT_EQ(q->getPoint(1, offset, value), kResultOk);
    EXPECT_EQ(offset, 64);
    EXPECT_EQ(value, 0.8);
    EXPECT_EQ(q->getPoint(2, offset, value), kInvalidArgument);
    EXPECT_EQ(changes.getParameterData(2), nullptr);
    // The last stored point counts: 0.8, not the refused 0.9. A parameter without a queue gives no
    // value, which differs from a value of 0.
    EXPECT_EQ(changes.lastValue(100), 0.8);
    EXPECT_FALSE(changes.lastValue(300).has_value());

    int32 index = -1;
    // Asking for a known id returns its existing queue and index, even though all queues are
    // taken.
    EXPECT_EQ(changes.addParameterData(200, index), changes.getParameterData(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(changes.addParameterData(300, index), nullptr);
    // The failed call resets the index, which still held 1 from the call before.
    EXPECT_EQ(index, -1);

    changes.clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    IParamValueQueue* fresh = changes.addParameterData(300, index);
    ASSERT_NE(fresh, nullptr);
    // With both queues used before clear, this one may reuse storage that held points, so its
    // count has to start again at 0.
    EXPECT_EQ(fresh->getPointCount(), 0);
}

TEST(TestHostEvents, ListHoldsEventsUpToItsCapacity) {
    EventList list(2);
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.noteOn.pitch = 36;
    EXPECT_EQ(list.addEvent(e), kResultOk);
    // The same Event object is changed and added again, so the list has to store copies.
    e.noteOn.pitch = 38;
    EXPECT_EQ(list.addEvent(e), kResultOk);
    EXPECT_EQ(list.addEvent(e), kResultFalse);
    ASSERT_EQ(list.getEventCount(), 2);
    Event out{};
    ASSERT_EQ(list.getEvent(1, out), kResultOk);
    EXPECT_EQ(out.noteOn.pitch, 38);
    EXPECT_EQ(list.getEvent(2, out), kInvalidArgument);
    EXPECT_EQ(list.getEvent(-1, out), kInvalidArgument);
}

// Stands in for a processor: copies input to output, reports a parameter and
// a note, and checks the block it was handed.
class EchoEffect : public AudioEffect {
public:
    // Holds -1 until a block arrives, and again after a block without a process context.
    int64 lastProjectTime = -1;
    // Each output sample is twice the input sample, so a result can't be mistaken for an untouched
    // or shared buffer. Input bus 0 needs at least as many channels as output bus 0, and the
    // output parameter and event lists must be set; the ProcessBlock used below meets both.
    tresult PLUGIN_API process(ProcessData& data) override {
        lastProjectTime = data.processContext ? data.processContext->projectTimeSamples : -1;
        for (int32 c = 0; c < data.outputs[0].numChannels; ++c)
            for (int32 i = 0; i < data.numSamples; ++i)
                data.outputs[0].channelBuffers32[c][i] = data.inputs[0].channelBuffers32[c][i] * 2.0f;
        int32 index = 0;
        // A full container returns no queue, and the point is then skipped. The index variable
        // first receives the queue's position and then the point's.
        if (IParamValueQueue* q = data.outputParameterChanges->addParameterData(901, index))
            q->addPoint(0, 1.0, index);
        Event e{};
        e.type = Event::kNoteOnEvent;
        data.outputEvents->addEvent(e);
        return kResultOk;
    }
};

TEST(TestHostProcessBlock, BlocksRunWithoutHostAllocationsAndTheContextMovesOn) {
    // Two input buses with 2 and 1 channels, one output bus with 2 channels, and at most 64
    // samples per block.
    ProcessBlock block({2, 1}, {2}, 64);
    EXPECT_EQ(block.data().numInputs, 2);
    EXPECT_EQ(block.data().numOutputs, 1);
    EXPECT_EQ(block.inputBus(1).numChannels, 1);
    EXPECT_NE(block.input(0, 0), block.input(0, 1));
    EXPECT_NE(block.input(0, 0), block.output(0, 0));

    // The effect and the vectors are made before the counter starts, so their construction isn't
    // counted.
    auto effect = owned(new EchoEffect);
    std::vector<int64> times;
    std::vector<float> firstOut;
    int32 ok = 0;
    {
        AllocCounter counter;
        // Runs three blocks of 32 samples. The first callback fills the inputs before the effect
        // processes the block, the second reads the results after it.
        ok = block.run(
            *effect, 3, 32,
            [](ProcessBlock& b, int32 i) {
                // Block i is filled with i + 1, so the doubled outputs of the three blocks are 2,
                // 4 and 6.
                for (int32 n = 0; n < 32; ++n) b.input(0, 0)[n] = static_cast<float>(i + 1);
                b.inputParameters().add(100, 0, 0.5);
            },
            [&](ProcessBlock& b, int32) {
                // One parameter and one event in each block means the containers are emptied
                // between blocks; otherwise the events would add up to 2 and 3.
                EXPECT_EQ(b.outputParameters().getParameterCount(), 1);
                EXPECT_EQ(b.outputEvents().getEventCount(), 1);
                times.push_back(effect->lastProjectTime);
                firstOut.push_back(b.output(0, 0)[0]);
            });
        // Only the recording vectors above may allocate here.
        EXPECT_LE(counter.count(), 8);
    }
    EXPECT_EQ(ok, 3);
    EXPECT_EQ(times, (std::vector<int64>{0, 32, 64}));
    EXPECT_EQ(firstOut, (std::vector<float>{2.0f, 4.0f, 6.0f}));

    // A stopped transport keeps its position; next() empties the containers.
    block.context().state = 0;
    // The run ended with the block at position 64. Two calls with a stopped transport leave it
    // there; once playing, the next 16-sample step gives 64 + 16 = 80.
    block.next(16);
    block.next(16);
    EXPECT_EQ(block.context().projectTimeSamples, 64);
    block.context().state = ProcessContext::kPlaying;
    block.next(16);
    EXPECT_EQ(block.context().projectTimeSamples, 80);
    EXPECT_EQ(block.outputParameters().getParameterCount(), 0);
    EXPECT_EQ(block.inputParameters().getParameterCount(), 0);
    EXPECT_EQ(block.data().numSamples, 16);
    // A request above the maximum is cut to the 64 samples the buffers were made for.
    EXPECT_EQ(block.next(1000).numSamples, 64);
}

TEST(TestHostProcessBlock, PreparingBlocksAllocatesNothing) {
    ProcessBlock block({2, 2}, {2}, 512);
    // Started after the block is built, because buffers and containers may allocate during
    // construction but not while blocks are prepared.
    AllocCounter counter;
    for (int i = 0; i < 100; ++i) {
        block.next(512);
        // The ids cycle through ten values. As next empties the containers each time, a block
        // holds a single parameter and a single event.
        block.inputParameters().add(static_cast<ParamID>(i % 10), 0, 0.5);
        Event e{};
        block.inputEvents().addEvent(e);
    }
    EXPECT_EQ(counter.count(), 0);
}

TEST(TestHostComponentHandler, RecordsEveryCallInOrder) {
    auto handler = owned(new RecordingComponentHandler);
    // The calls go through the interface pointer, as a plug-in would make them, while the recorded
    // calls are read from the handler itself.
    IComponentHandler* h = handler;
    h->beginEdit(7);
    h->performEdit(7, 0.25);
    h->endEdit(7);
    h->restartComponent(kLatencyChanged);
    ASSERT_EQ(handler->calls().size(), 4u);
    // The calls are stored as begin, perform, end and restart at indexes 0 to 3, so the value is
    // found at 1 and the restart flags at 3.
    EXPECT_EQ(handler->calls()[1].kind, RecordingComponentHandler::Kind::PerformEdit);
    EXPECT_EQ(handler->calls()[1].id, 7u);
    EXPECT_EQ(handler->calls()[1].value, 0.25);
    EXPECT_EQ(handler->calls()[3].flags, kLatencyChanged);
    EXPECT_EQ(handler->count(RecordingComponentHandler::Kind::RestartComponent), 1);
    EXPECT_TRUE(FUnknownPtr<IComponentHandler>(handler->unknownCast()));
}

// A peer that keeps what it was told.
class Listener : public FObject, public IConnectionPoint {
public:
    std::vector<std::string> ids;
    // Holds a counted reference from connect to disconnect, so a missing disconnect would keep the
    // other side alive.
    IPtr<IConnectionPoint> peer;
    tresult PLUGIN_API connect(IConnectionPoint* other) override {
        peer = other;
        return kResultOk;
    }
    tresult PLUGIN_API disconnect(IConnectionPoint*) override {
        peer = nullptr;
        return kResultOk;
    }
    tresult PLUGIN_API notify(IMessage* message) override {
        // Copies the id into a string, so the entry stays valid after the sender has released the
        // message.
        ids.emplace_back(message->getMessageID());
        return kResultOk;
    }
    // These macros supply queryInterface and the reference counting. Interfaces not listed are
    // passed on to FObject, which also holds the single count for both bases.
    DEFINE_INTERFACES
        DEF_INTERFACE(IConnectionPoint)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

TEST(TestHostContextAndConnection, ComponentMessagesTravelThroughTheProxies) {
    auto host = owned(new TestHostContext);
    auto effect = owned(new AudioEffect);
    auto listener = owned(new Listener);
    // Must come before allocateMessage, which gets its message from the host context handed over
    // here.
    ASSERT_EQ(effect->initialize(host->unknownCast()), kResultOk);
    {
        // The inner block limits the connection's life: its destructor disconnects both sides,
        // which the checks after the block rely on.
        Connection connection(effect, listener);
        ASSERT_EQ(connection.result(), kResultOk);
        ASSERT_TRUE(effect->getPeer());
        // allocateMessage returns a reference that belongs to the caller; owned takes it over
        // without adding another.
        IPtr<IMessage> message = owned(effect->allocateMessage());
        ASSERT_TRUE(message);
        message->setMessageID("KorvaneVX.Monitor");
        message->getAttributes()->setInt("mode", 3);
        // The effect is side A, so the message is recorded by fromA on its way to the listener.
        // Nothing is sent back, and fromB stays empty.
        EXPECT_EQ(effect->sendMessage(message), kResultOk);
        EXPECT_EQ(listener->ids, (std::vector<std::string>{"KorvaneVX.Monitor"}));
        EXPECT_EQ(connection.fromA().messageIds(), (std::vector<std::string>{"KorvaneVX.Monitor"}));
        EXPECT_EQ(connection.fromA().intAttribute(0, "mode"), 3);
        // An attribute that was never set gives no value, so it can't be confused with a stored 0.
        EXPECT_FALSE(connection.fromA().intAttribute(0, "open").has_value());
        EXPECT_TRUE(connection.fromB().messages().empty());
    }
    // Gone with the connection.
    EXPECT_FALSE(effect->getPeer());
    EXPECT_FALSE(listener->peer);
    EXPECT_EQ(host->messagesCreated(), 1);

    // Simulates a host that can't supply messages; the component then has to pass on a null
    // pointer.
    host->setMessagesAvailable(false);
    EXPECT_EQ(effect->allocateMessage(), nullptr);
    EXPECT_EQ(effect->terminate(), kResultOk);
}

TEST(TestHostContextAndConnection, OffersExtensionsOnlyWhenSet) {
    auto host = owned(new TestHostContext);
    FUnknown* context = host->unknownCast();
    EXPECT_TRUE(FUnknownPtr<IHostApplication>(context));
    EXPECT_FALSE(FUnknownPtr<KorvaneVX::IReaperHostApplication>(context));

    String128 name{};
    ASSERT_EQ(FUnknownPtr<IHostApplication>(context)->getName(name), kResultOk);
    EXPECT_EQ(kvx::string128ToUtf8(name), "KorvaneVX Test Host");

    auto reaper = owned(new FakeReaperHost);
    host->setReaperExtension(reaper);
    // The interface is queried again after the extension is set, since the earlier query ran on
    // the same context and found nothing.
    FUnknownPtr<KorvaneVX::IReaperHostApplication> extension(context);
    ASSERT_TRUE(extension);
    // The context hands out the extension object itself, not a wrapper around it.
    EXPECT_EQ(extension.get(), static_cast<KorvaneVX::IReaperHostApplication*>(reaper.get()));

#if SMTG_OS_LINUX
    EXPECT_FALSE(FUnknownPtr<Linux::IRunLoop>(context));
    auto loop = owned(new TestRunLoop);
    host->setRunLoop(loop);
    EXPECT_TRUE(FUnknownPtr<Linux::IRunLoop>(context));
#endif

    // Attribute lists can be made on their own too; other classes cannot.
    TUID attrIid;
    // createInstance takes ids as raw bytes, so the interface id is converted first. It serves as
    // class id and interface id alike.
    IAttributeList::iid.toTUID(attrIid);
    void* obj = nullptr;
    ASSERT_EQ(host->createInstance(attrIid, attrIid, &obj), kResultOk);
    static_cast<IAttributeList*>(obj)->release();
    TUID otherIid;
    IHostApplication::iid.toTUID(otherIid);
    EXPECT_EQ(host->createInstance(otherIid, otherIid, &obj), kResultFalse);
    // obj still holds the address of the list released above, so null proves that the host cleared
    // it when refusing.
    EXPECT_EQ(obj, nullptr);
}

TEST(TestHostReaper, AnswersWhatTheTestSetAndCountsRequests) {
    auto reaper = owned(new FakeReaperHost);
    // Only the addresses of these two variables matter: they are distinct pointers that the test
    // can recognise in the answers.
    int project = 0;
    int function = 0;
    reaper->setParent(3, &project);
    reaper->setApi("GetMediaTrackInfo_Value", &function);
    KorvaneVX::IReaperHostApplication* r = reaper;
    EXPECT_EQ(r->getReaperParent(3), &project);
    EXPECT_EQ(r->getReaperParent(1), nullptr);
    EXPECT_EQ(r->getReaperApi("GetMediaTrackInfo_Value"), &function);
    EXPECT_EQ(r->getReaperApi("Other"), nullptr);
    EXPECT_EQ(r->getReaperApi(nullptr), nullptr);
    EXPECT_EQ(reaper->parentRequests(3), 1);
    // A request for an unknown name is recorded too, but one with a null name is not.
    EXPECT_EQ(reaper->apiRequests(), (std::vector<std::string>{"GetMediaTrackInfo_Value", "Other"}));
}

#if SMTG_OS_LINUX
// Counts ticks and may change the loop from inside its tick.
class Handler : public FObject, public Linux::ITimerHandler {
public:
    std::vector<uint64> at;
    // A plain pointer without a reference. It must be set before the first tick, because onTimer
    // reads the clock through it without a check.
    TestRunLoop* loop = nullptr;
    bool unregisterInside = false;
    void PLUGIN_API onTimer() override {
        at.push_back(loop->nowMs());
        // Removes the timer while the loop is calling it, so the loop has to cope with its list
        // changing during dispatch.
        if (unregisterInside) loop->unregisterTimer(this);
    }
    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

TEST(TestHostRunLoop, ClockStepsThroughEveryDueTimeAndTellsTheListener) {
    auto loop = owned(new TestRunLoop);
    auto a = owned(new Handler);
    auto b = owned(new Handler);
    a->loop = loop;
    b->loop = loop;
    b->unregisterInside = true;
    std::vector<uint64> seen;
    loop->setClockListener([&](uint64 now) { seen.push_back(now); });
    ASSERT_EQ(loop->registerTimer(a, 40), kResultTrue);
    ASSERT_EQ(loop->registerTimer(b, 60), kResultTrue);
    loop->pump();
    // pump does not move the clock, so with the first timer due at 40 nothing has fired yet.
    EXPECT_TRUE(a->at.empty());
    // The clock stops at each due time on the way: 40, 60, 80 and 120, then at the end, 130. The
    // second timer removes itself at 60, so at 120 only the first one ticks.
    loop->advance(130);
    EXPECT_EQ(a->at, (std::vector<uint64>{40, 80, 120}));
    EXPECT_EQ(b->at, (std::vector<uint64>{60}));
    EXPECT_EQ(seen, (std::vector<uint64>{40, 60, 80, 120, 130}));
    EXPECT_EQ(loop->timerCount(), 1);
    // The second timer is already gone, so removing it again fails, while the first is still
    // registered and can be removed.
    EXPECT_EQ(loop->unregisterTimer(b), kResultFalse);
    EXPECT_EQ(loop->unregisterTimer(a), kResultTrue);
    EXPECT_EQ(loop->registerTimer(nullptr, 10), kInvalidArgument);
}

#endif  // SMTG_OS_LINUX

TEST(TestHostState, MemoryStreamCarriesStateBetweenWriteAndRead) {
    auto stream = owned(new MemoryStream);
    char data[500];
    // The values wrap after 256 and include zero bytes, so a stream that treated the data as text
    // would be caught.
    for (int i = 0; i < 500; ++i) data[i] = static_cast<char>(i);
    int32 written = 0;
    ASSERT_EQ(stream->write(data, 500, &written), kResultOk);
    EXPECT_EQ(written, 500);
    // Writing leaves the position at the end, so without this seek the read would find no data.
    ASSERT_EQ(stream->seek(0, IBStream::kIBSeekSet, nullptr), kResultOk);
    char back[600] = {};
    int32 read = 0;
    // Asks for 100 bytes more than were written. The short read still succeeds, and the true
    // length comes back in read.
    ASSERT_EQ(stream->read(back, 600, &read), kResultOk);
    EXPECT_EQ(read, 500);
    EXPECT_EQ(std::memcmp(back, data, 500), 0);
}

}  // namespace
