// The preset page functions through the bridge against the real controller: the
// listing and its categories, loading, saving and deleting by name, the loaded
// preset, the factory presets the folder receives, names outside ASCII, and the
// answers when the folder or a file is not what it should be.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "PresetPageFixture.h"
#include "PresetTestSupport.h"
#include "plugin/controller/ControllerState.h"
#include "plugin/parameters/ParamIds.h"
#include "presets/PresetBindings.h"
#include "webview/BridgeScripts.h"
#include "webview/WebviewControllerBindings.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using Kind = kvxtest::RecordingComponentHandler::Kind;
using test::readFile;
using test::u8path;
using test::writeFile;
using webhost::Json;

const Json kFactoryListing = Json::parse(R"([
    {"category": "Bus-FX", "presets": ["Room Mic Expander", "Snare Verb Ducker"]},
    {"category": "Drums", "presets": ["Hi-Hat Tidy", "Kick", "Snare Bottom", "Tom 10in", "Tom 12in",
                                      "Tom 14in", "Tom 16in", "Tom 8in"]},
    {"category": "General", "presets": ["Bass-Synth Ducker", "Default", "Guitar Noise Gate", "Vocal Expander"]}])");

class PresetFunctions : public test::PresetPage {
protected:
    // A presets folder whose factory set counts as installed, with nothing in it.
    void emptyInstalledFolder() {
        fs::create_directories(presets());
        writeFile(presets() / ".factory-presets", "1\r\n");
    }
    size_t presetFileCount() {
        size_t n = 0;
        for (const auto& entry : fs::recursive_directory_iterator(presets())) {
            n += entry.is_regular_file() && entry.path().extension() == ".korvanevxpreset";
        }
        return n;
    }
};

TEST_F(PresetFunctions, TheFiveFunctionsAreOneGroupBoundAfterTheParameterFunctions) {
    const webhost::BindingsList groups = h.controller->editorBindings();
    const auto presetGroup = std::find(groups.begin(), groups.end(), h.controller->getPresetBindings());
    ASSERT_NE(presetGroup, groups.end());
    EXPECT_EQ(std::count(groups.begin(), groups.end(), *presetGroup), 1);
    EXPECT_EQ(groups.front(), h.controller->getWebviewControllerBindings());
    EXPECT_NE(presetGroup, groups.begin());

    kvxtest::TestWebview alone;
    (*presetGroup)->Bind(&alone);
    std::vector<std::string> expected;
    for (const char* name : {"listPresetsByCategory", "loadPresetByName", "savePresetByName", "deletePresetByName",
                             "getLoadedPreset"}) {
        expected.push_back(webhost::callStubScript(name));
    }
    EXPECT_EQ(alone.initScripts, expected);
}

TEST_F(PresetFunctions, TheFirstListingCreatesTheFolderAndInstallsTheFactoryPresets) {
    // Asking for the loaded preset and refusing a bad name never reach the folder.
    EXPECT_EQ(loaded(), Json(nullptr));
    EXPECT_EQ(load(".."), Json(false));
    EXPECT_FALSE(fs::exists(presets()));

    EXPECT_EQ(list(), kFactoryListing);
    EXPECT_EQ(presetFileCount(), 14u);
    EXPECT_EQ(readFile(presets() / ".factory-presets"), "1\r\n");
    EXPECT_EQ(list(), kFactoryListing);
}

