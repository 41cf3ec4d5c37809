// The processor's block: buffers, channels, sidechain, trigger notes, output
// parameters and the editor's messages, seen from the host's side.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <functional>
#include <string>

#include "plugin/processor/BlockOutputs.h"
#include "plugin/ProcessorMessages.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::ProcessBlock;

// Samples in a full block, used both as the capacity of the buffers and as the length of the
// blocks that carry audio.
constexpr int32 kBlock = 512;

// An empty member means that the processor wrote no queue for that parameter, which the tests must
// tell apart from a written 0.
struct OutputParams {
    std::optional<double> gainReduction;
    std::optional<double> gateOpen;
};

// The two output parameters of the last block; each must be one point at offset 0.
OutputParams outputParams(ProcessBlock& block) {
    OutputParams out;
    for (ParamID id : {ParamID{kGainReduction}, ParamID{kGateOpen}}) {
        kvxtest::ParamValueQueue* q = block.outputParameters().find(id);
        if (!q) continue;
        EXPECT_EQ(q->getPointCount(), 1) << id;
        int32 offset = -1;
        // Starts outside the normalized range, as the offset does, so a getPoint that fills in
        // nothing cannot look like a valid result.
        ParamValue value = -1.0;
        EXPECT_EQ(q->getPoint(0, offset, value), kResultOk);
        EXPECT_EQ(offset, 0) << id;
        (id == kGainReduction ? out.gainReduction : out.gateOpen) = value;
    }
    // The total must match the queues found, so a queue for a third parameter fails here.
    EXPECT_EQ(block.outputParameters().getParameterCount(),
              (out.gainReduction ? 1 : 0) + (out.gateOpen ? 1 : 0));
    return out;
}

// Turns a range in dB into the normalized value the host would send, by way of the settings
// record, so the tests need not know the scale.
double rangeValue(double db) {
    return normalizedFor(kRange, [db](GateSettings& s) { s.rangeDb = db; });
}

// Runs blocks of a steady signal and returns the output parameters of the last.
OutputParams runSteady(IAudioProcessor& processor, ProcessBlock& block, double amplitude, int blocks) {
    // The sample position runs on from block to block, which keeps the sine continuous; a phase
    // jump at a block edge would be a click in the key signal. Each call starts again at 0.
    int64 t = 0;
    for (int b = 0; b < blocks; ++b) {
        block.next(kBlock);
        fillSine(block, 0, 2, amplitude, 1000.0, t);
        t += kBlock;
        EXPECT_EQ(processor.process(block.data()), kResultOk);
    }
    return outputParams(block);
}

