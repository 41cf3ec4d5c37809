// The controller's own state through getState and setState: the bytes it writes,
// what it accepts back, and that restoring it never touches a parameter.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/plugin/controller/ControllerTestSupport.h"
#include "editor/UiSizeRegistry.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/state/ByteAppend.h"
#include "plugin/state/FourCC.h"
#include "plugin/state/StateContainer.h"
#include "plugin/state/UiSizeChunk.h"
#include "presets/PresetChunk.h"
#include "tests/host/RecordingStream.h"
#include "tests/support/TempUserProfile.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using test::ControllerHost;

// owned takes over the reference from new. Without bytes the stream starts empty, ready for
// getState to write into.
IPtr<kvxtest::RecordingStream> streamOf(std::vector<uint8_t> bytes = {}) {
    return owned(new kvxtest::RecordingStream(std::move(bytes)));
}

// Four 32-bit words, low byte first. The scale travels as a whole percentage, so 150 stands for
// 1.5, and the cast keeps a negative number's bit pattern, letting tests store -1 or -5.
std::vector<uint8_t> uiSizePayload(int32_t mode, int32_t percent, int32_t width, int32_t height) {
    std::vector<uint8_t> bytes;
    for (int32_t v : {mode, percent, width, height}) appendU32(bytes, uint32_t(v));
    return bytes;
}

std::vector<uint8_t> stateWith(const std::vector<StateChunk>& chunks) {
    return buildStateContainer(kTagControllerState, 1, chunks);
}

// Member order matters: profile is built before h and destroyed after it, so the controller lives
// entirely within the temporary user folder.
class ControllerState : public ::testing::Test {
protected:
    // The registry drops sizes stored for a controller that is not initialized, so storeSize()
    // relies on this start.
    void SetUp() override { h.start(); }
    UiSizeSettings size() { return UiSizeRegistry::instance().settingsFor(h.controller); }
    void storeSize(const UiSizeSettings& s) { UiSizeRegistry::instance().storeSettings(h.controller, s); }
    std::vector<uint8_t> saved() {
        auto stream = streamOf();
        EXPECT_EQ(h.edit->getState(stream), kResultOk);
        return stream->bytes();
    }
    tresult restore(const std::vector<uint8_t>& bytes) { return h.edit->setState(streamOf(bytes)); }
    kvxtest::TempUserProfile profile;  // no ui-size.txt: the registry starts at the default size
    ControllerHost h{false};
};

TEST_F(ControllerState, AFreshControllerWritesTheFortyFourByteDefault) {
    // Tags are stored low byte first, so they read backwards here. The 44 bytes are a 16-byte
    // container header, a 12-byte chunk header and 16 bytes of payload; 0x9C, 0x04 is 0x049C, or
    // 1180.
    const std::vector<uint8_t> expected = {
        'G', 'X', 'V', 'K', 1, 0, 0, 0, 'X', 'X', 'V', 'K', 1, 0, 0, 0,  // KVXG 1, KVXX, one chunk
        'Z', 'S', 'I', 'U', 1, 0, 0, 0, 16, 0, 0, 0,                      // UISZ 1, 16 bytes
        0, 0, 0, 0, 0x64, 0, 0, 0, 0x9C, 0x04, 0, 0, 0x94, 0x02, 0, 0};  // auto, 100 %, 1180 x 660
    auto stream = streamOf();
    ASSERT_EQ(h.edit->getState(stream), kResultOk);
    EXPECT_EQ(stream->bytes(), expected);
    EXPECT_EQ(stream->writeRequests(), std::vector<int32>{44}) << "one write";
}

TEST_F(ControllerState, TheUiSizeChunkRoundsAndClampsWhatItWrites) {
    struct Case {
        UiSizeSettings size;
        std::vector<uint8_t> payload;
    };
    // The first payload is spelled out in bytes to check the encoding independently of
    // uiSizePayload: 0x7D is 125, 0x05DC is 1500 and 0x0320 is 800.
    const Case cases[] = {
        {{0, 1.25, 1500, 800}, {0, 0, 0, 0, 0x7D, 0, 0, 0, 0xDC, 0x05, 0, 0, 0x20, 0x03, 0, 0}},
        {{0, 1.125, 1180, 660}, uiSizePayload(0, 113, 1180, 660)},  // 1.13 after the 0.01 step
        {{1, 2.006, 1180, 660}, uiSizePayload(1, 200, 1180, 660)},  // 2.01, then the fixed limit
        {{0, 0.7, 1180, 660}, uiSizePayload(0, 75, 1180, 660)},
        {{7, 3.2, 100, 9999}, uiSizePayload(0, 320, 1040, 2400)},  // another mode is auto
        {{1, std::nan(""), 5000, 10}, uiSizePayload(1, 100, 3840, 600)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encodeUiSizeChunk(c.size), c.payload) << c.size.mode << " " << c.size.scale;
    }
}

