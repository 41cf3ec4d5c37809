// Preset files, factory presets and the marker under a process whose C library
// and C++ streams both write decimal commas (and group thousands), as a host
// running for a German user may have set them: every byte and every value must be
// the same as in the classic locale.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "presets/FactoryPresetInstaller.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/support/DecimalCommaLocale.h"

namespace KorvaneVX {
namespace {

using test::ControllerHost;
using test::readFile;
using test::ScratchFolder;

// Runs the same preset work before and after a switch to decimal commas inside one test, so that
// the locale is all that differs. The locale object sits in an optional: a test starts without it,
// and switchToCommas() creates it midway. Results made earlier serve as the reference.
class DecimalComma : public ::testing::Test {
protected:
    // Does nothing if the test ended before the switch. Otherwise the locale object goes before
    // the scratch folder does.
    void TearDown() override { commas.reset(); }
    void switchToCommas() {
        commas.emplace();
        const bool cLocale = commas->cLibraryHasCommas();
#if SMTG_OS_LINUX
        // A failed ASSERT here leaves only this function: the calling test is marked as failed but
        // runs on.
        ASSERT_TRUE(cLocale) << "no decimal-comma locale: scripts/setup makes de_DE.UTF-8";
#else
        if (!cLocale) std::printf("(no decimal-comma C locale here; the C++ streams still write commas)\n");
#endif
    }
    static void setValues(Steinberg::Vst::IEditController& edit) {
        size_t k = 0;
        // Values run from 1e-7 to 6/7 + 1e-7, so none is a whole number and each needs a decimal
        // separator when written as plain digits.
        for (const ParamId id : kParamIdList) edit.setParamNormalized(id, double(k++ % 7) / 7.0 + 1e-7);
    }
    ScratchFolder folder;
    std::optional<kvxtest::DecimalCommaLocale> commas;
};

TEST_F(DecimalComma, PresetFilesAndFactoryPresetsAreByteForByteThoseOfTheClassicLocale) {
    ControllerHost h(false);
    h.start();
    setValues(*h.edit);
    ASSERT_TRUE(h.controller->savePresetFile(folder / "classic.korvanevxpreset"));
    std::filesystem::create_directories(folder / "factory-classic");
    installFactoryPresets(folder / "factory-classic", 0, ".korvanevxpreset");

    switchToCommas();
    // A stream takes the global locale when it is constructed, so the probe has to be made after
    // the switch.
    std::ostringstream probe;
    probe << 2049 << ' ' << 0.5;
    ASSERT_EQ(probe.str(), "2.049 0,5") << "the streams really write commas now";

    ASSERT_TRUE(h.controller->savePresetFile(folder / "comma.korvanevxpreset"));
    EXPECT_EQ(readFile(folder / "comma.korvanevxpreset"), readFile(folder / "classic.korvanevxpreset"));
    std::filesystem::create_directories(folder / "factory-comma");
    installFactoryPresets(folder / "factory-comma", 0, ".korvanevxpreset");
    for (const char* file : {".factory-presets", "Drums/Tom 10in.korvanevxpreset", "General/Default.korvanevxpreset"}) {
        EXPECT_EQ(readFile(folder / "factory-comma" / file), readFile(folder / "factory-classic" / file)) << file;
    }
    EXPECT_EQ(readFactoryPresetsVersion(folder / "factory-comma"), 1);
}

TEST_F(DecimalComma, FilesLoadToTheSameValuesAsInTheClassicLocale) {
    ControllerHost source(false);
    source.start();
    setValues(*source.edit);
    ASSERT_TRUE(source.controller->savePresetFile(folder / "p.korvanevxpreset"));

    // This controller must load before the switch, as it supplies the classic reading of the file.
    ControllerHost classic(false);
    classic.start();
    ASSERT_TRUE(classic.controller->loadPresetFile(folder / "p.korvanevxpreset"));

    switchToCommas();
    ControllerHost comma(false);
    comma.start();
    ASSERT_TRUE(comma.controller->loadPresetFile(folder / "p.korvanevxpreset"));
    for (const ParamId id : kParamIdList) {
        // Two readings of one file must agree exactly. Against the source a small tolerance is
        // allowed, since the values have passed through decimal text. Bypass is left out there
        // because presets do not carry it.
        EXPECT_EQ(comma.edit->getParamNormalized(id), classic.edit->getParamNormalized(id)) << id;
        if (id == kBypass) continue;
        EXPECT_NEAR(comma.edit->getParamNormalized(id), source.edit->getParamNormalized(id), 1e-9) << id;
    }
}

}  // namespace
}  // namespace KorvaneVX
