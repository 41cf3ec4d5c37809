// Curve examples and the texts the host shows and accepts, through the registered
// parameter objects as a host would use them.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/plugin/parameters/ParamTestSupport.h"
#include "pluginterfaces/base/ustring.h"
#include "plugin/parameters/ParamIds.h"

namespace KorvaneVX {
namespace {

// Asks the registered parameter objects for conversions in both directions, as numbers through
// toPlain and toNormalized and as text through fromString and toString. Expected values are
// literals or short formulas, worked out from each parameter's range and curve. The edge cases are
// values out of range, NaN, and the borders between the steps of lists and integers.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class ParamText : public ::testing::Test {
protected:
    double typed(Steinberg::Vst::ParamID id, const char* text) {
        Steinberg::UString128 text16(text);
        // Starts outside 0..1, so a parse that fails without writing a result cannot pass for a
        // valid value.
        double normalized = -1.0;
        EXPECT_TRUE(params[id].fromString(text16, normalized)) << text;
        return normalized;
    }
    test::RegisteredParams params;
};

TEST_F(ParamText, ThresholdClampsAndMapsNaNToTheBottom) {
    auto& p = params[kThreshold];
    EXPECT_DOUBLE_EQ(p.toNormalized(10.0), 1.0);
    EXPECT_DOUBLE_EQ(p.toPlain(1.5), 0.0);
    EXPECT_DOUBLE_EQ(p.toPlain(-0.5), -80.0);
    // NaN needs its own case, because comparisons with it are false and an ordinary clamp can let
    // it through.
    EXPECT_DOUBLE_EQ(p.toNormalized(kNaN), 0.0);
    EXPECT_DOUBLE_EQ(p.toPlain(kNaN), -80.0);
    EXPECT_DOUBLE_EQ(p.toNormalized(-40.0), 0.5);
}

TEST_F(ParamText, HoldIsSquareAndAttackExponential) {
    // 1000 * 0.5 * 0.5 = 250.
    EXPECT_DOUBLE_EQ(params[kHold].toPlain(0.5), 250.0);
    EXPECT_DOUBLE_EQ(params[kHold].toNormalized(250.0), 0.5);
    EXPECT_DOUBLE_EQ(params[kAttack].toPlain(1.0), 100.0);
    EXPECT_DOUBLE_EQ(params[kAttack].toPlain(0.0), 0.05);
    EXPECT_NEAR(params[kAttack].toNormalized(0.5), 0.302936, 1e-6);
    EXPECT_DOUBLE_EQ(params[kAttack].toNormalized(1e9), 1.0);
    // 0 is below the 0.05 minimum and has no finite logarithm, so it has to be clamped to the
    // bottom.
    EXPECT_DOUBLE_EQ(params[kAttack].toNormalized(0.0), 0.0);
    EXPECT_DOUBLE_EQ(params[kRelease].toPlain(0.5), 5.0 * std::sqrt(800.0));
}

TEST_F(ParamText, TypedValuesAreClampedToTheRange) {
    EXPECT_DOUBLE_EQ(typed(kAttack, "0.01"), 0.0);
    EXPECT_DOUBLE_EQ(typed(kAttack, "250"), 1.0);
    EXPECT_DOUBLE_EQ(typed(kThreshold, "-20"), 0.75);
    EXPECT_NEAR(typed(kKeyHpFreq, "632.455532"), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(typed(kBand2Depth, "25"), 0.25);
    EXPECT_DOUBLE_EQ(typed(kMidiChannel, "16"), 1.0);
    EXPECT_DOUBLE_EQ(typed(kMode, "Duck"), 1.0);
    // B is item 2 of nine, so 2 / 8 = 0.25.
    EXPECT_DOUBLE_EQ(typed(kLinkGroup, "B"), 0.25);
}

TEST_F(ParamText, ValuesShowWithTheirPrecision) {
    struct Case {
        ParamId id;
        double normalized;
        const char* text;
    };
    // Ratio uses its registered default because 2:1 has no short normalized value on the curve.
    // MIDI Channel at 0.6 falls in slot 9 of 16 (0.6 * 16 = 9.6), which shows as 1 + 9 = 10.
    const Case cases[] = {
        {kRatio, params[kRatio].getInfo().defaultNormalizedValue, "2.00"},
        {kBand2Depth, 0.5, "50"},
        {kThreshold, 0.5, "-40.0"},
        {kAttack, 0.0, "0.05"},
        {kKeyHpFreq, 1.0, "20000"},
        {kMidiChannel, 0.6, "10"},
        {kMidiNote, 1.0, "127"},
        {kFixedVelocity, 0.0, "1"},
        {kVelocityMode, 1.0, "Dynamic"},
        {kLinkRole, 0.5, "Send"},
        {kBands, 1.0, "3"},
        {kStereoLink, 1.0, "On"},
        {kBypass, 0.0, "Off"},
        {kGainReduction, 0.5, "45.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(params.text(c.id, c.normalized), c.text) << c.id;
}

TEST_F(ParamText, IntegerAndListStepsFollowTheSlots) {
    // n + 1 slots for n steps: the top value owns the last slot, not just 1.0.
    EXPECT_EQ(params[kMidiChannel].toPlain(15.0 / 16.0), 16.0);
    // Just under the border the value is still in slot 14, channel 15.
    EXPECT_EQ(params[kMidiChannel].toPlain(15.0 / 16.0 - 1e-9), 15.0);
    EXPECT_EQ(params.text(kMode, 1.0 / 3.0 - 1e-9), "Gate");
    EXPECT_EQ(params.text(kMode, 1.0 / 3.0), "Expand");
    EXPECT_EQ(params.text(kMode, 2.0 / 3.0), "Duck");
}

}  // namespace
}  // namespace KorvaneVX
