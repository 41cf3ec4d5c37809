// Every registered parameter against a second, separate transcription of the
// parameter set: a typo in either shows up as a mismatch here.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tests/plugin/parameters/ParamTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/SettingsFromParams.h"

namespace KorvaneVX {
namespace {

using Steinberg::Vst::Parameter;
using Steinberg::Vst::ParameterInfo;

// Holds the expected parameter set as rows of plain values and checks the parameters registered by
// addAllParameters against it. The helpers turn a row into what the SDK objects should report:
// expectedNormalized and expectedPlain do the curve arithmetic again, className gives the SDK
// class name, and splitItems gives the list texts. The fixture registers a fresh set for each
// test. Row order matters, because the first test compares rows with the container by index, while
// the others look parameters up by id.
enum Kind { kList, kMapped, kInt, kToggle, kOutput };
// Curve between normalized 0..1 and the plain range. Lists, integers and toggles carry kNone,
// which sends expectedNormalized on to its rule by kind.
enum Shape { kNone, kLin, kExp, kSqr };

// One expected parameter, in plain units as a user reads them. Normalized values are derived from
// it and not typed in, so a wrong range and a wrong default both show in the comparison.
struct Row {
    uint32_t id;
    const char* title;
    Kind kind;
    const char* units;  // nullptr: none
    const char* items;  // '|'-separated
    // An exponential row needs min above 0, since the curve divides by it and takes a logarithm.
    // The square curve ignores min, so such a row has to start at 0, as Hold does.
    double min, max;
    // 0 means continuous. Otherwise it is one less than the number of values: 2 for the three
    // modes, 15 for MIDI channels 1 to 16.
    int steps;
    double defaultPlain;  // list: item index; toggle: 0 or 1
    int precision;        // -1: not shown
    int flags;
    Shape shape;
};

// The SDK's flag bits for can-automate, read-only, is-list and is-bypass, written as numbers. An
// automatable list is therefore 1 | 8 = 9, and the bypass toggle is 0x10001.
constexpr int A = 1, R = 2, L = 8, B = 0x10000;

// clang-format off
const Row kRows[] = {
    {100, "Mode", kList, nullptr, "Gate|Expand|Duck", 0, 2, 2, 0, -1, A | L, kNone},
    {101, "Threshold", kMapped, "dB", "", -80, 0, 0, -40, 1, A, kLin},
    {102, "Hysteresis", kMapped, "dB", "", 0, 24, 0, 4, 1, A, kLin},
    {103, "Attack", kMapped, "ms", "", 0.05, 100, 0, 0.5, 2, A, kExp},
    {104, "Hold", kMapped, "ms", "", 0, 1000, 0, 50, 1, A, kSqr},
    {105, "Release", kMapped, "ms", "", 5, 4000, 0, 250, 1, A, kExp},
    {106, "Range", kMapped, "dB", "", 0, 90, 0, 40, 1, A, kLin},
    {107, "Ratio", kMapped, ":1", "", 1, 20, 0, 2, 2, A, kExp},
    {108, "Knee", kMapped, "dB", "", 0, 24, 0, 6, 1, A, kLin},
    {109, "Lookahead", kMapped, "ms", "", 0, 10, 0, 1, 2, A, kLin},
    {110, "Stereo Link", kToggle, nullptr, "", 0, 1, 1, 1, -1, A, kNone},
    {111, "Key Source", kList, nullptr, "Internal|External", 0, 1, 1, 0, -1, A | L, kNone},
    {112, "Output", kMapped, "dB", "", -24, 24, 0, 0, 1, A, kLin},
    {300, "Key HP", kToggle, nullptr, "", 0, 1, 1, 1, -1, A, kNone},
    {301, "Key HP Freq", kMapped, "Hz", "", 20, 20000, 0, 30, 0, A, kExp},
    {302, "Key HP Slope", kList, nullptr, "12 dB/oct|24 dB/oct", 0, 1, 1, 0, -1, A | L, kNone},
    {303, "Key LP", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {304, "Key LP Freq", kMapped, "Hz", "", 20, 20000, 0, 8000, 0, A, kExp},
    {305, "Key LP Slope", kList, nullptr, "12 dB/oct|24 dB/oct", 0, 1, 1, 0, -1, A | L, kNone},
    {306, "Key Band", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {307, "Key Band Freq", kMapped, "Hz", "", 20, 20000, 0, 150, 0, A, kExp},
    {308, "Key Band Q", kMapped, "", "", 0.5, 10, 0, 2, 2, A, kExp},
    {400, "Bleed Reject", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {401, "Reject Freq", kMapped, "Hz", "", 20, 20000, 0, 250, 0, A, kExp},
    {402, "Reject Q", kMapped, "", "", 0.5, 10, 0, 2, 2, A, kExp},
    {403, "Reject Margin", kMapped, "dB", "", -12, 24, 0, 0, 1, A, kLin},
    {404, "Reject Source", kList, nullptr, "Band|Sidechain", 0, 1, 1, 0, -1, A | L, kNone},
    {500, "MIDI Out", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {501, "MIDI Note", kInt, nullptr, "", 0, 127, 127, 36, 0, A, kNone},
    {502, "MIDI Channel", kInt, nullptr, "", 1, 16, 15, 10, 0, A, kNone},
    {503, "Velocity Mode", kList, nullptr, "Fixed|Dynamic", 0, 1, 1, 1, -1, A | L, kNone},
    {504, "Velocity Span", kMapped, "dB", "", 6, 60, 0, 30, 1, A, kLin},
    {505, "Fixed Velocity", kInt, nullptr, "", 1, 127, 126, 100, 0, A, kNone},
    {506, "Retrigger Sensitivity", kMapped, "dB", "", 3, 24, 0, 6, 1, A, kLin},
    {507, "Retrigger Time", kMapped, "ms", "", 5, 250, 0, 40, 1, A, kExp},
    {508, "Note Length", kMapped, "ms", "", 5, 500, 0, 20, 1, A, kExp},
    {1, "Bypass", kToggle, nullptr, "", 0, 1, 1, 0, -1, A | B, kNone},
    {600, "Key Focus", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {601, "Focus Freq", kMapped, "Hz", "", 20, 20000, 0, 150, 0, A, kExp},
    {602, "Focus Width", kMapped, "oct", "", 0.1, 4, 0, 0.5, 2, A, kExp},
    {603, "Focus Slope", kList, nullptr, "24 dB/oct|48 dB/oct", 0, 1, 1, 0, -1, A | L, kNone},
    {604, "Key Notch", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {605, "Notch Freq", kMapped, "Hz", "", 20, 20000, 0, 250, 0, A, kExp},
    {606, "Notch Q", kMapped, "", "", 1, 20, 0, 5, 2, A, kExp},
    {607, "Notch Depth", kMapped, "dB", "", 0, 60, 0, 30, 1, A, kLin},
    {1000, "Link Group", kList, nullptr, "Off|A|B|C|D|E|F|G|H", 0, 8, 8, 0, -1, A | L, kNone},
    {1001, "Link Role", kList, nullptr, "Send & Receive|Send|Receive", 0, 2, 2, 0, -1, A | L, kNone},
    {2000, "Multiband", kToggle, nullptr, "", 0, 1, 1, 0, -1, A, kNone},
    {2001, "Bands", kList, nullptr, "2|3", 0, 1, 1, 0, -1, A | L, kNone},
    {2002, "Crossover Low", kMapped, "Hz", "", 20, 20000, 0, 250, 0, A, kExp},
    {2003, "Crossover High", kMapped, "Hz", "", 20, 20000, 0, 2500, 0, A, kExp},
    {2004, "Crossover Phase", kList, nullptr, "Zero Latency|Linear Phase", 0, 1, 1, 0, -1, A | L, kNone},
    {2016, "Band 1 Gate", kToggle, nullptr, "", 0, 1, 1, 1, -1, A, kNone},
    {2017, "Band 1 Depth", kMapped, "%", "", 0, 100, 0, 100, 0, A, kLin},
    {2032, "Band 2 Gate", kToggle, nullptr, "", 0, 1, 1, 1, -1, A, kNone},
    {2033, "Band 2 Depth", kMapped, "%", "", 0, 100, 0, 100, 0, A, kLin},
    {2048, "Band 3 Gate", kToggle, nullptr, "", 0, 1, 1, 1, -1, A, kNone},
    {2049, "Band 3 Depth", kMapped, "%", "", 0, 100, 0, 100, 0, A, kLin},
    {900, "Gain Reduction", kOutput, "dB", "", 0, 90, 0, 0, 1, R, kLin},
    {901, "Gate Open", kToggle, nullptr, "", 0, 1, 1, 0, -1, R, kNone},
};
// clang-format on

std::vector<std::string> splitItems(const char* items) {
    // "Gate|Expand|Duck" gives three items in the order of their list index, which the text check
    // relies on.
    std::vector<std::string> out;
    std::stringstream in(items);
    for (std::string item; std::getline(in, item, '|');) out.push_back(item);
    return out;
}

// Plain to normalized as the curve shapes define it, written out separately.
double expectedNormalized(const Row& r, double plain) {
    // Examples: Threshold -40 in -80..0 gives 40 / 80 = 0.5, Attack 0.5 in 0.05..100 gives ln 10 /
    // ln 2000 = 0.302936, and Hold 50 of 1000 gives sqrt(0.05) = 0.2236.
    switch (r.shape) {
        case kLin: return (plain - r.min) / (r.max - r.min);
        case kExp: return std::log(plain / r.min) / std::log(r.max / r.min);
        case kSqr: return std::sqrt(plain / r.max);
        case kNone: break;
    }
    // A list divides the item index by its steps, an integer is linear over its range, and a
    // toggle is already 0 or 1. MIDI Channel 10 gives (10 - 1) / 15 = 0.6.
    return r.kind == kList ? plain / r.steps : r.kind == kInt ? (plain - r.min) / (r.max - r.min) : plain;
}

// Inverse of expectedNormalized for rows with a curve. Halfway through 20..20000 the exponential
// gives 20 * sqrt(1000), about 632.46, not the arithmetic middle.
double expectedPlain(const Row& r, double x) {
    switch (r.shape) {
        case kLin: return r.min + (r.max - r.min) * x;
        case kExp: return r.min * std::pow(r.max / r.min, x);
        case kSqr: return r.max * x * x;
        case kNone: break;
    }
    // Not reached by the checks below: they call this for mapped and output rows, and those all
    // name a curve.
    return 0;
}

// Curved and integer parameters are both expected to report RangeParameter, so the class name
// alone does not tell them apart; the step count does. A toggle leaves the switch and is a plain
// Parameter.
const char* className(Kind k) {
    switch (k) {
        case kList: return "StringListParameter";
        case kMapped: case kInt: case kOutput: return "RangeParameter";
        case kToggle: break;
    }
    return "Parameter";
}

class ParamTable : public ::testing::Test {
protected:
    test::RegisteredParams params;
};

TEST_F(ParamTable, RegistersSixtyInOrderWithOutputsLast) {
    // Both sizes are asserted, which ends the test on a mismatch, because the loop below indexes
    // the container and the table up to 59.
    ASSERT_EQ(params.container.getParameterCount(), 60);
    ASSERT_EQ(std::size(kRows), 60u);
    for (int i = 0; i < 60; ++i) {
        EXPECT_EQ(params.container.getParameterByIndex(i)->getInfo().id, kRows[i].id) << "index " << i;
    }
    // Bypass sits after the 36 rows from 100 to 508 although its id is 1, so the order is that of
    // registration and not of the ids.
    EXPECT_EQ(params.container.getParameterByIndex(36)->getInfo().id, 1u);
    EXPECT_EQ(params.container.getParameterByIndex(58)->getInfo().id, 900u);
    EXPECT_EQ(params.container.getParameterByIndex(59)->getInfo().id, 901u);
    // The id list has to be the leading part of the table, in the same order. A new parameter must
    // therefore go in at the same place in both.
    for (size_t i = 0; i < kParamIdList.size(); ++i) EXPECT_EQ(kParamIdList[i], kRows[i].id);
}

TEST_F(ParamTable, EveryParameterMatchesTheTranscription) {
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.title);
        Parameter& p = params[r.id];
        const ParameterInfo& info = p.getInfo();
        EXPECT_EQ(test::ascii(info.title), r.title);
        // A null unit and an empty one compare alike: lists and toggles have null, the Q rows have
        // an empty text.
        EXPECT_EQ(test::ascii(info.units), r.units ? r.units : "");
        EXPECT_EQ(test::ascii(info.shortTitle), "");
        EXPECT_EQ(info.unitId, 0);
        EXPECT_EQ(info.stepCount, r.steps);
        EXPECT_EQ(info.flags, r.flags);
        EXPECT_STREQ(p.isA(), className(r.kind));

        const double expectedDefault = expectedNormalized(r, r.defaultPlain);
        // The tolerance allows for rounding in the logarithm and the square root, which may be
        // evaluated in another form on the other side.
        EXPECT_NEAR(info.defaultNormalizedValue, expectedDefault, 1e-12);
        // Exact, because a newly registered parameter starts at its own default with no conversion
        // between.
        EXPECT_EQ(p.getNormalized(), info.defaultNormalizedValue);
        if (r.precision >= 0) {
            EXPECT_EQ(p.getPrecision(), r.precision);
        }

        if (r.kind == kList) {
            const auto items = splitItems(r.items);
            // Stops before the loop if the item count and the step count disagree, since the loop
            // divides by the steps to address an item.
            ASSERT_EQ(static_cast<int>(items.size()), r.steps + 1);
            for (size_t i = 0; i < items.size(); ++i) {
                // Item i is addressed at i / steps, the value a host sends for it: with three
                // items, 0, 0.5 and 1.
                EXPECT_EQ(params.text(r.id, static_cast<double>(i) / r.steps), items[i]);
            }
        }
        if (r.kind == kMapped || r.kind == kOutput) {
            auto& range = static_cast<Steinberg::Vst::RangeParameter&>(p);
            EXPECT_EQ(range.getMin(), r.min);
            EXPECT_EQ(range.getMax(), r.max);
            // Both ends and three inner points. The ends alone would not tell the curves apart,
            // since linear, exponential and square all meet there.
            for (double x : {0.0, 0.1, 0.5, 0.77, 1.0}) {
                // The error allowed grows with the range: 2e-5 for a frequency up to 20000, but
                // 1e-9 for Threshold, whose max is 0 and would otherwise leave no tolerance.
                EXPECT_NEAR(p.toPlain(x), expectedPlain(r, x), 1e-9 * std::max(1.0, r.max)) << x;
                EXPECT_NEAR(p.toNormalized(expectedPlain(r, x)), x, 1e-12) << x;
            }
        }
        // Integers are checked exactly and just at the ends; where the steps between them fall is
        // covered by the slot test of the parameter texts.
        if (r.kind == kInt) {
            auto& range = static_cast<Steinberg::Vst::RangeParameter&>(p);
            EXPECT_EQ(range.getMin(), r.min);
            EXPECT_EQ(range.getMax(), r.max);
            EXPECT_EQ(p.toPlain(1.0), r.max);
            EXPECT_EQ(p.toPlain(0.0), r.min);
        }
    }
}

TEST_F(ParamTable, RegisteredDefaultsAreExactlyTheWalkDefaults) {
    for (const ParamId id : kParamIdList) {
        // No tolerance here: a default that differed in the last bit would make an untouched
        // parameter look changed to code that compares with defaultNormalized.
        EXPECT_EQ(params[id].getInfo().defaultNormalizedValue, defaultNormalized(id)) << id;
    }
}

TEST_F(ParamTable, VelocityModeIsTheOnlyListNotDefaultingToItsFirstItem) {
    int nonFirst = 0;
    for (const Row& r : kRows) {
        // The first item of a list is normalized 0, so a nonzero default means that a later item
        // is preselected.
        if (r.kind == kList && params[r.id].getInfo().defaultNormalizedValue != 0.0) {
            ++nonFirst;
            EXPECT_EQ(r.id, 503u);
            EXPECT_EQ(params[r.id].getInfo().defaultNormalizedValue, 1.0);
        }
    }
    // Without the count the test would also pass if no list at all had a nonzero default.
    EXPECT_EQ(nonFirst, 1);
}

}  // namespace
}  // namespace KorvaneVX