// The reported reduction is the number of dB divided by 90. A closed gate with a 40 dB range has
// gain 0.01, which is 40 dB down and gives 40 / 90 = 0.444. A range of 90 counts as a full mute
// and gives 1.
TEST(ProcessorOutputParams, GainReductionAndGateOpenDescribeTheBlock) {
    struct Case {
        const char* name;
        double range;  // dB
        double amplitude;
        double gainReduction;
        double gateOpen;
    };
    const Case cases[] = {
        {"closed, 40 dB range: gain 0.01", 40.0, 0.0, 40.0 / 90.0, 0.0},
        {"closed, 20 dB range: gain 0.1", 20.0, 0.0, 20.0 / 90.0, 0.0},
        {"closed, full mute: gain 0", 90.0, 0.0, 1.0, 0.0},
        {"open: gain 1", 40.0, 0.5, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        // A new processor for each case, so no gate state or parameter carries over from the case
        // before.
        p.start();
        ProcessBlock block({2}, {2}, kBlock);
        applyParams(p.audio(), block, {{kRange, rangeValue(c.range)}});
        // Long enough for the 250 ms release to reach the floor.
        const OutputParams out = runSteady(p.audio(), block, c.amplitude, 100);
        // Both values are dereferenced next, so a missing one has to end the test here.
        ASSERT_TRUE(out.gainReduction && out.gateOpen);
        EXPECT_NEAR(*out.gainReduction, c.gainReduction, 1e-6);
        EXPECT_EQ(*out.gateOpen, c.gateOpen);
    }
}

TEST(ProcessorOutputParams, ReductionValuesFollowTheSmallestGain) {
    struct Case {
        double minGain;
        double db;
    };
    // The reduction is limited to 0 to 90 dB. A gain of 1e-10 would be 200 dB and is capped at 90,
    // as are zero, negative gains and NaN; gains above 1, infinity included, count as no
    // reduction.
    const Case cases[] = {{1.0, 0.0},   {0.1, 20.0},  {0.01, 40.0}, {0.0, 90.0}, {-1.0, 90.0},
                          {std::numeric_limits<double>::quiet_NaN(), 90.0},     {2.0, 0.0},
                          {1e-10, 90.0}, {std::numeric_limits<double>::infinity(), 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(gainReductionDb(c.minGain), c.db, 1e-12) << c.minGain;
        EXPECT_NEAR(gainReductionValue(c.minGain), c.db / 90.0, 1e-12) << c.minGain;
    }
    EXPECT_EQ(gateOpenValue(true), 1.0);
    EXPECT_EQ(gateOpenValue(false), 0.0);
}

TEST(ProcessorOutputParams, AQueueTheHostCannotGiveIsSkipped) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, kBlock);
    // This list has room for one queue, so the request for the second one fails. The processor
    // must skip that parameter and still return success.
    auto oneQueue = owned(new kvxtest::ParameterChanges(1, 4));
    block.next(kBlock);
    block.data().outputParameterChanges = oneQueue;
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);
    EXPECT_EQ(oneQueue->getParameterCount(), 1);
    // The single queue goes to the gain reduction, which shows that it is requested before the
    // gate state.
    EXPECT_TRUE(oneQueue->find(kGainReduction));

    // A host may pass no list at all, and the block must still be processed.
    block.data().outputParameterChanges = nullptr;
    EXPECT_EQ(p.audio().process(block.data()), kResultOk);
}

// Hosts send blocks without samples to deliver parameter changes while no audio runs. The changes
// must reach the engine, but there is no time span that output values or notes could describe.
TEST(ProcessorBlocks, AZeroSampleBlockAppliesChangesButEmitsNothing) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, kBlock);
    // The starting point: a closed gate at the default range of 40 dB. The same measurement after
    // the empty block then shows the change.
    EXPECT_NEAR(*runSteady(p.audio(), block, 0.0, 4).gainReduction, 40.0 / 90.0, 1e-6);

    block.next(0);
    block.inputParameters().add(kRange, 0, rangeValue(20.0));
    block.inputParameters().add(kMidiOut, 0, 1.0);
    // Marks the buffer and the silence flags with values the processor would not produce here, so
    // a write to either becomes visible.
    fillConstant(block.output(0, 0), kBlock, 3.0f);
    block.outputBus(0).silenceFlags = 3;
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);
    EXPECT_EQ(block.outputParameters().getParameterCount(), 0);
    EXPECT_EQ(block.outputEvents().getEventCount(), 0);
    EXPECT_EQ(block.output(0, 0)[0], 3.0f);
    EXPECT_EQ(block.outputBus(0).silenceFlags, 3u);

    // Later blocks carry no changes; the engine has the new range all the same.
    EXPECT_NEAR(*runSteady(p.audio(), block, 0.0, 4).gainReduction, 20.0 / 90.0, 1e-6);
}

// The state is loaded after processing has started, without a restart and without input changes,
// so the new range can only reach the engine by way of setState.
TEST(ProcessorBlocks, SetStateTakesEffectInTheNextBlock) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({2}, {2}, kBlock);
    EXPECT_NEAR(*runSteady(p.audio(), block, 0.0, 4).gainReduction, 40.0 / 90.0, 1e-6);
    // The state holds a single pair. The cast matches the store, which keeps normalized values as
    // floats.
    auto stream = owned(new kvxtest::RecordingStream(
        processorState({floatPair(kRange, static_cast<float>(rangeValue(20.0)))})));
    ASSERT_EQ(p.component().setState(stream), kResultOk);
    EXPECT_NEAR(*runSteady(p.audio(), block, 0.0, 4).gainReduction, 20.0 / 90.0, 1e-6);
}

