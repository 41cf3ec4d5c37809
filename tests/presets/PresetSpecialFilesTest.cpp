// What the presets folder may hold under a preset's name besides a preset: the
// page's functions answer as for a file that cannot be opened, at once, and
// change nothing; and a preset file is never read past its size limit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "PresetPageFixture.h"
#include "PresetTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "presets/PresetFile.h"
#include "tests/support/FinishesWithin.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;
using webhost::Json;
using namespace std::chrono_literals;

class PresetSpecialFiles : public test::PresetPage {
protected:
    void SetUp() override {
        PresetPage::SetUp();
        fs::create_directories(presets());
        writeFile(presets() / ".factory-presets", "1\r\n");
        ASSERT_EQ(save("Mine"), Json(true));
        recorded = loaded();
        setValue(kThreshold, 0.75);
        h.handler->clear();
    }
    // Nothing the page did reached a parameter, the host or the record.
    void expectNothingChanged(const std::string& what) {
        EXPECT_TRUE(h.handler->calls().empty()) << what;
        EXPECT_EQ(value(kThreshold), 0.75) << what;
        EXPECT_EQ(loaded(), recorded) << what;
    }
    Json recorded;
};

// A preset one byte over the limit is not read at all; one at the limit is.
TEST_F(PresetSpecialFiles, APresetIsReadOnlyUpToItsSizeLimit) {
    const std::string line = "101=0.25\r\n";
    std::string padding = "#";
    padding.resize(kMaxPresetFileBytes - line.size() - 2, 'x');
    padding += "\r\n";
    writeFile(file("AtLimit"), line + padding);
    writeFile(file("OverLimit"), line + padding + "#");
    ASSERT_EQ(fs::file_size(file("AtLimit")), kMaxPresetFileBytes);
    EXPECT_EQ(load("OverLimit"), Json(false));
    expectNothingChanged("over the limit");
    EXPECT_EQ(load("AtLimit"), Json(true));
    EXPECT_EQ(value(kThreshold), 0.25);
}

#if !defined(_WIN32)
TEST_F(PresetSpecialFiles, FifosAndDevicesUnderAPresetNameAreRefusedAtOnce) {
    ASSERT_EQ(mkfifo(file("Fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/urandom", file("Random"));
    fs::create_symlink("/dev/zero", file("Zero"));
    fs::create_symlink("/dev/null", file("Null"));
    for (const std::string name : {"Fifo", "Random", "Zero", "Null"}) {
        kvxtest::finishesWithin(10s, "loading and saving " + name, [&] {
            EXPECT_EQ(load(name), Json(false)) << name;
            EXPECT_EQ(save(name), Json(false)) << name;
        });
        expectNothingChanged(name);
    }
    EXPECT_TRUE(fs::is_fifo(file("Fifo")));
    EXPECT_TRUE(fs::is_symlink(file("Zero")));
    // The listing shows only regular files, and the saved preset is still whole.
    EXPECT_EQ(list(), Json::parse(R"([{"category": "Custom", "presets": ["Mine"]}])"));
    EXPECT_EQ(test::crLfLines(readFile(file("Mine"))).size(), 58u);
}

class FactoryMarker : public test::PresetPage {};

TEST_F(FactoryMarker, AFifoInItsPlaceHoldsNoListing) {
    fs::create_directories(presets());
    ASSERT_EQ(mkfifo((presets() / ".factory-presets").c_str(), 0600), 0);
    kvxtest::finishesWithin(10s, "listing with a FIFO for the marker", [&] { list(); });
    // Read as no marker: the factory set is installed beside it; the FIFO stays.
    EXPECT_TRUE(fs::is_regular_file(presets() / "Drums" / "Kick.korvanevxpreset"));
    EXPECT_TRUE(fs::is_fifo(presets() / ".factory-presets"));
}
#endif

}  // namespace
}  // namespace KorvaneVX
