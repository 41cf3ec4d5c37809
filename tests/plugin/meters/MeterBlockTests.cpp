// The meter block byte for byte, and its sender: what goes out, when, and what
// a full or closed queue costs; the same blocks over either carrier.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/GateEngine.h"
#include "plugin/meters/MeterBlock.h"
#include "plugin/meters/MeterBlockComposer.h"
#include "plugin/parameters/ParamIds.h"
#include "tests/plugin/meters/MeterFlowFixture.h"
#include "tests/plugin/processor/ProcessorTestSupport.h"
#include "tests/support/EngineHarness.h"

namespace KorvaneVX::test {
namespace {

// Little-endian fields read back at their byte offsets, independently of the struct.
uint32_t u32At(const std::vector<uint8_t>& b, size_t at) {
    // Each byte is widened to 32 bits before its shift; shifted as a plain int, a top byte of 0x80
    // or more would reach the sign bit. The caller must leave four bytes from the offset on, as
    // nothing checks the range.
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
int32_t i32At(const std::vector<uint8_t>& b, size_t at) { return static_cast<int32_t>(u32At(b, at)); }
float f32At(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = u32At(b, at);
    float f;
    // Copying the bits reinterprets them as a float without breaking the aliasing rules, as a
    // pointer cast would.
    std::memcpy(&f, &bits, 4);
    return f;
}
std::vector<uint8_t> bytesOf(const MeterBlock& block) {
    std::vector<uint8_t> out(kMeterBlockBytes);
    std::memcpy(out.data(), &block, kMeterBlockBytes);
    return out;
}

// The expected level, worked out apart from the plugin's own conversion: 0.5 gives about -6.02 dB.
// It has no floor, so it is only for inputs above zero.
float db(double x) { return static_cast<float>(20.0 * std::log10(x)); }

TEST(MeterBlock, EveryByteOfABlockFromAKnownEngineState) {
    // Five slices of a steady stereo input: left 0.5, right 0.25.
    GateEngine engine;
    engine.prepare(48000.0, 1024);
    engine.applySettings(GateSettings{}, true);
    engine.setMetersEnabled(true);
    kvxtest::StereoBuffer in(600);
    std::fill(in.left.begin(), in.left.end(), 0.5f);
    std::fill(in.right.begin(), in.right.end(), 0.25f);
    // A slice lasts 0.0025 s, which is 120 samples at 48 kHz, so 600 samples fill exactly five.
    kvxtest::render(engine, in, 600);
    ASSERT_EQ(engine.meters().sliceCount(), 5);

    // The context's rate differs from the engine's 48000 on purpose: finding 44100 at offset 12
    // proves that the block takes its rate from the context.
    const MeterBlockContext context{44100.0, true, true, true};
    const std::vector<uint8_t> b = bytesOf(composeMeterBlock(engine, context));
    const MeterRecorder& m = engine.meters();

    EXPECT_EQ(u32At(b, 0), 2u);
    EXPECT_EQ(u32At(b, 4), 5u);
    EXPECT_EQ(f32At(b, 8), 0.0025f);
    EXPECT_EQ(f32At(b, 12), 44100.0f);
    EXPECT_EQ(u32At(b, 16), 1u);
    // The first two flags come from the context, which sets them here. The other two depend on the
    // engine's own state, so they are expected only if the engine reports them.
    uint32_t flags = MeterStatus::kTransportStopped | MeterStatus::kLinkGroupSet;
    if (engine.bleedStageActive()) flags |= MeterStatus::kBleedStageActive;
    if (engine.isMultibandAudible()) flags |= MeterStatus::kMultibandAudible;
    EXPECT_EQ(u32At(b, 20), flags);
    EXPECT_EQ(i32At(b, 24), engine.latencySamples());
    // The input is known exactly, so its peaks are checked against independent figures; key and
    // output depend on the engine's processing and are compared with what its recorder holds.
    EXPECT_FLOAT_EQ(f32At(b, 28), db(0.5));
    EXPECT_FLOAT_EQ(f32At(b, 32), db(0.25));
    EXPECT_EQ(f32At(b, 36), meterDb(m.blockKeyPeak()));
    EXPECT_EQ(f32At(b, 40), meterDb(m.blockOutPeakL()));
    EXPECT_EQ(f32At(b, 44), meterDb(m.blockOutPeakR()));
    EXPECT_GT(f32At(b, 40), f32At(b, 44));  // left and right are not swapped
    EXPECT_EQ(f32At(b, 48), gainReductionDb(m.blockMinGain()));
    EXPECT_EQ(i32At(b, 52), engine.gateMachine(0).state);
    EXPECT_EQ(i32At(b, 56), 0);
    EXPECT_EQ(i32At(b, 60), 0);
    // Slices are stored field by field, 32 columns each, not slice by slice. The four float fields
    // take 128 bytes apiece (64, 192, 320, 448), the three byte fields 32 apiece (576, 608, 640).
    // The key level of slice 4 is thus at 64 + 16 = 80 and its gate state at 580.
    for (size_t i = 0; i < 5; ++i) {
        const MeterSlice& s = m.slices()[i];
        EXPECT_EQ(f32At(b, 64 + 4 * i), s.keyDb) << i;
        EXPECT_FLOAT_EQ(f32At(b, 192 + 4 * i), db(0.5)) << i;
        EXPECT_EQ(f32At(b, 320 + 4 * i), s.outDb) << i;
        EXPECT_EQ(f32At(b, 448 + 4 * i), s.grDb) << i;
        EXPECT_EQ(b[576 + i], s.gateState) << i;
        EXPECT_EQ(b[608 + i], s.trigger) << i;
        EXPECT_EQ(b[640 + i], s.velocity) << i;
    }
    EXPECT_EQ(b[576 + 4], kStateOpen);  // the steady key holds the gate open
    // Columns 5..31 of every slice field are zero.
    for (const auto& [start, width] : {std::pair{64, 4}, {192, 4}, {320, 4}, {448, 4}, {576, 1}, {608, 1}, {640, 1}})
        for (size_t at = start + 5 * width; at < size_t(start + 32 * width); ++at) EXPECT_EQ(b[at], 0) << at;
    // The tail after the slice columns: one integer at 672, a float per band at 676, 680 and 684,
    // then four integers from 688. It ends at byte 704, the block size the queue is opened with.
    EXPECT_EQ(i32At(b, 672), 2);
    for (size_t band = 0; band < 3; ++band) EXPECT_EQ(f32At(b, 676 + 4 * band), 0.0f);
    for (size_t at : {688, 692, 696, 700}) EXPECT_EQ(i32At(b, at), 0) << at;
}

TEST(MeterBlock, SilenceShowsAtTheFloorAndNoFlagsOfTheContext) {
    GateEngine engine;
    engine.prepare(48000.0, 1024);
    engine.applySettings(GateSettings{}, true);
    engine.setMetersEnabled(true);
    // 240 samples of silence make the two slices expected at offset 4.
    kvxtest::render(engine, kvxtest::StereoBuffer(240), 240);
    const std::vector<uint8_t> b = bytesOf(composeMeterBlock(engine, MeterBlockContext{}));
    // The logarithm of zero is minus infinity, so the conversion has to stop at a finite floor.
    for (size_t at : {28, 32, 36, 40, 44}) EXPECT_EQ(f32At(b, at), -200.0f) << at;
    EXPECT_EQ(u32At(b, 16), 0u);
    // Only the two context flags are masked out and checked, since the engine may raise others
    // from its own state.
    EXPECT_EQ(u32At(b, 20) & (MeterStatus::kTransportStopped | MeterStatus::kLinkGroupSet), 0u);
    EXPECT_EQ(u32At(b, 4), 2u);
    EXPECT_EQ(f32At(b, 192), -200.0f);
}

TEST(MeterBlock, ReductionDecibelRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Zero, negative and NaN gains have no usable logarithm and read as 90 dB. Small positive
    // gains are converted but limited to 200: 1e-10 gives exactly that, and 1e-11 would give 220.
    // Gains of 1 and above are no reduction and read as 0. The scale is therefore not monotonic at
    // its end: a gain of zero shows less than 1e-10 does.
    const struct {
        double gain;
        float db;
    } cases[] = {{0.0, 90.0f}, {-0.5, 90.0f}, {nan, 90.0f}, {1e-10, 200.0f}, {1e-11, 200.0f},
                 {0.5, 6.0206f}, {1.0, 0.0f},  {2.0, 0.0f}};
    // The tolerance covers 6.0206, which is a rounded figure.
    for (const auto& c : cases) EXPECT_NEAR(meterReductionDb(c.gain), c.db, 1e-4) << c.gain;
    EXPECT_EQ(meterDb(1e-10), -200.0f);
    EXPECT_EQ(meterDb(1.0), 0.0f);
}

// A controller stand-in that keeps every block the host queue hands it.
class BlockRecorder : public FObject, public IDataExchangeReceiver {
public:
    // Clearing the flag asks the host to deliver on its main thread, so the vector needs no lock.
    void PLUGIN_API queueOpened(DataExchangeUserContextID, uint32, TBool& background) override { background = false; }
    void PLUGIN_API queueClosed(DataExchangeUserContextID) override {}
    void PLUGIN_API onDataExchangeBlocksReceived(DataExchangeUserContextID, uint32 n, DataExchangeBlock* blocks,
                                                 TBool) override {
        for (uint32 i = 0; i < n; ++i) {
            MeterBlock b;
            // Blocks are copied because the queue reuses their memory after the call. A full meter
            // block is read whatever size is reported, so the queue's blocks must be at least that
            // large.
            std::memcpy(&b, blocks[i].data, kMeterBlockBytes);
            received.push_back(b);
        }
    }
    std::vector<MeterBlock> received;
    DEFINE_INTERFACES
        DEF_INTERFACE(IDataExchangeReceiver)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

class MeterSender : public ::testing::Test {
protected:
    // Declared before the flow, whose initializer uses it; members are destroyed in reverse order,
    // so the recorder also outlives the flow that delivers to it.
    IPtr<BlockRecorder> recorder = owned(new BlockRecorder);
    MeterFlow flow{Carrier::kHostQueue, recorder->unknownCast()};
};

TEST_F(MeterSender, QueueIsEightBlocksOf704AlignedTo32AndDeliveredOnTheUserInterfaceThread) {
    flow.start();
    ASSERT_TRUE(flow.queue->queueOpen());
    EXPECT_EQ(flow.queue->blockSize(), 704u);
    EXPECT_EQ(flow.queue->numBlocks(), 8u);
    EXPECT_EQ(flow.queue->alignment(), 32u);
    EXPECT_EQ(flow.queue->userContext(), 0u);
    // Deactivating the component is what closes the queue; the connection itself is still in
    // place.
    flow.stop();
    EXPECT_FALSE(flow.queue->queueOpen());

    // The controller, as receiver, asks for delivery on its own thread.
    MeterFlow withController(Carrier::kHostQueue);
    withController.start();
    EXPECT_FALSE(withController.queue->receiverWantsBackground());
}

TEST_F(MeterSender, BlocksFlowOnlyWhileTheEditorIsOpen) {
    flow.start();
    kvxtest::ProcessBlock block({2}, {2}, 512);
    block.run(*flow.processor, 10, 512);
    flow.deliver();
    EXPECT_TRUE(recorder->received.empty());

    flow.openEditor(true);
    block.run(*flow.processor, 10, 512);  // 5120 samples: six periods of 800
    flow.deliver();
    // A block goes out at the end of the call in which a period completes, and the excess counts
    // towards the next: multiples of 800 are passed in calls 2, 4, 5, 7, 8 and 10. Dropping the
    // excess would send one block every two calls, five in all.
    EXPECT_EQ(recorder->received.size(), 6u);
    uint32_t slices = 0;
    for (const MeterBlock& b : recorder->received) slices += b.sliceCount;
    // Integer division gives 42 whole slices; the remaining 80 samples belong to a slice not yet
    // finished.
    EXPECT_EQ(slices, 5120u / 120u);  // the last period ends with the last block

    recorder->received.clear();
    flow.openEditor(false);
    block.run(*flow.processor, 10, 512);
    flow.deliver();
    EXPECT_TRUE(recorder->received.empty());
}

TEST_F(MeterSender, SeventySlicesGoAsTwoFullBlocksAndThenThePeriodicOne) {
    // The maximum block size is raised so that all 8400 samples, or 70 slices of 120, arrive in a
    // single call.
    flow.start(48000.0, 8400);
    flow.openEditor(true);
    kvxtest::ProcessBlock block({2}, {2}, 8400);
    block.run(*flow.processor, 1, 8400);
    flow.deliver();
    // A block holds 32 slices, so each time that many have gathered they are sent without waiting
    // for the period. The call spans more than ten periods, yet only one periodic block follows,
    // with the six left over.
    ASSERT_EQ(recorder->received.size(), 3u);
    EXPECT_EQ(recorder->received[0].sliceCount, 32u);
    EXPECT_EQ(recorder->received[1].sliceCount, 32u);
    EXPECT_EQ(recorder->received[2].sliceCount, 6u);
}

TEST_F(MeterSender, AFullQueueDropsBlocksWithoutBlockingAndStillTakesTheirSlices) {
    flow.start();
    flow.openEditor(true);
    kvxtest::ProcessBlock block({2}, {2}, 512);
    // Twenty periods, nothing delivered meanwhile: eight blocks fit in the queue.
    block.run(*flow.processor, 32, 500);
    flow.deliver();
    // 32 calls of 500 samples are 16000, or twenty periods of 800: eight blocks wait in the queue
    // and twelve are dropped.
    ASSERT_EQ(recorder->received.size(), 8u);
    // Once delivered the queue has room again, and the next block holds only the
    // slices of its own period: the lost blocks' slices went with them.
    block.run(*flow.processor, 2, 500);
    flow.deliver();
    ASSERT_EQ(recorder->received.size(), 9u);
    // The two calls add 1000 samples, at most eight whole slices. Had the twelve dropped blocks
    // left their slices behind, about 80 would be waiting and this block would be full at 32.
    EXPECT_LE(recorder->received[8].sliceCount, 8u);
}

TEST_F(MeterSender, StatusShowsTheAudibleMonitorAndAStoppedTransport) {
    flow.start();
    flow.openEditor(true);
    ASSERT_EQ(sendMessage(*flow.processor, kMonitorMessage, kMonitorModeAttr, 2), kResultOk);
    kvxtest::ProcessBlock block({2}, {2}, 512);
    block.context().state = ProcessContext::kPlaying;
    block.run(*flow.processor, 4, 512);
    flow.deliver();
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(recorder->received.empty());
    // Comparing both masked bits with one of them checks in a single step that the first is set
    // and the second clear.
    EXPECT_EQ(recorder->received.back().statusFlags & (MeterStatus::kDeltaAudible | MeterStatus::kTransportStopped),
              MeterStatus::kDeltaAudible);

    // Mode 2 fades out within a block; a stopped transport shows at once.
    recorder->received.clear();
    ASSERT_EQ(sendMessage(*flow.processor, kMonitorMessage, kMonitorModeAttr, 0), kResultOk);
    // Without the playing bit the transport counts as stopped.
    block.context().state = 0;
    block.run(*flow.processor, 4, 512);
    flow.deliver();
    ASSERT_FALSE(recorder->received.empty());
    EXPECT_EQ(recorder->received.back().statusFlags & (MeterStatus::kDeltaAudible | MeterStatus::kTransportStopped),
              MeterStatus::kTransportStopped);
}

// Two instances of link group A in the shared hub, playing: the sums of the
// link reads start afresh with each block that goes out, and only then.
TEST_F(MeterSender, LinkSumsStartAfreshOnlyWithEachBlockSent) {
    HostedProcessor other;
    other.start();
    flow.start();
    flow.openEditor(true);
    // Parameters travel as normalized values, so the group is turned into the one that stands for
    // linkGroup 1.
    const double groupA = normalizedFor(kLinkGroup, [](GateSettings& s) { s.linkGroup = 1; });
    kvxtest::ProcessBlock mine({2}, {2}, 512);
    kvxtest::ProcessBlock theirs({2}, {2}, 512);
    applyParams(*flow.processor, mine, {{kLinkGroup, groupA}});
    applyParams(other.audio(), theirs, {{kLinkGroup, groupA}});
    mine.context().state = theirs.context().state = ProcessContext::kPlaying;
    const auto play = [&](int32 blocks) {
        for (int32 i = 0; i < blocks; ++i) {
            // The other instance runs first in each pass, so its data for the pass is out before
            // the observed processor runs. Both advance by 400 samples, which keeps them in step;
            // two passes make one period.
            theirs.run(other.audio(), 1, 400);
            mine.run(*flow.processor, 1, 400);
        }
    };
    play(8);  // four periods, four blocks
    flow.deliver();
    ASSERT_EQ(recorder->received.size(), 4u);
    const MeterBlock steady = recorder->received.back();
    EXPECT_EQ(steady.linkMembers, 2);
    EXPECT_EQ(steady.linkSenders, 1);
    EXPECT_GT(steady.linkReads, 0);
    EXPECT_EQ(steady.statusFlags & (MeterStatus::kLinkClockRunning | MeterStatus::kLinkSlotHeld |
                                    MeterStatus::kLinkGroupSet),
              MeterStatus::kLinkClockRunning | MeterStatus::kLinkSlotHeld | MeterStatus::kLinkGroupSet);
    // Equal sums in all four blocks show that each covers one period only; a running total would
    // grow from block to block.
    for (size_t i = 1; i < recorder->received.size(); ++i) EXPECT_EQ(recorder->received[i].linkReads, steady.linkReads);

    // Twelve periods more: eight blocks fill the queue, four find no room, and
    // their reads wait for the next block that goes out.
    recorder->received.clear();
    play(24);
    flow.deliver();
    ASSERT_EQ(recorder->received.size(), 8u);
    play(2);
    flow.deliver();
    ASSERT_EQ(recorder->received.size(), 9u);
    // The queue had room for eight of the twelve periods. The reads of the four that were not
    // sent, plus those of the period just played, make five times the steady sum. Slices are
    // treated the other way: those of a dropped block are lost.
    EXPECT_EQ(recorder->received.back().linkReads, 5 * steady.linkReads);
}

// Closing the queue, by deactivation or by disconnection, loses nothing that
// was already sent, and a closed queue sends nothing more.
TEST(MeterCarriers, BlocksSentBeforeTheQueueClosesStillArrive) {
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        for (bool byDisconnect : {false, true}) {
            SCOPED_TRACE(std::string(carrierName(carrier)) + (byDisconnect ? " disconnect" : " deactivate"));
            MeterFlow flow(carrier);
            flow.start();
            flow.openEditor(true);
            kvxtest::ProcessBlock block({2}, {2}, 512);
            block.run(*flow.processor, 4, 400);  // two periods
            if (byDisconnect)
                flow.connection->disconnect();
            else
                flow.stop();
            // The flow creates a host queue only for the first carrier; with messages this pointer
            // is null.
            if (flow.queue) {
                EXPECT_FALSE(flow.queue->queueOpen());
                EXPECT_EQ(flow.queue->closes(), 1);
            }
            // Nothing calls deliver() before this take, so the two blocks can have arrived only
            // through the closing itself.
            const MeterSnapshot s = flow.h.controller->takeMeterSnapshot();
            EXPECT_TRUE(s.fresh);
            // 1600 samples hold 13 whole slices of 120.
            EXPECT_EQ(s.slices.size(), 1600u / 120u);
            // The host may go on processing after the close; the calls must run normally but send
            // nothing.
            block.run(*flow.processor, 4, 400);
            flow.deliver();
            EXPECT_FALSE(flow.h.controller->takeMeterSnapshot().fresh);
        }
    }
}

// Both carriers bring the controller the same meters.
TEST(MeterCarriers, TheControllerAccumulatesTheSameBlocksEitherWay) {
    std::vector<MeterSnapshot> taken;
    for (Carrier carrier : {Carrier::kHostQueue, Carrier::kMessages}) {
        MeterFlow flow(carrier);
        flow.start();
        flow.openEditor(true);
        kvxtest::ProcessBlock block({2}, {2}, 512);
        std::vector<MeterSnapshot> polls;
        for (int poll = 0; poll < 3; ++poll) {
            // Counted before processing, so that a message sent from within a process call can be
            // told from one sent by the timer in deliver().
            const size_t messagesBefore = flow.connection->fromB().messages().size();
            // Every third call is loud and the others nearly silent, so the meters have changes to
            // carry. The last argument gives each call its sample position, which keeps the sine
            // continuous from call to call.
            block.run(*flow.processor, 6, 512, [](kvxtest::ProcessBlock& b, int32 i) {
                fillSine(b, 0, 2, i % 3 == 0 ? 0.5 : 0.001, 220.0, int64{i} * 512);
            }, [](kvxtest::ProcessBlock&, int32) {});
            // The audio thread never sends a message itself; the timer does.
            EXPECT_EQ(flow.connection->fromB().messages().size(), messagesBefore);
            flow.deliver();
            polls.push_back(flow.h.controller->takeMeterSnapshot());
        }
        SCOPED_TRACE(carrierName(carrier));
        for (const MeterSnapshot& s : polls) {
            EXPECT_TRUE(s.fresh);
            // Each poll runs 3072 samples, or 25 slices, but those after the last completed period
            // stay behind. In the first poll the last block goes out at sample 2560, which makes
            // 21.
            EXPECT_GT(s.slices.size(), 20u);
            EXPECT_EQ(s.sampleRate, 48000.0f);
        }
        flow.stop();
        // Only the last poll of each carrier is compared; by then slices have also been carried
        // over from one poll to the next.
        taken.push_back(std::move(polls.back()));
    }
    const MeterSnapshot& a = taken[0];
    const MeterSnapshot& b = taken[1];
    // The loop below indexes both vectors by the length of the first, so a difference must end the
    // test here.
    ASSERT_EQ(a.slices.size(), b.slices.size());
    for (size_t i = 0; i < a.slices.size(); ++i) {
        const MeterSlice& x = a.slices[i];
        const MeterSlice& y = b.slices[i];
        // Both runs process identical input, so the floats must match exactly, without a
        // tolerance.
        EXPECT_TRUE(x.keyDb == y.keyDb && x.inDb == y.inDb && x.outDb == y.outDb && x.grDb == y.grDb &&
                    x.gateState == y.gateState && x.trigger == y.trigger && x.velocity == y.velocity)
            << i;
    }
    EXPECT_EQ(a.inputPeakDb[0], b.inputPeakDb[0]);
    EXPECT_EQ(a.keyPeakDb, b.keyPeakDb);
    EXPECT_EQ(a.gainReductionDb, b.gainReductionDb);
    EXPECT_EQ(a.gateState, b.gateState);
    EXPECT_EQ(a.statusFlags, b.statusFlags);
}

}  // namespace
}  // namespace KorvaneVX::test

namespace KorvaneVX::test {
namespace {

// The fallback's messages that do not hold what they claim reach no receiver,
// and are still taken as the queue's own, never passed on to the controller's base.
TEST(MeterCarriers, DamagedFallbackMessagesDeliverNothing) {
    MeterFlow flow(Carrier::kMessages);
    flow.start();
    flow.openEditor(true);
    kvxtest::ProcessBlock block({2}, {2}, 512);
    block.run(*flow.processor, 4, 512);
    const size_t before = flow.connection->fromB().messages().size();
    flow.deliver();
    const auto& log = flow.connection->fromB().messages();
    // Proves that the timer sent something in deliver(), and so that the log has a last message to
    // take.
    ASSERT_GT(log.size(), before);
    IPtr<IMessage> sent = log.back();
    // Discards what the genuine message delivered; otherwise the first case would look fresh
    // whatever became of its copy.
    flow.h.controller->takeMeterSnapshot();

    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(sent->getAttributes()->getBinary("data", data, size), kResultOk);
    // The attribute's bytes are copied so that each case can hand over its own length of them.
    const std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // The cases set the claimed block count against the bytes actually present. Claiming one block
    // more than was sent, for example, would mean reading 704 bytes past the end. The intact first
    // case shows that a rebuilt message is accepted, so the others fail only because of the
    // altered value.
    const struct {
        const char* what;
        int64 numBlocks;
        uint32 bytes;
        bool delivers;
    } cases[] = {{"whole, as sent", int64(bytes.size() / 704), uint32(bytes.size()), true},
                 {"a byte short", int64(bytes.size() / 704), uint32(bytes.size() - 1), false},
                 {"one block too many", int64(bytes.size() / 704 + 1), uint32(bytes.size()), false},
                 {"no blocks", 0, uint32(bytes.size()), false},
                 {"negative count", -1, uint32(bytes.size()), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto message = owned(new HostMessage);
        message->setMessageID(sent->getMessageID());
        int64 context = 0, blockSize = 0;
        sent->getAttributes()->getInt("userContextID", context);
        sent->getAttributes()->getInt("blockSize", blockSize);
        message->getAttributes()->setInt("userContextID", context);
        message->getAttributes()->setInt("blockSize", blockSize);
        message->getAttributes()->setInt("numBlocks", c.numBlocks);
        message->getAttributes()->setBinary("data", bytes.data(), c.bytes);
        FUnknownPtr<IConnectionPoint> controller(flow.h.edit);
        // Even a damaged message is answered with success, which marks it as handled.
        EXPECT_EQ(controller->notify(message), kResultOk);
        // The take also clears the fresh mark, so no case sees the result of the one before.
        EXPECT_EQ(flow.h.controller->takeMeterSnapshot().fresh, c.delivers);
    }
}

}  // namespace
}  // namespace KorvaneVX::test