TEST_F(PresetFunctions, ListingTakesExactExtensionsAndOneLevelOfCategories) {
    emptyInstalledFolder();
    for (const char* top : {"Zeta.korvanevxpreset", "alpha.korvanevxpreset", "x..korvanevxpreset",
                            "Upper.KORVANEVXPRESET", ".korvanevxpreset", "notes.txt", "y.korvanevxpreset.bak"}) {
        writeFile(presets() / top, "");
    }
    fs::create_directories(presets() / "Only Others");
    writeFile(presets() / "Only Others" / "a.txt", "");
    fs::create_directories(presets() / "Only Folders" / "Deeper");
    writeFile(presets() / "Only Folders" / "Deeper" / "deep.korvanevxpreset", "");
    fs::create_directories(presets() / "Custom" / "sub.korvanevxpreset");  // a folder is no preset
    writeFile(presets() / "Custom" / "beta.korvanevxpreset", "");
    writeFile(presets() / "Custom" / "Gamma.korvanevxpreset", "");

    EXPECT_EQ(list(), Json::parse(R"([{"category": "Custom", "presets": ["Zeta", "alpha", "x."]},
                                      {"category": "Custom", "presets": ["Gamma", "beta"]}])"));

    // Without files at the top the top-level entry stays, empty, so that the folder
    // "Custom" is still not the first entry and the page names its presets "Custom/...".
    fs::remove(presets() / "Zeta.korvanevxpreset");
    fs::remove(presets() / "alpha.korvanevxpreset");
    fs::remove(presets() / "x..korvanevxpreset");
    EXPECT_EQ(list(), Json::parse(R"([{"category": "Custom", "presets": []},
                                      {"category": "Custom", "presets": ["Gamma", "beta"]}])"));
}

