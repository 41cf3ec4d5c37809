// The factory presets against a transcription of their own, and their
// installation into a presets folder with its marker.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "plugin/parameters/SettingsFromParams.h"
#include "presets/FactoryPresetInstaller.h"
#include "presets/FactoryPresets.h"
#include "presets/PresetFile.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using test::crLfLines;
using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Every field the presets set, written out in full for each one (0 Hz: filter off).
struct Row {
    // Category and name also form the path of the installed file, as in "Drums/Kick" followed by
    // the extension.
    const char* category;
    const char* name;
    int mode, key;
    // As settingsOf assigns them, threshold, hysteresis, range and knee are in decibels, and
    // attack, hold, release and lookahead in milliseconds.
    double threshold, hysteresis, attack, hold, release, range, ratio, knee, lookahead;
    // A filter that is off still has a frequency and slope or Q in its row, because the settings
    // are compared as whole records. Kick, for example, has its band filter off and still states
    // 150 Hz and a Q of 2.
    bool hpOn;
    double hpHz;
    int hpSlope;
    bool lpOn;
    double lpHz;
    int lpSlope;
    bool bandOn;
    double bandHz, bandQ;
    int note;
};

constexpr int G = 0, E = 1, D = 2;  // Gate, Expand, Duck
constexpr int I = 0, X = 1;         // Internal, External key
// The order of the rows is part of what is expected: presets are compared with them by position,
// and the row at index 10, counted from 0, has to stay "Default".
const Row kRows[] = {
    {"Drums", "Kick", G, I, -17, 6, 0.2, 40, 100, 10, 2, 6, 5, true, 30, 0, true, 300, 0, false, 150, 2, 36},
    {"Drums", "Snare Bottom", G, I, -19, 6, 0.2, 30, 100, 12, 2, 6, 5, true, 400, 0, false, 8000, 0, false, 150, 2, 38},
    {"Drums", "Tom 8in", G, I, -10, 6, 0.5, 50, 250, 25, 2, 6, 5, true, 120, 0, true, 600, 0, false, 150, 2, 50},
    {"Drums", "Tom 10in", G, I, -27.5, 6, 0.5, 50, 250, 25, 2, 6, 10, true, 100, 1, true, 500, 1, true, 182, 4, 48},
    {"Drums", "Tom 12in", G, I, -14.5, 6, 0.5, 50, 250, 25, 2, 6, 5, true, 70, 0, true, 350, 0, false, 150, 2, 47},
    {"Drums", "Tom 14in", G, I, -27.5, 6, 0.5, 50, 400, 20, 2, 6, 10, true, 55, 1, true, 280, 1, true, 100, 4, 43},
    {"Drums", "Tom 16in", G, I, -30, 6, 0.5, 50, 400, 20, 2, 6, 10, true, 40, 1, true, 220, 1, true, 73, 4, 41},
    {"Drums", "Hi-Hat Tidy", E, I, -40, 4, 0.5, 20, 80, 12, 2, 6, 1, true, 2000, 1, false, 8000, 0, false, 150, 2, 42},
    {"Bus-FX", "Snare Verb Ducker", D, X, -30, 4, 2, 0, 150, 3, 2, 6, 0, true, 150, 0, false, 8000, 0, false, 150, 2, 36},
    {"Bus-FX", "Room Mic Expander", E, I, -35, 4, 1, 30, 300, 10, 2, 10, 1, true, 60, 0, false, 8000, 0, false, 150, 2, 36},
    {"General", "Default", G, I, -40, 4, 0.5, 50, 250, 40, 2, 6, 1, true, 30, 0, false, 8000, 0, false, 150, 2, 36},
    {"General", "Vocal Expander", E, I, -45, 4, 5, 50, 400, 12, 2, 6, 1, true, 100, 0, false, 8000, 0, false, 150, 2, 36},
    {"General", "Guitar Noise Gate", G, I, -50, 6, 0.1, 20, 60, 60, 2, 6, 1, true, 80, 0, false, 8000, 0, false, 150, 2, 36},
    {"General", "Bass-Synth Ducker", D, X, -30, 4, 1, 20, 120, 8, 2, 6, 0, true, 30, 0, true, 200, 0, false, 150, 2, 36},
};

