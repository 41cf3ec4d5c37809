// The parameter store as the host sees it: automation in process, and the
// stored state in getState and setState.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <limits>

#include "plugin/state/ReadWholeStream.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::ProcessBlock;
using kvxtest::RecordingStream;

// The store keeps floats, so a default has to be narrowed the same way before an exact comparison.
// A double such as 0.1 does not equal 0.1f.
float defaultStored(uint32 id) { return static_cast<float>(defaultNormalized(id)); }

TEST(ProcessorAutomation, TheLastPointOfEachQueueIsStoredAndBadPointsAreDropped) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    // A block of 0 samples still applies its parameter changes, so no audio is needed to reach the
    // store.
    block.next(0);
    block.inputParameters().add(kThreshold, 0, 0.2);
    block.inputParameters().add(kThreshold, 100, 0.8);  // only the last point counts
    block.inputParameters().add(kRange, 0, 0.3);
    // The last point alone decides for the queue: the earlier 0.3 is not used as a fallback, and
    // kRange keeps its default.
    block.inputParameters().add(kRange, 10, std::numeric_limits<double>::quiet_NaN());  // last is NaN: nothing
    block.inputParameters().add(kHold, 0, 1.7);   // clamped
    block.inputParameters().add(kAttack, 0, -2.0);  // clamped
    // Infinity is dropped like NaN, not clamped to 1.0 as the finite 1.7 is.
    block.inputParameters().add(kRelease, 0, std::numeric_limits<double>::infinity());
    block.inputParameters().add(kGainReduction, 0, 0.5);  // read-only: no place in the store
    block.inputParameters().add(12345, 0, 0.5);
    // Neighbouring floats near 0.1 lie about 7e-9 apart, so the extra 1e-12 vanishes and exactly
    // 0.1f is stored.
    block.inputParameters().add(kKnee, 0, 0.1 + 1e-12);  // stored as the nearest float
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);

    const auto values = storedValues(p.component());
    // The full count shows that neither the read-only id nor the unknown 12345 added an entry.
    ASSERT_EQ(values.size(), kNumWritableParams);
    EXPECT_EQ(values.at(kThreshold), 0.8f);
    EXPECT_EQ(values.at(kRange), defaultStored(kRange));
    EXPECT_EQ(values.at(kHold), 1.0f);
    EXPECT_EQ(values.at(kAttack), 0.0f);
    EXPECT_EQ(values.at(kRelease), defaultStored(kRelease));
    EXPECT_EQ(values.at(kKnee), 0.1f);
    EXPECT_EQ(values.count(kGainReduction), 0u);
}

TEST(ProcessorAutomation, NullAndEmptyQueuesAreSkipped) {
    // A host's changes with an empty queue and a hole in the middle.
    class HoleyChanges : public kvxtest::ParameterChanges {
    public:
        int32 PLUGIN_API getParameterCount() override { return 3; }
        // Three queues are reported over the two the base class holds: index 0 gives the empty
        // kRange queue, 1 gives null, and 2 maps to base index 1, kThreshold. The real change
        // comes last, so stopping at the hole would lose it.
        IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
            if (index == 1) return nullptr;
            return ParameterChanges::getParameterData(index == 2 ? 1 : 0);
        }
    };
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    auto changes = owned(new HoleyChanges);
    int32 index = 0;
    // This queue must be added before kThreshold, because the index mapping above counts on kRange
    // being at 0.
    changes->addParameterData(kRange, index);  // no points
    changes->add(kThreshold, 0, 0.25);
    block.next(0);
    block.data().inputParameterChanges = changes;
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);
    const auto values = storedValues(p.component());
    EXPECT_EQ(values.at(kThreshold), 0.25f);
    EXPECT_EQ(values.at(kRange), defaultStored(kRange));
}

// A pair takes 8 bytes and every writable parameter is stored, so adding one parameter raises the
// size by 8. The 500 here and the 499 and 500 in the short-write test then have to change
// together.
TEST(ProcessorState, GetStateWritesExactly500BytesInOneWrite) {
    HostedProcessor p;
    auto stream = owned(new RecordingStream);
    ASSERT_EQ(p.component().getState(stream), kResultOk);
    EXPECT_EQ(stream->writeRequests(), std::vector<int32>{500});
    ASSERT_EQ(stream->bytes().size(), 500u);
    // Every writable parameter at its default, in list order.
    const auto pairs = storedPairs(stream->bytes());
    ASSERT_EQ(pairs.size(), kParamIdList.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].first, kParamIdList[i]);
        EXPECT_EQ(pairs[i].second, defaultStored(kParamIdList[i])) << kParamIdList[i];
    }
    EXPECT_EQ(p.component().getState(nullptr), kResultFalse);
}