// Reading is stricter than writing. An unknown mode, a zero percentage or a width or height of
// zero or less refuses the whole chunk, while positive values out of range are clamped: 1 %
// becomes 0.75, and 300 % in fixed mode becomes 2.0. Either way setState returns kResultOk.
TEST_F(ControllerState, SetStateTakesOnlyWellFormedSizesAndClampsThem) {
    struct Case {
        std::vector<uint8_t> payload;
        bool accepted;
        UiSizeSettings result;
    };
    std::vector<uint8_t> longer = uiSizePayload(1, 150, 1200, 700);
    // Now 19 bytes. Extra bytes after the first 16 are ignored, whereas the 15-byte payload below
    // is refused.
    longer.insert(longer.end(), {9, 9, 9});
    const Case cases[] = {
        {uiSizePayload(1, 300, 5000, 100), true, {1, 2.0, 3840, 600}},
        {uiSizePayload(0, 300, 5000, 100), true, {0, 3.0, 3840, 600}},
        {uiSizePayload(0, 1, 1180, 660), true, {0, 0.75, 1180, 660}},
        {longer, true, {1, 1.5, 1200, 700}},
        {uiSizePayload(2, 100, 1180, 660), false, {}},
        {uiSizePayload(-1, 100, 1180, 660), false, {}},
        {uiSizePayload(0, 0, 1180, 660), false, {}},
        {uiSizePayload(0, 100, -5, 660), false, {}},
        {uiSizePayload(0, 100, 1180, 0), false, {}},
        {std::vector<uint8_t>(15, 1), false, {}},
    };
    const UiSizeSettings before{1, 1.75, 2000, 1000};
    for (const Case& c : cases) {
        // Stored anew for each case, so a refused chunk is compared with this size and not with
        // the previous case's result.
        storeSize(before);
        ASSERT_EQ(restore(stateWith({{kTagUiSize, 1, c.payload}})), kResultOk);
        EXPECT_EQ(size(), c.accepted ? c.result : before) << c.payload.size();
    }
    // The chunk's version is not judged, and the first UISZ chunk counts.
    ASSERT_EQ(restore(stateWith({{kTagUiSize, 0, uiSizePayload(0, 125, 1500, 800)},
                                 {kTagUiSize, 1, uiSizePayload(1, 200, 1300, 900)}})),
              kResultOk);
    EXPECT_EQ(size(), (UiSizeSettings{0, 1.25, 1500, 800}));
}

TEST_F(ControllerState, APresetNameOfOneTo1024BytesIsSavedAndComesBack) {
    for (size_t length : {size_t(0), size_t(1), size_t(1024), size_t(1025)}) {
        h.controller->setLoadedPreset(std::string(length, 'p'));
        const std::vector<uint8_t> bytes = saved();
        const bool written = length >= 1 && length <= 1024;
        // A preset adds a 12-byte chunk header, 8 fixed bytes, the name, and 57 values of 12 bytes
        // each (a 4-byte id and an 8-byte double). A one-character name thus gives 44 + 12 + 8 + 1
        // + 684 = 749 bytes. An empty or overlong name leaves out the whole chunk, values
        // included.
        EXPECT_EQ(bytes.size(), written ? 44u + 12u + 8u + length + 12u * 57u : 44u) << length;
        // Byte 12 is the low byte of the container's chunk count.
        EXPECT_EQ(bytes[12], written ? 2 : 1) << length;

        // A second controller has no preset of its own, so whatever it reports must have come from
        // the bytes.
        ControllerHost other(false);
        other.start();
        ASSERT_EQ(other.edit->setState(streamOf(bytes)), kResultOk);
        const LoadedPresetState back = other.controller->loadedPresetSnapshot();
        EXPECT_EQ(back.name, written ? std::string(length, 'p') : std::string()) << length;
        EXPECT_EQ(back.values.size(), written ? 57u : 0u) << length;
    }
}

