// The processor's store of normalized floats against GateSettings, both ways.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/SettingsFromParams.h"

namespace KorvaneVX {
namespace {

using Store = std::array<float, kNumWritableParams>;
// A quiet NaN in single precision, the type of the store, so that it can be put in a slot without
// a conversion.
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// A store with each listed parameter at its default. The default is computed in double and
// narrowed to float here, so fields read back from this store can differ from the double originals
// in the last digits; the tests compare them through near for that reason.
Store defaultStore() {
    Store store{};
    for (const ParamId id : kParamIdList) {
        // paramIndex gives -1 for an id it does not know, which the cast would turn into a huge
        // index. The loop relies on each listed id having a slot, as the first ParamIndex test
        // checks.
        store[static_cast<size_t>(paramIndex(id))] = static_cast<float>(defaultNormalized(id));
    }
    return store;
}

// The default store with one slot replaced. The value goes in as it is, without a clamp, so tests
// can also pass 1.5, -0.5 or NaN as a stored value.
Store storeWith(ParamId id, float value) {
    Store store = defaultStore();
    store[static_cast<size_t>(paramIndex(id))] = value;
    return store;
}

// Which field each id carries, written out separately from the code's table.
struct Binding {
    uint32_t id;
    // Reads the field as a double whatever its own type is, so that switches (0 or 1), integers
    // and continuous values share one comparison.
    std::function<double(const GateSettings&)> get;
};
// The second argument is pasted after "s.", so an array element such as bandGate[0] works as well
// as a plain member. The lambdas capture nothing.
#define BIND(id, member) {id, [](const GateSettings& s) { return static_cast<double>(s.member); }}
// One row for each stored parameter, with the id as a bare number. A new stored parameter needs a
// row here and a higher count in the tests that expect 58.
const Binding kBindings[] = {
    BIND(100, gateMode), BIND(101, thresholdDb), BIND(102, hysteresisDb), BIND(103, attackMs),
    BIND(104, holdMs), BIND(105, releaseMs), BIND(106, rangeDb), BIND(107, ratio),
    BIND(108, kneeDb), BIND(109, lookaheadMs), BIND(110, stereoLink), BIND(111, keySource),
    BIND(112, outputDb), BIND(300, keyHpOn), BIND(301, keyHpHz), BIND(302, keyHpSlope),
    BIND(303, keyLpOn), BIND(304, keyLpHz), BIND(305, keyLpSlope), BIND(306, keyBandOn),
    BIND(307, keyBandHz), BIND(308, keyBandQ), BIND(400, bleedRejectOn), BIND(401, rejectHz),
    BIND(402, rejectQ), BIND(403, rejectMarginDb), BIND(404, rejectSource), BIND(500, midiOut),
    BIND(501, midiNote), BIND(502, midiChannel), BIND(503, velocityMode),
    BIND(504, velocitySpanDb), BIND(505, fixedVelocity), BIND(506, retriggerSensDb),
    BIND(507, retriggerMs), BIND(508, noteLengthMs), BIND(1, bypass), BIND(600, keyFocusOn),
    BIND(601, focusHz), BIND(602, focusWidthOct), BIND(603, focusSlope), BIND(604, keyNotchOn),
    BIND(605, notchHz), BIND(606, notchQ), BIND(607, notchDepthDb), BIND(1000, linkGroup),
    BIND(1001, linkRole), BIND(2000, multiband), BIND(2001, bands), BIND(2002, crossoverLowHz),
    BIND(2003, crossoverHighHz), BIND(2004, crossoverPhase), BIND(2016, bandGate[0]),
    BIND(2017, bandDepth[0]), BIND(2032, bandGate[1]), BIND(2033, bandDepth[1]),
    BIND(2048, bandGate[2]), BIND(2049, bandDepth[2]),
};
#undef BIND

// The tolerance is absolute for small references and relative above 1: for b = 0.5 it is 0.00001,
// for b = 4321 about 0.043. The second argument is the reference. A NaN on either side makes the
// comparison false.
bool near(double a, double b) { return std::abs(a - b) <= 1e-5 * std::max(1.0, std::abs(b)); }

// The range check and the set together prove the bijection: 58 different indices, each from 0 to
// 57, must fill the store without a gap.
TEST(ParamIndex, IsABijectionOntoTheStore) {
    std::set<int32_t> seen;
    for (const ParamId id : kParamIdList) {
        const int32_t i = paramIndex(id);
        ASSERT_GE(i, 0) << id;
        ASSERT_LT(i, 58) << id;
        EXPECT_TRUE(seen.insert(i).second) << id;
    }
    EXPECT_EQ(seen.size(), 58u);
    int matched = 0;
    // The listed ids make up the whole count, so a single further id accepted below 5000 would
    // raise it to 59 and fail.
    for (uint32_t id = 0; id < 5000; ++id) matched += paramIndex(id) >= 0 ? 1 : 0;
    EXPECT_EQ(matched, 58);
    // Mostly ids at the edges of the used runs: 99 and 113 enclose 100 to 112, and 2018 follows
    // 2017. The largest uint32_t would be -1 if the lookup treated ids as signed.
    for (uint32_t id : {0u, 2u, 99u, 113u, 900u, 901u, 2005u, 2018u, 2064u, 0xFFFFFFFFu}) {
        EXPECT_EQ(paramIndex(id), -1) << id;
    }
}

TEST(ParamIndex, StoreOrderPutsBypassFirstThenAscendingIds) {
    // Mostly the first and last id of each run, which fixes the run's place. Ids 100 to 112 take
    // slots 1 to 13, so 300 must follow at 14; an id inserted in an earlier run shifts the later
    // ones and shows up here.
    const std::pair<uint32_t, int32_t> cases[] = {
        {1, 0},     {100, 1},   {112, 13},  {300, 14},  {308, 22},  {400, 23},
        {404, 27},  {500, 28},  {508, 36},  {600, 37},  {607, 44},  {1000, 45},
        {1001, 46}, {2000, 47}, {2004, 51}, {2016, 52}, {2017, 53}, {2032, 54},
        {2033, 55}, {2048, 56}, {2049, 57},
    };
    for (const auto& [id, index] : cases) EXPECT_EQ(paramIndex(id), index) << id;
}

// The stepped defaults follow from (value - low) / (high - low): channel 10 of 1 to 16 gives 9 /
// 15 = 0.6, and velocity 100 of 1 to 127 gives 99 / 126. The tolerance of 5e-7 is half a unit in
// the sixth decimal, the precision of the rounded entries.
TEST(DefaultNormalized, MatchesTheWorkedValues) {
    const std::pair<uint32_t, double> cases[] = {
        {kThreshold, 0.5},           {kAttack, 0.302936},     {kHold, 0.223607},
        {kRelease, 0.585228},        {kRatio, 0.231378},      {kKnee, 0.25},
        {kLookahead, 0.1},           {kOutput, 0.5},          {kKeyHpFreq, 0.058697},
        {kMidiNote, 36.0 / 127.0},   {kMidiChannel, 0.6},     {kFixedVelocity, 99.0 / 126.0},
        {kBands, 0.0},               {kBand1Depth, 1.0},      {kBand2Depth, 1.0},
        {kBand3Depth, 1.0},          {kStereoLink, 1.0},      {kKeyHp, 1.0},
        {kBypass, 0.0},              {kVelocityMode, 1.0},    {kMode, 0.0},
    };
    for (const auto& [id, value] : cases) EXPECT_NEAR(defaultNormalized(id), value, 5e-7) << id;
    EXPECT_EQ(defaultNormalized(kGainReduction), 0.0);
    EXPECT_EQ(defaultNormalized(kGateOpen), 0.0);
}

// Ties two sources of defaults together: the normalized defaults of the parameters and the member
// values of a fresh GateSettings. Changing one without the other fails here with the id.
TEST(SettingsFromParams, DefaultStoreGivesTheDefaultRecord) {
    const GateSettings s = settingsFromParams(defaultStore());
    const GateSettings d{};
    for (const Binding& b : kBindings) EXPECT_TRUE(near(b.get(s), b.get(d))) << b.id;
}

// Moves one parameter at a time and then looks at all 58 fields, so two ids swapped in the
// mapping, or one id writing two fields, cannot pass.
TEST(SettingsFromParams, EachIdDrivesExactlyItsOwnField) {
    ASSERT_EQ(std::size(kBindings), 58u);
    const GateSettings d{};
    for (const Binding& moved : kBindings) {
        const float base = static_cast<float>(defaultNormalized(moved.id));
        // Goes to the end further from the default, so the value moves by at least half the range.
        // That is enough to change the step of a choice too: a default of 0.0 for kMode becomes
        // 1.0, which is the last mode.
        const float probe = base >= 0.5f ? 0.0f : 1.0f;
        const GateSettings s = settingsFromParams(storeWith(static_cast<ParamId>(moved.id), probe));
        EXPECT_FALSE(near(moved.get(s), moved.get(d))) << moved.id;
        for (const Binding& other : kBindings) {
            if (other.id == moved.id) continue;
            EXPECT_TRUE(near(other.get(s), other.get(d))) << moved.id << " moved " << other.id;
        }
    }
}

struct StepRange {
    uint32_t id;
    // Both ends are included, and hi must be greater than lo because the round trip divides by
    // their difference.
    int lo, hi;
};
// Each id here also needs a case in setField and a row in kBindings.
const StepRange kStepRanges[] = {
    {100, 0, 2},  {111, 0, 1},  {302, 0, 1},  {305, 0, 1},   {404, 0, 1},
    {501, 0, 127}, {502, 1, 16}, {503, 0, 1},  {505, 1, 127}, {603, 0, 1},
    {1000, 0, 8}, {1001, 0, 2}, {2001, 2, 3}, {2004, 0, 1},
};

// The id must have a row in kBindings, since the result of the search is dereferenced directly.
// The reference stays valid for the whole run because the table is static.
const Binding& bindingOf(uint32_t id) {
    return *std::find_if(std::begin(kBindings), std::end(kBindings),
                         [id](const Binding& b) { return b.id == id; });
}

void setField(GateSettings& s, uint32_t id, int v) {
    switch (id) {
        case 100: s.gateMode = v; break;
        case 111: s.keySource = v; break;
        case 302: s.keyHpSlope = v; break;
        case 305: s.keyLpSlope = v; break;
        case 404: s.rejectSource = v; break;
        case 501: s.midiNote = v; break;
        case 502: s.midiChannel = v; break;
        case 503: s.velocityMode = v; break;
        case 505: s.fixedVelocity = v; break;
        case 603: s.focusSlope = v; break;
        case 1000: s.linkGroup = v; break;
        case 1001: s.linkRole = v; break;
        case 2001: s.bands = v; break;
        case 2004: s.crossoverPhase = v; break;
        // FAIL returns from this function only, which is why it must return void; the calling test
        // records the failure and carries on.
        default: FAIL() << id;
    }
}

// Encoding puts a value at an even fraction of the range, while decoding cuts the range into equal
// slots, one more than there are steps. Channel 10 becomes 9 / 15 = 0.6; decoding takes 0.6 * 16 =
// 9.6, drops to 9 and adds the low end 1, giving 10 again. The loops show that narrowing to float
// never pushes a value over a slot's edge.
TEST(SettingsFromParams, EveryChoiceAndIntegerValueSurvivesTheFloatRoundTrip) {
    for (const StepRange& r : kStepRanges) {
        for (int v = r.lo; v <= r.hi; ++v) {
            GateSettings s{};
            setField(s, r.id, v);
            const double normalized = settingsToNormalized(r.id, s);
            EXPECT_DOUBLE_EQ(normalized, static_cast<double>(v - r.lo) / (r.hi - r.lo));
            const GateSettings back =
                settingsFromParams(storeWith(static_cast<ParamId>(r.id), static_cast<float>(normalized)));
            EXPECT_EQ(bindingOf(r.id).get(back), v) << r.id;
        }
    }
}

TEST(SettingsFromParams, SwitchesTurnOnAtOneHalfInSinglePrecision) {
    // The largest float below one half, so the test leaves no gap between the last value that is
    // off and the first that is on.
    const float belowHalf = std::nextafter(0.5f, 0.0f);
    for (uint32_t id : {1u, 110u, 300u, 303u, 306u, 400u, 500u, 600u, 604u, 2000u, 2016u, 2032u, 2048u}) {
        const auto& get = bindingOf(id).get;
        EXPECT_EQ(get(settingsFromParams(storeWith(static_cast<ParamId>(id), 0.5f))), 1.0) << id;
        EXPECT_EQ(get(settingsFromParams(storeWith(static_cast<ParamId>(id), belowHalf))), 0.0) << id;
        // Switches compare the raw value: above 1 is on, NaN is off.
        EXPECT_EQ(get(settingsFromParams(storeWith(static_cast<ParamId>(id), 1.5f))), 1.0) << id;
        EXPECT_EQ(get(settingsFromParams(storeWith(static_cast<ParamId>(id), kFloatNaN))), 0.0) << id;
    }
}

TEST(SettingsFromParams, ChoiceBoundaries) {
    auto at = [](ParamId id, float v) { return bindingOf(id).get(settingsFromParams(storeWith(id, v))); };
    EXPECT_EQ(at(kMode, 1.0f / 3.0f), 1);  // the float nearest 1/3 lies just above it
    EXPECT_EQ(at(kMode, std::nextafter(1.0f / 3.0f, 0.0f)), 0);
    EXPECT_EQ(at(kMode, 2.0f / 3.0f), 2);
    EXPECT_EQ(at(kMode, std::nextafter(2.0f / 3.0f, 0.0f)), 1);
    EXPECT_EQ(at(kMode, 1.0f), 2);
    for (ParamId id : {kKeySource, kKeyHpSlope, kVelocityMode, kCrossoverPhase}) {
        EXPECT_EQ(at(id, 0.5f), 1) << id;
        EXPECT_EQ(at(id, std::nextafter(0.5f, 0.0f)), 0) << id;
    }
    // Two values give two slots, so the upper one starts at 0.5 even though the low end is 2 and
    // not 0.
    EXPECT_EQ(at(kBands, 0.5f), 3);
    EXPECT_EQ(at(kBands, std::nextafter(0.5f, 0.0f)), 2);
    // Link groups 0 to 8 make nine slots with edges at k / 9. The float nearest to an edge can
    // fall on either side of it, so the test picks the first float that is not below the edge and
    // expects k there and k - 1 one float lower.
    for (int k = 1; k <= 8; ++k) {
        const double edge = k / 9.0;
        const float above = static_cast<float>(edge) >= edge ? static_cast<float>(edge)
                                                             : std::nextafter(static_cast<float>(edge), 1.0f);
        EXPECT_EQ(at(kLinkGroup, above), k);
        EXPECT_EQ(at(kLinkGroup, std::nextafter(above, 0.0f)), k - 1);
    }
    EXPECT_EQ(at(kMidiChannel, 0.0f), 1);
    // With sixteen equal slots 1.0 lands on index 16, one past the last, so the top value depends
    // on the clamp.
    EXPECT_EQ(at(kMidiChannel, 1.0f), 16);
    EXPECT_EQ(at(kFixedVelocity, 0.0f), 1);
    EXPECT_EQ(at(kFixedVelocity, 1.0f), 127);
    EXPECT_EQ(at(kMidiNote, 1.0f), 127);
}

// A store can hold any float, so decoding has to bring it into range. Values beyond an end give
// that end, and NaN gives the low end: -80 dB for the threshold and 1 for the channel.
TEST(SettingsFromParams, OutOfRangeStoredValuesActAsTheEnds) {
    auto at = [](ParamId id, float v) { return bindingOf(id).get(settingsFromParams(storeWith(id, v))); };
    EXPECT_EQ(at(kThreshold, 1.5f), 0.0);
    EXPECT_EQ(at(kThreshold, -0.5f), -80.0);
    EXPECT_EQ(at(kThreshold, kFloatNaN), -80.0);
    EXPECT_EQ(at(kMidiChannel, 7.0f), 16);
    EXPECT_EQ(at(kMidiChannel, kFloatNaN), 1);
    EXPECT_EQ(at(kLinkGroup, -1.0f), 0);
    EXPECT_EQ(at(kBand2Depth, 2.0f), 1.0);
    EXPECT_EQ(at(kBand2Depth, kFloatNaN), 0.0);
}

TEST(SettingsFromParams, BandDepthIsTheFractionNotThePercentage) {
    const GateSettings s = settingsFromParams(storeWith(kBand2Depth, 0.37f));
    // Compared exactly: the field must be the stored float widened to double. Scaling to a
    // percentage and back could change the last bits.
    EXPECT_EQ(s.bandDepth[1], static_cast<double>(0.37f));
    EXPECT_EQ(s.bandDepth[0], 1.0);
    GateSettings t{};
    t.bandDepth[2] = 0.37;
    EXPECT_NEAR(settingsToNormalized(kBand3Depth, t), 0.37, 1e-15);
    t.bandDepth[2] = 4.0;
    EXPECT_EQ(settingsToNormalized(kBand3Depth, t), 1.0);
    t.bandDepth[2] = -1.0;
    EXPECT_EQ(settingsToNormalized(kBand3Depth, t), 0.0);
}

// The encoder limits fields that a record may hold outside their range: 7 bands count as 3,
// channel 0 as 1, and a NaN threshold as the low end.
TEST(SettingsToNormalized, ClampsFieldsAndIgnoresOtherIds) {
    GateSettings s{};
    s.bands = 7;
    s.midiChannel = 0;
    s.attackMs = 500.0;
    s.thresholdDb = std::numeric_limits<double>::quiet_NaN();
    s.linkGroup = -3;
    EXPECT_EQ(settingsToNormalized(kBands, s), 1.0);
    EXPECT_EQ(settingsToNormalized(kMidiChannel, s), 0.0);
    EXPECT_EQ(settingsToNormalized(kAttack, s), 1.0);
    EXPECT_EQ(settingsToNormalized(kThreshold, s), 0.0);
    EXPECT_EQ(settingsToNormalized(kLinkGroup, s), 0.0);
    // An id without a stored field gives 0.0, which is also the code for a low end, so a caller
    // cannot tell the two apart from the result.
    for (uint32_t id : {0u, 900u, 901u, 2018u, 2064u}) EXPECT_EQ(settingsToNormalized(id, s), 0.0) << id;
}

TEST(SettingsToNormalized, ContinuousFieldsComeBackThroughTheStore) {
    GateSettings s{};
    s.thresholdDb = -17.3;
    s.attackMs = 3.7;
    s.holdMs = 612.0;
    s.releaseMs = 1234.0;
    s.outputDb = -6.5;
    s.keyBandQ = 7.1;
    s.rejectMarginDb = 13.0;
    s.focusWidthOct = 2.2;
    s.crossoverHighHz = 4321.0;
    s.noteLengthMs = 77.0;
    // Starts from zeros and not from the defaults, because each slot is then written by the
    // encoder. The fields left alone above go through the round trip as well.
    Store store{};
    for (const ParamId id : kParamIdList) {
        store[static_cast<size_t>(paramIndex(id))] = static_cast<float>(settingsToNormalized(id, s));
    }
    const GateSettings back = settingsFromParams(store);
    for (const Binding& b : kBindings) EXPECT_TRUE(near(b.get(back), b.get(s))) << b.id;
}

TEST(IndexFromNormalized, UsesEqualSlotsAndClamps) {
    EXPECT_EQ(indexFromNormalized(0.0, 0, 2), 0);
    // Three slots: 0.34 * 3 = 1.02, which is just inside the second. With nine slots 0.5 * 9 = 4.5
    // gives index 4.
    EXPECT_EQ(indexFromNormalized(0.34, 0, 2), 1);
    EXPECT_EQ(indexFromNormalized(1.0, 0, 2), 2);
    EXPECT_EQ(indexFromNormalized(1.7, 2, 3), 3);
    EXPECT_EQ(indexFromNormalized(-1.0, 1, 16), 1);
    EXPECT_EQ(indexFromNormalized(std::numeric_limits<double>::quiet_NaN(), 1, 16), 1);
    EXPECT_EQ(indexFromNormalized(0.5, 0, 8), 4);
}

}  // namespace
}  // namespace KorvaneVX