TEST(ProcessorState, AFailedOrShortWriteIsReported) {
    HostedProcessor p;
    auto failing = owned(new RecordingStream);
    failing->setWritesFail(true);
    EXPECT_EQ(p.component().getState(failing), kResultFalse);
    auto shortWrite = owned(new RecordingStream);
    // One byte less than the whole state, the smallest shortfall that must be reported as a
    // failure.
    shortWrite->setWriteLimit(499);
    EXPECT_EQ(p.component().getState(shortWrite), kResultFalse);
    EXPECT_EQ(shortWrite->writeRequests(), std::vector<int32>{500});  // not retried
}

TEST(ProcessorState, StateRoundTripsIntoAnotherInstance) {
    HostedProcessor a;
    a.start();
    ProcessBlock block({2}, {2}, 512);
    // These values are exact in binary, so they survive the trip through float unchanged.
    applyParams(a.audio(), block, {{kThreshold, 0.125}, {kBypass, 1.0}, {kBand3Depth, 0.75}});
    const auto saved = stateBytes(a.component());

    // This instance is initialized but never set up or activated; setState has to work before
    // that.
    HostedProcessor b;
    auto stream = owned(new RecordingStream(saved));
    ASSERT_EQ(b.component().setState(stream), kResultOk);
    EXPECT_EQ(stateBytes(b.component()), saved);
    EXPECT_EQ(storedValues(b.component()).at(kBand3Depth), 0.75f);
}

TEST(ProcessorState, BadBlocksAreRefusedAndLeaveEveryParameterAsItWas) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    // Values away from their defaults let the comparisons below tell an untouched store from one
    // that was reset.
    applyParams(p.audio(), block, {{kThreshold, 0.125}, {kMidiOut, 1.0}});
    const auto before = stateBytes(p.component());

    const auto good = processorState({floatPair(kThreshold, 0.5f)});
    std::vector<uint8_t> wrongOwner =
        buildStateContainer(kTagControllerState, 1, {buildPairChunk(kTagParams, 1, {floatPair(kThreshold, 0.5f)})});
    std::vector<uint8_t> garbage(600, 0xA5);
    // In order: no bytes, 7 bytes (one short of the 8 that the next test accepts), a well-formed
    // container tagged for the controller, and 600 bytes with no valid header. The wrong tag
    // refuses the block even though its kThreshold pair is readable.
    const std::vector<std::vector<uint8_t>> bad = {
        {}, std::vector<uint8_t>(good.begin(), good.begin() + 7), wrongOwner, garbage};
    for (const auto& bytes : bad) {
        SCOPED_TRACE(bytes.size());
        auto stream = owned(new RecordingStream(bytes));
        EXPECT_EQ(p.component().setState(stream), kResultFalse);
        EXPECT_EQ(stateBytes(p.component()), before);
    }
    EXPECT_EQ(p.component().setState(nullptr), kResultFalse);
    EXPECT_EQ(stateBytes(p.component()), before);
}

TEST(ProcessorState, AContainerWithoutChunksResetsEveryParameterToItsDefault) {
    HostedProcessor fresh;
    const auto defaults = stateBytes(fresh.component());

    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    applyParams(p.audio(), block, {{kThreshold, 0.125}, {kLinkGroup, 1.0}});
    ASSERT_NE(stateBytes(p.component()), defaults);
    // The second argument is 7 where the other tests pass 1, and the state is accepted all the
    // same.
    const auto empty = buildStateContainer(kTagProcessorState, 7, {});
    const std::vector<uint8_t> headerOnly(empty.begin(), empty.begin() + 8);
    for (const auto& bytes : {empty, headerOnly}) {
        // Set again on each pass, since the previous setState left the defaults behind and a
        // second reset would otherwise prove nothing.
        applyParams(p.audio(), block, {{kThreshold, 0.125}});
        auto stream = owned(new RecordingStream(bytes));
        EXPECT_EQ(p.component().setState(stream), kResultOk);
        EXPECT_EQ(stateBytes(p.component()), defaults);
    }
}

TEST(ProcessorState, PairsAreAppliedOverDefaultsSkippingUnknownIdsAndNonFiniteValues) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    // Neither value may survive: kRatio is missing from the state below, and kHold appears there
    // with NaN. Both must end at their defaults, not at 0.9.
    applyParams(p.audio(), block, {{kRatio, 0.9}, {kHold, 0.9}});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values out of range are clamped, 1.5 to 1.0 and -0.5 to 0.0, while NaN and -inf leave
    // the default in place. The unknown id 4242 does not make setState fail.
    const auto bytes = processorState({floatPair(kThreshold, 0.25f), floatPair(kRange, 1.5f), floatPair(kKnee, -0.5f),
                                       floatPair(kHold, nan), floatPair(kAttack, -inf), floatPair(kGateOpen, 0.3f),
                                       floatPair(4242, 0.3f), floatPair(kThreshold, 0.375f)});
    auto stream = owned(new RecordingStream(bytes));
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    const auto values = storedValues(p.component());
    EXPECT_EQ(values.at(kThreshold), 0.375f);  // stored order: the later pair wins
    EXPECT_EQ(values.at(kRange), 1.0f);
    EXPECT_EQ(values.at(kKnee), 0.0f);
    EXPECT_EQ(values.at(kHold), defaultStored(kHold));
    EXPECT_EQ(values.at(kAttack), defaultStored(kAttack));
    EXPECT_EQ(values.at(kRatio), defaultStored(kRatio));  // not in the state: back to its default
}