// Ids 1, 900 and 77 are dropped despite valid values, and NaN and -inf are dropped, not clamped.
// Finite values are clamped to 0 to 1: 1.5 becomes 1.0 and -0.5 becomes 0.0. Order is kept and
// duplicates are not merged, so 101 appears twice.
TEST_F(ControllerState, RestoredPresetValuesKeepOnlyWritableFiniteValuesClamped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const LoadedPresetState stored{"Kick", {{101, 0.25}, {1, 1.0}, {900, 0.5}, {102, nan}, {103, -inf},
                                            {104, 1.5}, {105, -0.5}, {77, 0.5}, {101, 0.75}}};
    const std::vector<double> before = [&] {
        std::vector<double> v;
        for (ParamId id : kParamIdList) v.push_back(h.edit->getParamNormalized(id));
        return v;
    }();
    ASSERT_EQ(restore(stateWith({{kTagPreset, 3, encodePresetChunk(stored)}})), kResultOk);
    const LoadedPresetState back = h.controller->loadedPresetSnapshot();
    EXPECT_EQ(back.name, "Kick");
    // Stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(back.values.size(), 4u);
    const std::vector<std::pair<uint32_t, double>> expected = {{101, 0.25}, {104, 1.0}, {105, 0.0}, {101, 0.75}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(back.values[i].id, expected[i].first) << i;
        EXPECT_EQ(back.values[i].value, expected[i].second) << i;
    }
    std::vector<double> after;
    for (ParamId id : kParamIdList) after.push_back(h.edit->getParamNormalized(id));
    EXPECT_EQ(after, before) << "restoring the record sets no parameter";
    // The host is not told of any edit either.
    EXPECT_TRUE(h.handler->calls().empty());
}

TEST_F(ControllerState, EveryStateWithoutAValidPresetChunkEmptiesTheRecord) {
    const LoadedPresetState stored{"Kick", {{101, 0.25}}};
    // One byte short, so the last value is incomplete.
    std::vector<uint8_t> cut = encodePresetChunk(stored);
    cut.pop_back();
    const std::vector<std::vector<uint8_t>> states = {
        stateWith({{kTagUiSize, 1, uiSizePayload(1, 150, 1300, 700)}}),  // no PRST, the same size
        stateWith({{kTagPreset, 0, encodePresetChunk(stored)}}),         // version 0
        stateWith({{kTagPreset, 1, cut}}),
        stateWith({{kTagPreset, 1, encodePresetChunk({"", {}})}}),
        buildStateContainer(kTagProcessorState, 1, {{kTagPreset, 1, encodePresetChunk(stored)}}),
        {'G', 'X', 'V'},
        {},
    };
    // Equals the size in the first state (150 % is 1.5), so one check serves both the state that
    // carries a size and those that leave it alone.
    const UiSizeSettings kept{1, 1.5, 1300, 700};
    for (const auto& bytes : states) {
        // Refilled for each state, so an empty name afterwards can only be the work of that
        // restore.
        h.controller->setLoadedPreset("Snare");
        storeSize(kept);
        EXPECT_EQ(restore(bytes), kResultOk) << bytes.size();
        EXPECT_TRUE(h.controller->loadedPresetSnapshot().name.empty()) << bytes.size();
        EXPECT_EQ(size(), kept) << bytes.size();
    }
}

// A null stream is an error that leaves the record alone, unlike an empty stream, which setState
// accepts and which clears it.
TEST_F(ControllerState, NullStreamsAndFailedWritesAreReportedAndChangeNothing) {
    h.controller->setLoadedPreset("Kick");
    EXPECT_EQ(h.edit->getState(nullptr), kResultFalse);
    EXPECT_EQ(h.edit->setState(nullptr), kResultFalse);
    EXPECT_EQ(h.edit->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(h.controller->loadedPresetSnapshot().name, "Kick");

    auto failing = streamOf();
    failing->setWritesFail(true);
    EXPECT_EQ(h.edit->getState(failing), kResultFalse);
    auto partial = streamOf();
    // Even the smallest state takes 44 bytes, so a limit of 20 cuts the write short. getState must
    // report that as a failure, not as a shorter state.
    partial->setWriteLimit(20);
    EXPECT_EQ(h.edit->getState(partial), kResultFalse);
    EXPECT_EQ(h.controller->loadedPresetSnapshot().name, "Kick");
}

TEST_F(ControllerState, AStreamIsReadOnlyUpToOneMebibyte) {
    std::vector<uint8_t> bytes = stateWith({{kTagUiSize, 1, uiSizePayload(1, 150, 1200, 700)}});
    // Padded to 2 MiB, twice the read limit. The container sits in the first 44 bytes, so the
    // cut-off does not touch it, and the filler after its only chunk does not spoil the restore.
    bytes.resize(2u << 20, 0xAB);
    auto stream = streamOf(bytes);
    ASSERT_EQ(h.edit->setState(stream), kResultOk);
    EXPECT_EQ(stream->position(), 1 << 20);
    EXPECT_EQ(size(), (UiSizeSettings{1, 1.5, 1200, 700}));
}

}  // namespace
}  // namespace KorvaneVX