// The names the page gives the listed presets: the first entry, when it is
// "Custom", holds the files at the top of the folder, named by their stems; every
// other entry is a category folder, one named "Custom" included.
std::vector<std::string> pageNames(const Json& listing) {
    std::vector<std::string> names;
    for (size_t i = 0; i < listing.size(); ++i) {
        const std::string category = listing[i]["category"];
        const bool topLevel = i == 0 && category == "Custom";
        for (const Json& stem : listing[i]["presets"]) {
            names.push_back(topLevel ? stem.get<std::string>() : category + "/" + stem.get<std::string>());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(PresetFunctions, ListedNamesLoadAndDeleteTheFileTheyWereListedFrom) {
    emptyInstalledFolder();
    const std::string drum = "Tr\xC3\xB6mmel \xF0\x9F\xA5\x81";  // Trömmel 🥁
    // Each file sets its own threshold, so a load shows which file it read.
    const std::vector<std::pair<std::string, double>> files = {
        {"Kick", 0.125},          {drum, 0.25},          {"Custom/Kick", 0.375},
        {"Custom/" + drum, 0.5},  {"Custom/Only", 0.625}, {"Drums/Kick", 0.75},
    };
    for (const auto& [name, threshold] : files) {
        fs::create_directories(file(name).parent_path());
        writeFile(file(name), "# KorvaneVX preset\r\n600=0\r\n101=" + std::to_string(threshold) + "\r\n");
    }
    std::vector<std::string> expected;
    for (const auto& entry : files) expected.push_back(entry.first);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(pageNames(list()), expected);

    for (const auto& [name, threshold] : files) {
        SCOPED_TRACE(name);
        setValue(kThreshold, 0.0);
        EXPECT_EQ(load(name), Json(true));
        EXPECT_NEAR(value(kThreshold), threshold, 1e-9);
        EXPECT_EQ(loaded()["name"], name);
    }

    // Deleting by a listed name removes that file and no other; once the top holds
    // nothing, the folder "Custom" keeps the names it was listed under.
    for (const char* name : {"Kick", "Custom/Kick"}) {
        EXPECT_EQ(remove(name), Json(true));
        EXPECT_FALSE(fs::exists(file(name)));
        expected.erase(std::find(expected.begin(), expected.end(), name));
        EXPECT_EQ(pageNames(list()), expected);
    }
    EXPECT_EQ(remove(drum), Json(true));
    expected.erase(std::find(expected.begin(), expected.end(), drum));
    ASSERT_EQ(pageNames(list()), expected);
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        EXPECT_EQ(load(name), Json(true));
        EXPECT_EQ(loaded()["name"], name);
    }
    EXPECT_EQ(remove("Custom/Only"), Json(true));
    EXPECT_TRUE(fs::exists(file("Custom/" + drum)));
    EXPECT_TRUE(fs::exists(file("Drums/Kick")));
}

TEST_F(PresetFunctions, WhatTheSaveBoxSavesIsListedUnderTheNameItWasSavedAs) {
    emptyInstalledFolder();
    // The same stem at the top and in a folder "Custom" are two presets.
    const std::vector<std::pair<std::string, double>> saved = {
        {"Custom/Mine", 0.25}, {"Mine", 0.5}, {"Custom/\xE9\xBC\x93", 0.75}};  // 鼓
    for (const auto& [name, threshold] : saved) {
        setValue(kThreshold, threshold);
        ASSERT_EQ(save(name), Json(true));
        EXPECT_EQ(loaded()["name"], name);
    }
    EXPECT_EQ(pageNames(list()), (std::vector<std::string>{"Custom/Mine", "Custom/\xE9\xBC\x93", "Mine"}));
    for (const auto& [name, threshold] : saved) {
        SCOPED_TRACE(name);
        setValue(kThreshold, 0.0);
        EXPECT_EQ(load(name), Json(true));
        EXPECT_NEAR(value(kThreshold), threshold, 1e-9);
    }
    EXPECT_EQ(remove("Mine"), Json(true));
    EXPECT_EQ(pageNames(list()), (std::vector<std::string>{"Custom/Mine", "Custom/\xE9\xBC\x93"}));
}

TEST_F(PresetFunctions, SavedPresetsAreListedLoadedAndRecordedAsLoaded) {
    emptyInstalledFolder();
    setValue(kThreshold, 0.25);
    EXPECT_EQ(save("New Category/My Gate"), Json(true));
    EXPECT_TRUE(fs::is_regular_file(file("New Category/My Gate")));
    EXPECT_EQ(list(), Json::parse(R"([{"category": "New Category", "presets": ["My Gate"]}])"));

    const Json record = loaded();
    EXPECT_EQ(record["name"], "New Category/My Gate");
    EXPECT_EQ(record["values"].size(), 57u);
    EXPECT_EQ(record["values"]["101"], Json(0.25));
    // Keys in byte order: the key of 100 before that of 1000, before that of 101.
    const std::string text = webhost::toJsonText(record["values"]);
    EXPECT_LT(text.find("\"100\":"), text.find("\"1000\":"));
    EXPECT_LT(text.find("\"1000\":"), text.find("\"101\":"));

    // A load applies the file and tells the host of each value; the record follows.
    setValue(kThreshold, 0.9);
    EXPECT_EQ(save("Other"), Json(true));
    EXPECT_EQ(loaded()["name"], "Other");
    h.handler->clear();
    EXPECT_EQ(load("New Category/My Gate"), Json(true));
    EXPECT_NEAR(value(kThreshold), 0.25, 1e-9);
    EXPECT_EQ(h.handler->count(Kind::PerformEdit), 57);
    EXPECT_EQ(loaded()["name"], "New Category/My Gate");

    // Saving again replaces the file without asking.
    setValue(kThreshold, 0.5);
    EXPECT_EQ(save("Other"), Json(true));
    setValue(kThreshold, 0.0);
    EXPECT_EQ(load("Other"), Json(true));
    EXPECT_NEAR(value(kThreshold), 0.5, 1e-9);
}

TEST_F(PresetFunctions, RefusedLoadsLeaveParametersAndTheRecordAlone) {
    emptyInstalledFolder();
    ASSERT_EQ(save("Mine"), Json(true));
    const Json before = loaded();
    writeFile(presets() / "Empty.korvanevxpreset", "# KorvaneVX preset\r\n101=nan\r\n1=1\r\n");
    setValue(kThreshold, 0.75);
    h.handler->clear();
    const std::vector<std::pair<const char*, Json>> cases = {
        {"no argument", Json::array()}, {"a number", {5}},          {"null", {nullptr}},
        {"an array", {{"Mine"}}},       {"a missing file", {"Missing"}}, {"a file that sets nothing", {"Empty"}},
    };
    for (const auto& [what, params] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call("loadPresetByName", params), Json(false));
        EXPECT_EQ(call("deletePresetByName", params), Json(what == std::string("a file that sets nothing")));
        writeFile(presets() / "Empty.korvanevxpreset", "# KorvaneVX preset\r\n");
    }
    EXPECT_TRUE(h.handler->calls().empty());
    EXPECT_EQ(value(kThreshold), 0.75);
    EXPECT_EQ(value(kBypass), 0.0);
    EXPECT_EQ(loaded(), before);
    EXPECT_FALSE(fs::exists(file("Missing")));
}

TEST_F(PresetFunctions, DeletingForgetsTheLoadedPresetOnlyWhenItIsTheOneDeleted) {
    emptyInstalledFolder();
    ASSERT_EQ(save("Cat/A"), Json(true));
    ASSERT_EQ(save("Cat/B"), Json(true));
    EXPECT_EQ(remove("Cat/A"), Json(true));
    EXPECT_FALSE(fs::exists(file("Cat/A")));
    EXPECT_EQ(loaded()["name"], "Cat/B");
#if !defined(_WIN32)
    // Letter case counts: there is no file "cat/b", and the record stays.
    EXPECT_EQ(remove("cat/b"), Json(false));
    EXPECT_EQ(loaded()["name"], "Cat/B");
#endif
    EXPECT_EQ(remove("Cat/B"), Json(true));
    EXPECT_EQ(loaded(), Json(nullptr));
    EXPECT_EQ(remove("Cat/B"), Json(false));
    // The emptied category folder stays on disk and is no longer listed.
    EXPECT_TRUE(fs::is_directory(presets() / "Cat"));
    EXPECT_EQ(list(), Json::array());
}

TEST_F(PresetFunctions, TheMarkerDecidesOncePerInstanceWhatTheFactorySetStillNeeds) {
    struct Case {
        const char* what;
        const char* marker;  // null: no marker
        bool installs;
    };
    const Case cases[] = {{"marker 0", "0\r\n", true}, {"no marker", nullptr, true}, {"marker 1", "1\r\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(presets());
        fs::create_directories(presets() / "Drums");
        writeFile(presets() / "Drums" / "Kick.korvanevxpreset", "mine");
        if (c.marker) writeFile(presets() / ".factory-presets", c.marker);

        kvxtest::TestWebview view;
        test::ControllerHost instance(false);
        instance.start();
        const auto instanceEditor = Steinberg::owned(instance.edit->createView("editor"));
        for (webhost::Bindings* group : instance.controller->editorBindings()) group->Bind(&view);
        const Json listing = view.call("listPresetsByCategory").value_or(Json());
        EXPECT_EQ(listing, c.installs ? kFactoryListing
                                      : Json::parse(R"([{"category": "Drums", "presets": ["Kick"]}])"));
        EXPECT_EQ(readFile(presets() / "Drums" / "Kick.korvanevxpreset"), "mine");
        EXPECT_EQ(readFile(presets() / ".factory-presets"), c.installs ? "1\r\n" : c.marker);

        // The marker is read once per instance: a broken one is not looked at again.
        writeFile(presets() / ".factory-presets", "broken");
        fs::remove(presets() / "Drums" / "Tom 8in.korvanevxpreset");
        view.call("listPresetsByCategory");
        EXPECT_FALSE(fs::exists(presets() / "Drums" / "Tom 8in.korvanevxpreset"));
    }
    // A folder that vanished after the marker was read is made and filled again.
    EXPECT_EQ(list(), kFactoryListing);
    fs::remove_all(presets());
    EXPECT_EQ(list(), kFactoryListing);
}

TEST_F(PresetFunctions, NamesOutsideAsciiRoundTripThroughTheFileSystem) {
    emptyInstalledFolder();
    const std::string name = "Tr\xC3\xB6mmel \xE9\xBC\x93/\xD0\x9A\xD0\xB8\xD0\xBA \xF0\x9F\xA5\x81";  // Trömmel 鼓/Кик 🥁
    setValue(kThreshold, 0.125);
    EXPECT_EQ(save(name), Json(true));
    EXPECT_TRUE(fs::is_regular_file(file(name)));
    EXPECT_EQ(list(), Json::array({{{"category", "Tr\xC3\xB6mmel \xE9\xBC\x93"},
                                    {"presets", {"\xD0\x9A\xD0\xB8\xD0\xBA \xF0\x9F\xA5\x81"}}}}));
    setValue(kThreshold, 0.5);
    EXPECT_EQ(load(name), Json(true));
    EXPECT_NEAR(value(kThreshold), 0.125, 1e-9);
    EXPECT_EQ(loaded()["name"], name);
    EXPECT_EQ(remove(name), Json(true));
    EXPECT_FALSE(fs::exists(file(name)));
    EXPECT_EQ(loaded(), Json(nullptr));

    // A file the program did not write is listed under its own letters too.
    fs::create_directories(presets() / u8path("\xC3\x84rger"));
    writeFile(file("\xC3\x84rger/\xC3\x96l"), "");
    EXPECT_EQ(list(), Json::array({{{"category", "\xC3\x84rger"}, {"presets", {"\xC3\x96l"}}}}));
}

TEST_F(PresetFunctions, TheLoadedPresetFromAStoredStateIsShownAsItWasStored) {
    LoadedPresetState stored{"Drums/Kick", {{101, 0.25}, {100, 1.0}, {101, 0.5}}};
    const std::vector<uint8_t> state = buildControllerState(UiSizeSettings{}, stored);
    ASSERT_EQ(h.edit->setState(test::streamOf(state)), Steinberg::kResultOk);
    // A later entry of the same id stands; floating-point values stay floating-point.
    EXPECT_EQ(webhost::toJsonText(loaded()), R"({"name":"Drums/Kick","values":{"100":1.0,"101":0.5}})");

    // A damaged state may leave a name that is no UTF-8: the call still answers.
    stored.name = "bad \xFF name";
    ASSERT_EQ(h.edit->setState(test::streamOf(buildControllerState(UiSizeSettings{}, stored))), Steinberg::kResultOk);
    EXPECT_TRUE(loaded().is_object());
}

TEST_F(PresetFunctions, AFolderOrFileInTheWayGivesOrdinaryAnswersAndLosesNothing) {
    const fs::path userData = profile.userDataFolder();
    struct Case {
        const char* what;
        fs::path blocker;  // a plain file where a folder should be
    };
    // The record and the parameters survive every failure.
    const LoadedPresetState kept{"Kept", {{101, 0.25}}};
    ASSERT_EQ(h.edit->setState(test::streamOf(buildControllerState(UiSizeSettings{}, kept))), Steinberg::kResultOk);
    const Json keptJson = loaded();
    setValue(kThreshold, 0.625);
    const Case cases[] = {
        {"the documents folder is a file", profile.folder() / "Documents"},
        {"the presets folder is a file", userData / "presets"},
        {"a category folder is a file", userData / "presets" / "Drums"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(profile.folder() / "Documents");
        fs::create_directories(c.blocker.parent_path());
        writeFile(c.blocker, "keep me");
        if (c.blocker.parent_path() == presets()) writeFile(presets() / ".factory-presets", "1\r\n");

        EXPECT_EQ(list(), Json::array());
        EXPECT_EQ(save("Drums/x"), Json(false));
        EXPECT_EQ(load("Drums/x"), Json(false));
        EXPECT_EQ(remove("Drums"), Json(false));
        EXPECT_EQ(loaded(), keptJson);
        EXPECT_EQ(value(kThreshold), 0.625);
        EXPECT_EQ(readFile(c.blocker), "keep me");
    }

    // A preset that cannot be read (a folder carries its name) is not loaded, not
    // replaced and not deleted.
    fs::remove_all(profile.folder() / "Documents");
    emptyInstalledFolder();
    fs::create_directories(file("Broken"));
    EXPECT_EQ(load("Broken"), Json(false));
    EXPECT_EQ(save("Broken"), Json(false));
    EXPECT_EQ(remove("Broken"), Json(false));
    EXPECT_TRUE(fs::is_directory(file("Broken")));
    EXPECT_EQ(loaded(), keptJson);
    EXPECT_EQ(value(kThreshold), 0.625);
}

TEST_F(PresetFunctions, WithoutAPerUserFolderNothingIsListedOrTouched) {
    const kvxtest::TempUserProfile unset(kvxtest::TempUserProfile::Kind::Unset);
    EXPECT_EQ(list(), Json::array());
    EXPECT_EQ(save("x"), Json(false));
    EXPECT_EQ(load("x"), Json(false));
    EXPECT_EQ(remove("x"), Json(false));
    EXPECT_EQ(loaded(), Json(nullptr));
}

}  // namespace
}  // namespace KorvaneVX