TEST(ProcessorState, ADamagedParameterChunkStillAppliesThePairsBeforeTheDamage) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, 512);
    applyParams(p.audio(), block, {{kRatio, 0.9}});
    // Count 3, but the third pair is cut off.
    auto chunk = buildPairChunk(kTagParams, 1, {floatPair(kThreshold, 0.25f), floatPair(kRange, 0.5f),
                                                floatPair(kKnee, 0.75f)});
    // 4 bytes of count, two whole pairs of 8 and 3 bytes of the third: 23 of the original 28.
    chunk.bytes.resize(4 + 2 * 8 + 3);
    // Built after the cut, so the container is whole and the count inside the chunk is what
    // disagrees with its bytes.
    auto stream = owned(new RecordingStream(buildStateContainer(kTagProcessorState, 1, {chunk})));
    // Damage inside the chunk still counts as success, unlike an unusable container, which is
    // refused with nothing changed.
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    const auto values = storedValues(p.component());
    EXPECT_EQ(values.at(kThreshold), 0.25f);
    EXPECT_EQ(values.at(kRange), 0.5f);
    EXPECT_EQ(values.at(kKnee), defaultStored(kKnee));
    EXPECT_EQ(values.at(kRatio), defaultStored(kRatio));
}

TEST(ProcessorState, AtMostOneMebibyteOfALongerStreamIsRead) {
    std::vector<uint8_t> bytes = processorState({floatPair(kThreshold, 0.25f)});
    // A valid state followed by filler up to 2 MiB. The filler must not stop the state in front
    // from being applied.
    bytes.resize(2u << 20, 0x5A);
    auto stream = owned(new RecordingStream(bytes));
    HostedProcessor p;
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    EXPECT_EQ(stream->position(), int64{1} << 20);
    // 256 requests of 4096 bytes make exactly 1,048,576, so no further read is issued.
    EXPECT_EQ(stream->readRequests(), std::vector<int32>(256, 4096));
    EXPECT_EQ(storedValues(p.component()).at(kThreshold), 0.25f);
}

TEST(ReadWholeStream, ReadsUntilTheStreamRunsDryOrTheCapIsReached) {
    struct Case {
        size_t size;
        int32 readLimit;   // -1: none
        // Counted from 0: with 1 the first read delivers 4096 bytes and the second fails.
        int failingRead;   // -1: none
        size_t expectedBytes;
        size_t expectedReads;
    };
    // With 10000 bytes and a limit of 1000, ten reads deliver data and an eleventh gets nothing.
    // With a limit of 4095, 256 reads give 1,048,320 bytes, and a 257th supplies the last 256
    // below the cap.
    const Case cases[] = {
        {0, -1, -1, 0, 1},
        {1, -1, -1, 1, 2},  // every read that gives something asks again
        {4095, -1, -1, 4095, 2},
        {4096, -1, -1, 4096, 2},  // a full read asks once more and gets nothing
        {4097, -1, -1, 4097, 3},
        {3 * 4096, -1, -1, 3 * 4096, 4},
        {1u << 20, -1, -1, 1u << 20, 256},  // the cap: no 257th read
        {(1u << 20) + 1, -1, -1, 1u << 20, 256},
        {10000, 1000, -1, 10000, 11},  // short reads go on until one gives nothing
        {(1u << 20) + 5, 4095, -1, 1u << 20, 257},  // the cap holds for short reads too
        {10000, -1, 1, 4096, 2},     // a failed read adds nothing and ends it
        {10000, -1, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " limit " << c.readLimit << " fail " << c.failingRead);
        std::vector<uint8_t> content(c.size);
        // i * 7 alone repeats every 256 bytes and would make all 4096-byte blocks identical.
        // Adding i / 4096 shifts each block, so a skipped, repeated or swapped neighbour shows up
        // in the comparison.
        for (size_t i = 0; i < c.size; ++i) content[i] = static_cast<uint8_t>(i * 7 + i / 4096);
        auto stream = owned(new RecordingStream(content));
        stream->setReadLimit(c.readLimit);
        stream->setFailingRead(c.failingRead);
        const auto got = readWholeStream(stream);
        EXPECT_EQ(got.size(), c.expectedBytes);
        EXPECT_EQ(stream->readRequests().size(), c.expectedReads);
        // Compares as many bytes as were returned, so capped and failed reads are checked as a
        // prefix of the content.
        EXPECT_TRUE(std::equal(got.begin(), got.end(), content.begin()));
    }
    EXPECT_TRUE(readWholeStream(nullptr).empty());
}

}  // namespace
}  // namespace KorvaneVX::test
