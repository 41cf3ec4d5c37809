// Preset files through the controller: the bytes it saves, what it loads back,
// the reading rules for every kind of line, and the feature-reset rule.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamWalks.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "tests/plugin/controller/ControllerTestSupport.h"

namespace KorvaneVX {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using Kind = kvxtest::RecordingComponentHandler::Kind;
using test::ControllerHost;
using test::crLfLines;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// NaN can stand for "nothing applied" because no parameter is expected to take it. It is unequal
// even to itself, so it has to be tested with std::isnan().
constexpr double kSkipped = std::numeric_limits<double>::quiet_NaN();

// Values stand in the order of kParamIdList, so paramIndexInList() gives the position of an id in
// the result.
std::vector<double> valuesOf(IEditController& edit) {
    std::vector<double> v;
    for (ParamID id : kParamIdList) v.push_back(edit.getParamNormalized(id));
    return v;
}

// An id that is not listed gives the list's size, which is past the end of a valuesOf() result;
// pass listed ids only.
size_t paramIndexInList(ParamID id) {
    return size_t(std::find(kParamIdList.begin(), kParamIdList.end(), id) - kParamIdList.begin());
}

// Gives each test a started controller, a handler that records its calls to the host, and a
// scratch folder. load() takes a preset as text through a real file, so the tests cover the path
// from bytes to parameter values.
class PresetFile : public ::testing::Test {
protected:
    void SetUp() override {
        h.start();
        // Drops whatever start() caused, so that later checks of the calls see what the test
        // itself did.
        h.handler->clear();
    }
    // Overwrites the same file each time. Returns what loadPresetFile() returned: false also when
    // the file was readable but no line applied.
    bool load(const std::string& bytes) {
        writeFile(folder / "p.korvanevxpreset", bytes);
        return h.controller->loadPresetFile(folder / "p.korvanevxpreset");
    }
    ControllerHost h{false};
    ScratchFolder folder;
};

TEST_F(PresetFile, SavesFiftyEightCrLfLinesThatLoadBackWithinOneBillionth) {
    // Values of every kind: thirds, tiny ones in exponent form, the ends.
    size_t k = 0;
    for (ParamID id : kParamIdList) {
        // The kind follows k % 5: k = 0 gives 1/3, 1 gives 2.5e-6, 2 gives 0, 3 gives 1 and 4
        // gives the fraction of 2.472, about 0.472.
        const double v = (k % 5 == 0) ? 1.0 / (3.0 + double(k)) : (k % 5 == 1) ? 2.5e-6 * double(k)
                       : (k % 5 == 2) ? 0.0 : (k % 5 == 3) ? 1.0 : std::fmod(0.6180339887 * double(k), 1.0);
        h.edit->setParamNormalized(id, v);
        ++k;
    }
    // Set after the loop, which gave Bypass a value too. A 1 here makes the last check of this
    // test meaningful, as the other controller must stay at 0.
    h.edit->setParamNormalized(kBypass, 1.0);
    ASSERT_TRUE(h.controller->savePresetFile(folder / "saved.korvanevxpreset"));

    const std::vector<std::string> lines = crLfLines(readFile(folder / "saved.korvanevxpreset"));
    // The heading and one line for each of the 57 parameters other than Bypass.
    ASSERT_EQ(lines.size(), 58u);
    EXPECT_EQ(lines[0], "# KorvaneVX preset");
    size_t line = 1;
    for (ParamID id : kParamIdList) {
        if (id == kBypass) continue;
        EXPECT_EQ(lines[line].substr(0, lines[line].find('=')), std::to_string(id)) << line;
        ++line;
    }

    ControllerHost other(false);
    other.start();
    ASSERT_TRUE(other.controller->loadPresetFile(folder / "saved.korvanevxpreset"));
    for (ParamID id : kParamIdList) {
        if (id == kBypass) continue;
        EXPECT_NEAR(other.edit->getParamNormalized(id), h.edit->getParamNormalized(id), 1e-9) << id;
    }
    EXPECT_EQ(other.edit->getParamNormalized(kBypass), 0.0) << "a preset never sets Bypass";
}

TEST_F(PresetFile, CrLfLfAndAMissingLastLineEndLoadAlike) {
    const std::string lf = "# KorvaneVX preset\n101=0.25\n600=1\n2017=0.375\n";
    std::string crlf;
    for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // Without its last character the text ends in "2017=0.375", a line that no line end closes.
    const std::string unterminated = lf.substr(0, lf.size() - 1);
    std::vector<std::vector<double>> results;
    for (const std::string& text : {lf, crlf, unterminated}) {
        // A new controller for each variant, so values from an earlier load cannot hide a line
        // that was missed.
        ControllerHost fresh(false);
        fresh.start();
        writeFile(folder / "p.korvanevxpreset", text);
        ASSERT_TRUE(fresh.controller->loadPresetFile(folder / "p.korvanevxpreset"));
        results.push_back(valuesOf(*fresh.edit));
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
    // Three equal results could also mean that all three lost the last line; this value shows that
    // it was read.
    EXPECT_EQ(results[0][paramIndexInList(kBand1Depth)], 0.375);
}

TEST_F(PresetFile, EachLineIsReadAsTheCLibraryWouldInTheClassicLocale) {
    struct Case {
        const char* line;
        double applied;  // kSkipped: the line applies nothing
    };
    // A line is skipped for a bad id or for a value that is infinite or NaN. Otherwise the longest
    // valid start of the value counts, no number at all counts as 0, and the result is clamped to
    // 0..1. So "0xf" is 15 and becomes 1, and "0x0.4p+-3" stops before its broken exponent: 4/16 =
    // 0.25.
    const Case cases[] = {
        {"101=0.25", 0.25},        {"101=1.5", 1.0},          {"101=-3", 0.0},
        {"101=inf", kSkipped},     {"101=-Infinity", kSkipped}, {"101=nan", kSkipped},
        {"101=NaN(1)", kSkipped},  {"101=1e999", kSkipped},   {"101=1e-999", 0.0},
        {"101=abc", 0.0},          {"101=", 0.0},             {"101=0.25xyz", 0.25},
        {"101= \t0.25", 0.25},     {"101=+.5", 0.5},          {"101=+-0.5", 0.0},
        {"101=0x1p-2", 0.25},      {"101=0x", 0.0},           {"101=0xf", 1.0},
        {"101=0X.8", 0.5},         {"101=0x0.4p+-3", 0.25},   {"101=0.5e+", 0.5},           {"101=2.5e-06", 2.5e-6},
        {"101=0,75", 0.0},         // a decimal comma ends the number
        {" 101=0.25", 0.25},       {"+101=0.25", 0.25},       {"0101=0.25", 0.25},
        {"-4294967195=0.25", 0.25},  // 32-bit negation wraps to 101, as the C library does
        {"101 =0.25", kSkipped},   {"=0.25", kSkipped},       {"101", kSkipped},
        {"1o1=0.25", kSkipped},    {"#101=0.25", kSkipped},   {" #101=0.25", kSkipped},
        {"4294967397=0.25", kSkipped},  // beyond 32 bits: 4294967295, not 101
        {"900=0.25", kSkipped},    {"901=0.25", kSkipped},    {"1=1", kSkipped},
    };
    for (const Case& c : cases) {
        // No case in the table gives 0.7, so a threshold still at 0.7 proves that the line was
        // skipped.
        h.edit->setParamNormalized(kThreshold, 0.7);
        h.edit->setParamNormalized(kBypass, 0.0);
        const bool applied = load(std::string(c.line) + "\r\n");
        if (std::isnan(c.applied)) {
            EXPECT_FALSE(applied) << c.line;
            EXPECT_EQ(h.edit->getParamNormalized(kThreshold), 0.7) << c.line;
        } else {
            EXPECT_TRUE(applied) << c.line;
            EXPECT_EQ(h.edit->getParamNormalized(kThreshold), c.applied) << c.line;
        }
        EXPECT_EQ(h.edit->getParamNormalized(kBypass), 0.0) << c.line;
    }
}

TEST_F(PresetFile, AFileWithoutFeatureParametersReturnsTheFeaturesToTheirDefaults) {
    h.edit->setParamNormalized(kKeyFocus, 1.0);
    h.edit->setParamNormalized(kLinkGroup, 0.5);
    h.edit->setParamNormalized(kBand1Depth, 0.3);
    // The counterpart to the three features above: also moved, but it must survive the load.
    h.edit->setParamNormalized(kRange, 0.9);
    // Removes any calls from the edits above, so that the comparison below starts from the load.
    h.handler->clear();

    ASSERT_TRUE(load("101=0.5\r\n"));
    EXPECT_EQ(h.edit->getParamNormalized(kThreshold), 0.5);
    EXPECT_EQ(h.edit->getParamNormalized(kRange), 0.9) << "not a feature: left as it was";
    for (ParamID id : kParamIdList) {
        // Covers the features that were not moved as well; they must end at their defaults too.
        if (isFeatureParamId(id)) {
            EXPECT_EQ(h.edit->getParamNormalized(id), defaultNormalized(id)) << id;
        }
    }
    // The host hears of the file's value, then of each feature that moved back, in list order.
    const std::vector<std::pair<Kind, ParamID>> expected = {
        {Kind::BeginEdit, kThreshold}, {Kind::PerformEdit, kThreshold}, {Kind::EndEdit, kThreshold},
        {Kind::BeginEdit, kKeyFocus},  {Kind::PerformEdit, kKeyFocus},  {Kind::EndEdit, kKeyFocus},
        {Kind::BeginEdit, kLinkGroup}, {Kind::PerformEdit, kLinkGroup}, {Kind::EndEdit, kLinkGroup},
        {Kind::BeginEdit, kBand1Depth}, {Kind::PerformEdit, kBand1Depth}, {Kind::EndEdit, kBand1Depth},
    };
    std::vector<std::pair<Kind, ParamID>> calls;
    for (const auto& call : h.handler->calls()) {
        // Restart requests are left out because the test is about the order of the edits. Features
        // already at their defaults cause no calls, which is why three of them appear.
        if (call.kind != Kind::RestartComponent) calls.push_back({call.kind, call.id});
    }
    EXPECT_EQ(calls, expected);
}

TEST_F(PresetFile, AFileWithOneFeatureParameterLeavesTheOthersAsTheyAre) {
    h.edit->setParamNormalized(kLinkGroup, 0.5);
    h.edit->setParamNormalized(kMultiband, 1.0);
    // Taken before the load and then changed in the two places the file names, so the full
    // comparison also catches a parameter that moved by mistake.
    std::vector<double> expected = valuesOf(*h.edit);
    ASSERT_TRUE(load("600=1\n101=0.5\n"));
    expected[paramIndexInList(kKeyFocus)] = 1.0;
    expected[paramIndexInList(kThreshold)] = 0.5;
    EXPECT_EQ(valuesOf(*h.edit), expected);
    // A later line for the same id wins.
    ASSERT_TRUE(load("101=0.5\n101=0.125\n600=0\n"));
    EXPECT_EQ(h.edit->getParamNormalized(kThreshold), 0.125);
}

TEST_F(PresetFile, AFileThatAppliesNothingChangesNothingAndTellsTheHostNothing) {
    // A feature away from its default: the reset must not run when no line of the file applied.
    h.edit->setParamNormalized(kKeyFocus, 1.0);
    h.handler->clear();
    const std::vector<double> before = valuesOf(*h.edit);
    for (const char* text : {"", "# KorvaneVX preset\r\n", "\r\n\n", "1=1\r\n", "900=0.5\n77=0.5\n",
                             "101=nan\n109=inf\n", "101 =0.5\n"}) {
        EXPECT_FALSE(load(text)) << text;
        EXPECT_EQ(valuesOf(*h.edit), before) << text;
    }
    EXPECT_FALSE(h.controller->loadPresetFile(folder / "missing.korvanevxpreset"));
    EXPECT_EQ(valuesOf(*h.edit), before);
    // Checked once at the end, so it covers all the loads above, the missing file included.
    EXPECT_TRUE(h.handler->calls().empty());
}

TEST_F(PresetFile, SavingWhereNoFileCanBeMadeFails) {
    EXPECT_FALSE(h.controller->savePresetFile(folder / "no-such-folder" / "x.korvanevxpreset"));
    EXPECT_FALSE(h.controller->savePresetFile(folder.path));  // a folder, not a file
    // Saving does not create the parent folder, so a failed save leaves none behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "no-such-folder"));
}

TEST_F(PresetFile, ALatencyParameterInAFileSchedulesTheRestartLikeAnyEdit) {
    ASSERT_TRUE(load("109=0.5\n"));
    // The restart is scheduled, not sent during the load, so it has to be settled before it is
    // counted.
    h.settleLatencyRestart();
    EXPECT_EQ(h.restarts(), 1);
    // Clears the first restart, so the second load is judged alone.
    h.handler->clear();
    ASSERT_TRUE(load("109=0.5\n"));  // an unchanged value restarts nothing
    h.settleLatencyRestart();
    EXPECT_EQ(h.restarts(), 0);
}

}  // namespace
}  // namespace KorvaneVX