// Starts from a default record, so a setting that has no column in Row keeps its default, and a
// preset that changed such a setting would no longer compare equal.
GateSettings settingsOf(const Row& r) {
    GateSettings s;
    s.gateMode = r.mode;
    s.keySource = r.key;
    s.thresholdDb = r.threshold;
    s.hysteresisDb = r.hysteresis;
    s.attackMs = r.attack;
    s.holdMs = r.hold;
    s.releaseMs = r.release;
    s.rangeDb = r.range;
    s.ratio = r.ratio;
    s.kneeDb = r.knee;
    s.lookaheadMs = r.lookahead;
    s.keyHpOn = r.hpOn;
    s.keyHpHz = r.hpHz;
    s.keyHpSlope = r.hpSlope;
    s.keyLpOn = r.lpOn;
    s.keyLpHz = r.lpHz;
    s.keyLpSlope = r.lpSlope;
    s.keyBandOn = r.bandOn;
    s.keyBandHz = r.bandHz;
    s.keyBandQ = r.bandQ;
    s.midiNote = r.note;
    return s;
}

// Lists folders as well as files, so the counts in the tests include the category folders. Paths
// are relative with forward slashes on every system, and they are sorted because directory
// iteration has no defined order.
std::vector<std::string> filesUnder(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

const std::string kExt = ".korvanevxpreset";

TEST(FactoryPresets, EqualTheirTablesFieldByFieldAndInOrder) {
    const std::vector<FactoryPreset> presets = factoryPresets();
    // Stops the test on a different count, since the loop below indexes kRows by the position in
    // presets.
    ASSERT_EQ(presets.size(), std::size(kRows));
    for (size_t i = 0; i < presets.size(); ++i) {
        EXPECT_STREQ(presets[i].category, kRows[i].category) << i;
        EXPECT_STREQ(presets[i].name, kRows[i].name) << i;
        EXPECT_EQ(presets[i].sinceVersion, 1) << i;
        EXPECT_TRUE(presets[i].settings == settingsOf(kRows[i])) << kRows[i].name;
    }
    EXPECT_TRUE(presets[10].settings == GateSettings{}) << "Default is the default record";
}

TEST(FactoryPresets, AZeroFrequencySwitchesAFilterOffAndKeepsItsStoredValues) {
    GateSettings s;
    s.keyHpOn = false;
    // The high-pass and the band get 0 Hz and the low-pass 440. The zero is not stored as a
    // frequency: the high-pass stays at its default 30 Hz, and the band keeps its default Q of 2
    // instead of taking the 9.
    setKeyFilters(s, 0, kSlope24dB, 440, kSlope24dB, 0, 9);
    EXPECT_FALSE(s.keyHpOn);
    EXPECT_EQ(s.keyHpHz, 30.0);
    EXPECT_EQ(s.keyHpSlope, kSlope24dB);
    EXPECT_TRUE(s.keyLpOn);
    EXPECT_EQ(s.keyLpHz, 440.0);
    EXPECT_FALSE(s.keyBandOn);
    EXPECT_EQ(s.keyBandQ, 2.0);
}

TEST(FactoryPresetInstall, AnEmptyFolderGetsFourteenFilesThreeCategoriesAndTheMarker) {
    ScratchFolder folder;
    // The 0 says that no preset version has been installed yet, so the presets, which all date
    // from version 1, are due.
    installFactoryPresets(folder.path, 0, kExt);

    std::vector<std::string> expected = {".factory-presets", "Bus-FX", "Drums", "General"};
    for (const Row& r : kRows) expected.push_back(std::string(r.category) + "/" + r.name + kExt);
    // Sorted the same way as the result of filesUnder, so that the two lists can be compared as a
    // whole.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesUnder(folder.path), expected);
    EXPECT_EQ(readFile(folder / ".factory-presets"), "1\r\n");

    for (const Row& r : kRows) {
        const std::string text = readFile(folder / r.category / (std::string(r.name) + kExt));
        const std::vector<std::string> all = crLfLines(text);
        // One heading line and 57 parameter lines; Bypass is the parameter that has none.
        ASSERT_EQ(all.size(), 58u) << r.name;
        EXPECT_EQ(all[0], "# KorvaneVX preset");
        std::ostringstream body;
        writePresetBody(body, settingsOf(r));
        EXPECT_EQ(text, "# KorvaneVX preset\r\n" + body.str()) << r.name;
    }
    const std::vector<std::string> kick = crLfLines(readFile(folder / "Drums" / ("Kick" + kExt)));
    // The numbers check the scaling independently of writePresetBody. For 101, (dB + 80) / 80
    // gives 0.7875 at -17 dB. For 307, ln(Hz / 20) / ln(1000) gives 0.2917 at 150 Hz, and for 308,
    // ln(Q / 0.5) / ln(20) gives 0.4628 at a Q of 2. Both are written although 306 says that the
    // band is off.
    for (const char* line : {"101=0.7875", "102=0.25", "109=0.5", "306=0", "307=0.291687088", "308=0.462756426"}) {
        EXPECT_NE(std::find(kick.begin(), kick.end(), line), kick.end()) << line;
    }
    const std::vector<std::string> tom = crLfLines(readFile(folder / "Drums" / ("Tom 10in" + kExt)));
    // The same formulas with the band on: 182 Hz gives about 0.3197 and a Q of 4 gives ln(8) /
    // ln(20), about 0.6941.
    for (const char* line : {"306=1", "307=0.319680464", "308=0.694134639"}) {
        EXPECT_NE(std::find(tom.begin(), tom.end(), line), tom.end()) << line;
    }
    const std::vector<std::string> plain = crLfLines(readFile(folder / "General" / ("Default" + kExt)));
    // The default threshold of -40 dB lies halfway: (-40 + 80) / 80 = 0.5.
    EXPECT_NE(std::find(plain.begin(), plain.end(), "101=0.5"), plain.end());
}

TEST(FactoryPresetInstall, NeverReplacesAFileAndAlwaysWritesTheMarker) {
    ScratchFolder folder;
    fs::create_directories(folder / "Drums");
    writeFile(folder / "Drums" / ("Kick" + kExt), "101=0.1\r\n");  // the user's own Kick
    writeFile(folder / ".factory-presets", "0\r\n");
    installFactoryPresets(folder.path, 0, kExt);
    EXPECT_EQ(readFile(folder / "Drums" / ("Kick" + kExt)), "101=0.1\r\n");
    EXPECT_EQ(filesUnder(folder.path).size(), 18u);  // 14 files, 3 folders, the marker

    ScratchFolder second;
    writeFile(second / ".factory-presets", "junk");
    // With version 1 already installed no preset is due, so not even a category folder appears,
    // yet the unreadable marker is still replaced.
    installFactoryPresets(second.path, 1, kExt);
    EXPECT_EQ(filesUnder(second.path), std::vector<std::string>{".factory-presets"});
    EXPECT_EQ(readFile(second / ".factory-presets"), "1\r\n");
}

TEST(FactoryPresetInstall, AFileInTheWayOfACategorySkipsOnlyThatCategory) {
    ScratchFolder folder;
    // A plain file with the name of the category keeps the folder from being made. The eight drum
    // presets are left out, while the other six still go into their two folders.
    writeFile(folder / "Drums", "not a folder");
    installFactoryPresets(folder.path, 0, kExt);
    EXPECT_EQ(readFile(folder / "Drums"), "not a folder");
    EXPECT_EQ(filesUnder(folder.path).size(), 1u + 1u + 2u + 4u + 2u);  // file, marker, 2 folders, 6 presets
    EXPECT_TRUE(fs::exists(folder / "General" / ("Default" + kExt)));
}

TEST(FactoryPresetMarker, ReadsALeadingNumberAndZeroForAnythingElse) {
    struct Case {
        const char* content;  // nullptr: no marker
        int32_t version;
    };
    // Leading blanks and a plus sign are accepted and text after the digits is ignored. A negative
    // number counts as 0, and so does one above 2147483647: 4294967297 must not wrap round to 1.
    const Case cases[] = {
        {"7", 7},        {"1\r\n", 1},   {"1 and more", 1}, {"  +2x", 2}, {"-3", 0},
        {"", 0},         {"abc", 0},     {"4294967297", 0}, {"2147483648", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so that the case without a marker does not find the one
        // written before it.
        ScratchFolder folder;
        if (c.content != nullptr) writeFile(folder / ".factory-presets", c.content);
        EXPECT_EQ(readFactoryPresetsVersion(folder.path), c.version) << (c.content ? c.content : "(none)");
    }
}

TEST(FactoryPresetMarker, EnsureInstallsWhatIsMissingOnlyWhileTheMarkerSaysSo) {
    ScratchFolder folder;
    ensureFactoryPresets(folder.path, true, kExt);
    ASSERT_EQ(filesUnder(folder.path).size(), 18u);

    // With the marker at 1 the deletion counts as the user's wish, so the next call must not bring
    // the file back.
    fs::remove(folder / "Drums" / ("Kick" + kExt));
    ensureFactoryPresets(folder.path, false, kExt);  // marker 1: nothing comes back
    EXPECT_FALSE(fs::exists(folder / "Drums" / ("Kick" + kExt)));

    // Setting the marker back to 0 makes the whole version 1 set due again. The deleted Kick
    // returns, but the edited Default stays, because installing does not overwrite.
    writeFile(folder / ".factory-presets", "0\r\n");
    writeFile(folder / "General" / ("Default" + kExt), "changed");
    ensureFactoryPresets(folder.path, false, kExt);
    EXPECT_TRUE(fs::exists(folder / "Drums" / ("Kick" + kExt)));
    EXPECT_EQ(readFile(folder / "General" / ("Default" + kExt)), "changed");
    EXPECT_EQ(readFile(folder / ".factory-presets"), "1\r\n");
}

}  // namespace
}  // namespace KorvaneVX