// A main bus the engine cannot use: silence, no notes, nothing reduced, gate closed.
TEST(ProcessorBlocks, UnusableMainBuffersGiveSilenceAndAClosedGate) {
    struct Case {
        const char* name;
        std::vector<int32> ins;
        std::vector<int32> outs;
        std::function<void(ProcessBlock&)> damage;
    };
    // Each row damages one bus of an otherwise valid block. Channel 0 missing, channel 1 missing,
    // no pointer array and no channels all have to end in the same result.
    const Case cases[] = {
        {"output channel 1 null", {2}, {2}, [](ProcessBlock& b) { b.outputBus(0).channelBuffers32[1] = nullptr; }},
        {"input channel 1 null", {2}, {2}, [](ProcessBlock& b) { b.inputBus(0).channelBuffers32[1] = nullptr; }},
        {"input channel 0 null", {2}, {2}, [](ProcessBlock& b) { b.inputBus(0).channelBuffers32[0] = nullptr; }},
        {"output channel 0 null", {1}, {1}, [](ProcessBlock& b) { b.outputBus(0).channelBuffers32[0] = nullptr; }},
        {"no input buffer array", {2}, {2}, [](ProcessBlock& b) { b.inputBus(0).channelBuffers32 = nullptr; }},
        {"input bus without channels", {2}, {2}, [](ProcessBlock& b) { b.inputBus(0).numChannels = 0; }},
        {"output bus without channels", {2}, {2}, [](ProcessBlock& b) { b.outputBus(0).numChannels = 0; }},
    };
    const double midiOn = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        p.start();
        ProcessBlock block(c.ins, c.outs, kBlock);
        // Notes are switched on, so an event count of zero below means that no note was triggered
        // and not that the output was off.
        applyParams(p.audio(), block, {{kMidiOut, midiOn}});
        c.damage(block);
        // Read after the damage, so a bus with its channel count set to 0 skips the silence check
        // below.
        const int32 outChannels = block.outputBus(0).numChannels;
        for (int i = 0; i < 10; ++i) {
            block.next(kBlock);
            // The input is loud enough to open the gate of a working block, so a closed gate shows
            // that the engine did not take it.
            fillSine(block, 0, c.ins[0], 0.5, 1000.0, i * kBlock);
            // Leftover data in the output, so silence has to be written by the processor. The
            // helper's buffers stay reachable here even where the bus no longer points to them.
            for (int32 ch = 0; ch < c.outs[0]; ++ch) fillConstant(block.output(0, ch), kBlock, 5.0f);
            // The host's flags can be stale. The processor must set them itself, and it reports 0
            // here although the output is silent.
            block.outputBus(0).silenceFlags = 1;
            ASSERT_EQ(p.audio().process(block.data()), kResultOk);
            EXPECT_EQ(block.outputBus(0).silenceFlags, 0u);
            for (int32 ch = 0; ch < outChannels; ++ch) {
                if (block.outputBus(0).channelBuffers32[ch]) {
                    EXPECT_EQ(peak(block.output(0, ch), kBlock), 0.0f) << ch;
                }
            }
            const OutputParams out = outputParams(block);
            // The members are optionals, so this fails for a missing value as well as for a wrong
            // one. The host's meters get an explicit zero in this case.
            EXPECT_EQ(out.gainReduction, 0.0);
            EXPECT_EQ(out.gateOpen, 0.0);
            EXPECT_EQ(block.outputEvents().getEventCount(), 0);
        }
    }
}

TEST(ProcessorBlocks, MissingBusesOrOutputBuffersLeaveTheBlockAlone) {
    struct Case {
        const char* name;
        std::function<void(ProcessBlock&)> damage;
    };
    // Here a bus or the output's pointer array is absent, so there is nowhere to write silence.
    // Unlike the unusable buffers above, these blocks also report no output parameters.
    const Case cases[] = {
        {"no output buffer array", [](ProcessBlock& b) { b.outputBus(0).channelBuffers32 = nullptr; }},
        {"no input bus", [](ProcessBlock& b) { b.data().numInputs = 0; }},
        {"no output bus", [](ProcessBlock& b) { b.data().numOutputs = 0; }},
        {"null input bus array", [](ProcessBlock& b) { b.data().inputs = nullptr; }},
        {"null output bus array", [](ProcessBlock& b) { b.data().outputs = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        p.start();
        ProcessBlock block({2}, {2}, kBlock);
        block.next(kBlock);
        c.damage(block);
        // 0.125 is exact in single precision, so the stored value can be compared without a
        // tolerance.
        block.inputParameters().add(kThreshold, 0, 0.125);
        fillSine(block, 0, 2, 0.5, 1000.0, 0);
        fillConstant(block.output(0, 0), kBlock, 5.0f);
        ASSERT_EQ(p.audio().process(block.data()), kResultOk);
        // The fill of 5 is still in place at the last sample, so the processor did not write to
        // this buffer.
        EXPECT_EQ(block.output(0, 0)[kBlock - 1], 5.0f);
        EXPECT_EQ(block.outputParameters().getParameterCount(), 0);
        EXPECT_EQ(block.outputEvents().getEventCount(), 0);
        EXPECT_EQ(storedValues(p.component()).at(kThreshold), 0.125f);  // changes still stored
    }
}

// The engine works on the first two channels. The outputs after them are handled one by one,
// according to whether the output has a buffer and whether the input channel of the same number
// has one.
TEST(ProcessorBlocks, ExtraOutputChannelsCopyTheirInputOrBecomeSilent) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({5}, {7}, kBlock);
    block.next(kBlock);
    fillSine(block, 0, 2, 0.5, 1000.0, 0);
    // Each extra input carries its own constant, channel number plus 1, so a copy from the wrong
    // channel shows. The outputs start at 9, which no input holds, so an untouched buffer shows
    // too.
    for (int32 c = 2; c < 5; ++c) fillConstant(block.input(0, c), kBlock, static_cast<float>(c + 1));
    for (int32 c = 0; c < 7; ++c) fillConstant(block.output(0, c), kBlock, 9.0f);
    AudioBusBuffers& in = block.inputBus(0);
    AudioBusBuffers& out = block.outputBus(0);
    out.channelBuffers32[3] = in.channelBuffers32[3];  // processed in place
    // Input 4 still counts as a channel but has no buffer, so output 4 must become silent. Outputs
    // 5 and 6 lie beyond the five inputs, and 6 has no buffer to clear either.
    in.channelBuffers32[4] = nullptr;
    out.channelBuffers32[6] = nullptr;
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);

    EXPECT_GT(peak(block.output(0, 0), kBlock), 0.0f);  // the engine ran
    for (int32 i = 0; i < kBlock; ++i) {
        ASSERT_EQ(block.output(0, 2)[i], 3.0f);  // copied
        ASSERT_EQ(block.input(0, 3)[i], 4.0f);   // same buffer: left alone
        ASSERT_EQ(block.output(0, 4)[i], 0.0f);  // input buffer missing
        ASSERT_EQ(block.output(0, 5)[i], 0.0f);  // no such input channel
        ASSERT_EQ(block.output(0, 6)[i], 9.0f);  // not handed to the processor
    }
    EXPECT_EQ(block.output(0, 3)[0], 9.0f);  // the host's own buffer was not used
}

// The second channel gets silence and not a copy of the first.
TEST(ProcessorBlocks, AStereoOutputFedFromAMonoInputGetsASilentSecondChannel) {
    HostedProcessor p;
    p.start();
    ProcessBlock block({1}, {2}, kBlock);
    block.next(kBlock);
    fillSine(block, 0, 1, 0.5, 1000.0, 0);
    // Both outputs start with old data, so the zeros in the second channel must come from the
    // processor.
    for (int32 c = 0; c < 2; ++c) fillConstant(block.output(0, c), kBlock, 9.0f);
    ASSERT_EQ(p.audio().process(block.data()), kResultOk);
    EXPECT_GT(peak(block.output(0, 0), kBlock), 0.0f);
    for (int32 i = 0; i < kBlock; ++i) ASSERT_EQ(block.output(0, 1)[i], 0.0f) << i;
}

TEST(ProcessorSidechain, TheSidechainKeysTheGateOnlyWhenActiveAndPresent) {
    struct Case {
        const char* name;
        bool activate;
        bool deactivateAgain;
        std::vector<int32> ins;
        std::function<void(ProcessBlock&)> change;
        bool sidechainUsed;
    };
    const auto none = [](ProcessBlock&) {};
    // The sidechain counts as present if the bus is active and its first channel has a buffer. A
    // missing second channel still leaves a mono key, while a missing first one sends the gate
    // back to the main signal.
    const Case cases[] = {
        {"active stereo sidechain", true, false, {2, 2}, none, true},
        {"active mono sidechain", true, false, {2, 1}, none, true},
        {"second sidechain channel null", true, false, {2, 2},
         [](ProcessBlock& b) { b.inputBus(1).channelBuffers32[1] = nullptr; }, true},
        {"bus not activated", false, false, {2, 2}, none, false},
        {"bus activated and deactivated", true, true, {2, 2}, none, false},
        {"host passes one input bus", true, false, {2}, none, false},
        {"no sidechain buffer array", true, false, {2, 2},
         [](ProcessBlock& b) { b.inputBus(1).channelBuffers32 = nullptr; }, false},
        {"sidechain without channels", true, false, {2, 2}, [](ProcessBlock& b) { b.inputBus(1).numChannels = 0; },
         false},
        {"first sidechain channel null", true, false, {2, 2},
         [](ProcessBlock& b) { b.inputBus(1).channelBuffers32[0] = nullptr; }, false},
    };
    // The external key is selected in all cases, so the rows differ only in whether the sidechain
    // can be used.
    const double external = normalizedFor(kKeySource, [](GateSettings& s) { s.keySource = kKeyExternal; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        if (c.activate) {
            ASSERT_EQ(p.component().activateBus(kAudio, kInput, 1, true), kResultTrue);
        }
        if (c.deactivateAgain) {
            ASSERT_EQ(p.component().activateBus(kAudio, kInput, 1, false), kResultTrue);
        }
        p.start();
        ProcessBlock block(c.ins, {2}, kBlock);
        applyParams(p.audio(), block, {{kKeySource, external}});
        c.change(block);
        // A loud main signal and a silent sidechain: the gate opens only on the main key.
        bool opened = false;
        for (int i = 0; i < 10; ++i) {
            block.next(kBlock);
            fillSine(block, 0, 2, 0.5, 1000.0, i * kBlock);
            ASSERT_EQ(p.audio().process(block.data()), kResultOk);
            // An optional without a value compares unequal to 1.0, so a block that reports nothing
            // does not count as open. The result is kept over ten blocks because the gate may not
            // open in the first.
            opened = opened || outputParams(block).gateOpen == 1.0;
        }
        // An open gate means that the loud main signal was the key. With a usable sidechain the
        // key is silent and the gate stays shut.
        EXPECT_EQ(opened, !c.sidechainUsed);
    }
}

TEST(ProcessorNotes, TriggerNotesBecomeLiveEventsOnBusZero) {
    // 127 is the top of the velocity scale and 64 a value whose scaled result depends on single
    // precision rounding.
    for (int velocity : {127, 64}) {
        SCOPED_TRACE(velocity);
        HostedProcessor p;
        p.start();
        ProcessBlock block({2}, {2}, kBlock);
        // The velocity is fixed, so the expected number does not depend on the level of the
        // bursts.
        applyParams(p.audio(), block,
                    {{kMidiOut, 1.0},
                     {kVelocityMode, normalizedFor(kVelocityMode, [](GateSettings& s) { s.velocityMode = kVelocityFixed; })},
                     {kFixedVelocity, normalizedFor(kFixedVelocity, [velocity](GateSettings& s) { s.fixedVelocity = velocity; })}});
        int ons = 0;
        int offs = 0;
        for (int i = 0; i < 60; ++i) {
            block.next(kBlock);
            // Blocks 2 and 3 of every twenty are loud, so sixty blocks hold three bursts. The last
            // one ends at block 43, which leaves sixteen silent blocks for its note to end.
            const bool hit = i % 20 >= 2 && i % 20 < 4;  // short bursts with silence between
            fillSine(block, 0, 2, hit ? 0.5 : 0.0, 1000.0, i * kBlock);
            ASSERT_EQ(p.audio().process(block.data()), kResultOk);
            for (const Event& e : block.outputEvents().events()) {
                EXPECT_EQ(e.busIndex, 0);
                EXPECT_EQ(e.flags, Event::kIsLive);
                EXPECT_EQ(e.ppqPosition, 0.0);
                EXPECT_GE(e.sampleOffset, 0);
                EXPECT_LT(e.sampleOffset, kBlock);
                if (e.type == Event::kNoteOnEvent) {
                    ++ons;
                    // Event channels count from 0, so 9 is the default channel 10 of the settings.
                    // Pitch 36 is the default note.
                    EXPECT_EQ(e.noteOn.channel, 9);
                    EXPECT_EQ(e.noteOn.pitch, 36);
                    // Multiplied by the float 1 / 127 and compared exactly. A division, or a
                    // calculation in double, could differ in the last bit.
                    EXPECT_EQ(e.noteOn.velocity, static_cast<float>(velocity) * (1.0f / 127.0f));
                    EXPECT_EQ(e.noteOn.tuning, 0.0f);
                    EXPECT_EQ(e.noteOn.length, 0);
                    // No id is given, so a host pairs a note off with its note on by channel and
                    // pitch, which must therefore be the same in both.
                    EXPECT_EQ(e.noteOn.noteId, -1);
                } else {
                    ASSERT_EQ(e.type, Event::kNoteOffEvent);
                    ++offs;
                    EXPECT_EQ(e.noteOff.channel, 9);
                    EXPECT_EQ(e.noteOff.pitch, 36);
                    EXPECT_EQ(e.noteOff.velocity, 0.0f);
                    EXPECT_EQ(e.noteOff.noteId, -1);
                    EXPECT_EQ(e.noteOff.tuning, 0.0f);
                }
            }
        }
        // One note for each burst: a second trigger inside a burst, or a note left hanging, would
        // break these counts.
        EXPECT_EQ(ons, 3);
        EXPECT_EQ(offs, 3);
    }
}

TEST(ProcessorNotes, OffsetsAreClampedIntoTheBlockAndVelocitiesScaledInSinglePrecision) {
    struct Case {
        int32 offset;
        int32 numSamples;
        int32 expectedOffset;
    };
    // An offset must lie from 0 to numSamples - 1. In a block of 512 samples 700 becomes 511 and
    // -5 becomes 0; in a block of one sample 3 becomes 0.
    const Case offsets[] = {{700, 512, 511}, {511, 512, 511}, {0, 512, 0}, {-5, 512, 0}, {3, 1, 0}};
    for (const Case& c : offsets) {
        MidiOutEvent note{c.offset, true, 9, 36, 100};
        EXPECT_EQ(makeNoteEvent(note, c.numSamples).sampleOffset, c.expectedOffset) << c.offset;
    }
    // The product 127 * (1 / 127) has to come out as exactly 1 in single precision, so the loudest
    // note reaches full scale.
    EXPECT_EQ(makeNoteEvent({0, true, 3, 40, 127}, 64).noteOn.velocity, 1.0f);
    const float step = 1.0f / 127.0f;
    EXPECT_EQ(makeNoteEvent({0, true, 3, 40, 64}, 64).noteOn.velocity, 64.0f * step);
    EXPECT_EQ(makeNoteEvent({0, true, 3, 40, 0}, 64).noteOn.velocity, 0.0f);
    // The velocity of 99 is dropped: a note off always carries 0. Channel, pitch and an offset
    // inside the block pass through unchanged.
    const Event off = makeNoteEvent({9, false, 3, 40, 99}, 64);
    EXPECT_EQ(off.type, Event::kNoteOffEvent);
    EXPECT_EQ(off.noteOff.channel, 3);
    EXPECT_EQ(off.noteOff.pitch, 40);
    EXPECT_EQ(off.noteOff.velocity, 0.0f);
    EXPECT_EQ(off.sampleOffset, 9);
}

struct Msg {
    const char* id;
    const char* attribute;
    // Without a value the message is sent without its attribute, which is different from sending
    // 0.
    std::optional<int64> value;
};
const Msg open1{kEditorOpenMessage, kEditorOpenAttr, 1};
const Msg open0{kEditorOpenMessage, kEditorOpenAttr, 0};
Msg monitor(std::optional<int64> mode) { return {kMonitorMessage, kMonitorModeAttr, mode}; }

// Open state and mode are held separately: a mode that arrives while the editor is closed is kept
// and takes effect on opening. Closing clears it, so reopening starts with the normal output. The
// messages go in before any audio runs, and the level of the output then tells which signal is
// heard.
TEST(ProcessorMessages, TheMonitorIsHeardOnlyWhileTheEditorIsOpenAndTheModeIsKnown) {
    struct Case {
        const char* name;
        std::vector<Msg> messages;
        bool monitored;
    };
    // Modes 1 and 2 are known. Any other number, or a mode message without its attribute, ends the
    // monitoring even if a valid mode was set before. For the open message any non-zero value
    // means open, and a missing attribute means closed.
    const Case cases[] = {
        {"nothing", {}, false},
        {"monitor while closed", {monitor(1)}, false},
        {"open, key listen", {open1, monitor(1)}, true},
        {"mode set before opening", {monitor(1), open1}, true},
        {"open, delta", {open1, monitor(2)}, true},
        {"any non-zero open", {{kEditorOpenMessage, kEditorOpenAttr, 7}, monitor(1)}, true},
        {"mode 5", {open1, monitor(5)}, false},
        {"mode -1", {open1, monitor(-1)}, false},
        {"mode without attribute", {open1, monitor(1), monitor(std::nullopt)}, false},
        {"closing resets the mode", {open1, monitor(1), open0, open1}, false},
        {"open without attribute closes", {open1, monitor(1), {kEditorOpenMessage, kEditorOpenAttr, std::nullopt}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostedProcessor p;
        p.start();
        // Unknown modes and missing attributes are still handled messages, so they return
        // kResultOk too.
        for (const Msg& m : c.messages) EXPECT_EQ(sendMessage(p.connection(), m.id, m.attribute, m.value), kResultOk);
        // A quiet signal under the threshold: the normal output is 40 dB down,
        // the key and the delta are about as loud as the input.
        ProcessBlock block({2}, {2}, kBlock);
        // The peak is about 0.001 for the input and, 40 dB lower, about 0.00001 for the normal
        // output. The limits of 0.0005 and 0.0001 lie well between the two. Twenty blocks give the
        // output time to settle before the last one is measured.
        runSteady(p.audio(), block, 0.001, 20);
        const float level = peak(block.output(0, 0), kBlock);
        if (c.monitored)
            EXPECT_GT(level, 0.0005f);
        else
            EXPECT_LT(level, 0.0001f);
    }
}

// Messages that the processor does not know must get the base class's answer, so the return codes
// show that they were passed on and not swallowed.
TEST(ProcessorMessages, OtherMessagesGoToTheBase) {
    HostedProcessor p;
    EXPECT_EQ(p.connection().notify(nullptr), kInvalidArgument);
    EXPECT_EQ(sendMessage(p.connection(), "KorvaneVX.Other", "mode", 1), kResultFalse);
    // This message never gets an id, so the comparison with the known names has to cope with that.
    auto noId = owned(new HostMessage);
    EXPECT_EQ(p.connection().notify(noId), kResultFalse);
}

}  // namespace
}  // namespace KorvaneVX::test
