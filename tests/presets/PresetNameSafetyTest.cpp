// Hostile preset names from the page: each is refused, or designates one file inside
// the presets folder, and nothing beside the folder is ever read, written or
// deleted, whatever load, save and delete are given.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "PresetPageFixture.h"
#include "PresetTestSupport.h"
#include "plugin/parameters/ParamIds.h"
#include "presets/PresetNames.h"

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::u8path;
using test::writeFile;
using webhost::Json;

enum class Expect {
    Refused,     // false from load, save and delete; nothing on disk changes
    Inside,      // one file inside the presets folder is written, read and removed
    Unwritable,  // a valid name the file system cannot hold: false, nothing changes
};

struct NameCase {
    const char* what;
    std::string name;
    Expect onLinux;
    Expect onWindows;
    const char* file = "";  // Inside: the file, relative to the presets folder
};

Expect expected(const NameCase& c) {
#if defined(_WIN32)
    return c.onWindows;
#else
    return c.onLinux;
#endif
}

constexpr Expect R = Expect::Refused, I = Expect::Inside, U = Expect::Unwritable;
const char kSentinel[] = "# KorvaneVX preset\r\n101=0.123\r\n";

std::vector<NameCase> nameCases(const fs::path& userData) {
    const std::string absolute = (userData / "sentinel").generic_string();
    const std::string nativeAbsolute = (userData / "sentinel").string();
    using namespace std::string_literals;
    return {
        // Climbing out, absolute paths and empty parts.
        {"empty", "", R, R},
        {"two dots", "..", R, R},
        {"dots and blanks", ". . .", R, R},
        {"one dot", ".", R, R},
        {"parent", "../sentinel", R, R},
        {"two parents up", "../../../sentinel", R, R},
        {"down and up", "a/../../sentinel", R, R},
        {"category and up", "Drums/../../sentinel", R, R},
        {"parent folder beside", "../beside/victim", R, R},
        {"dot part", "./sentinel", R, R},
        {"blank dot blank part", "Drums/ . ", R, R},
        {"absolute", absolute, R, R},
        {"native absolute", nativeAbsolute, R, R},
        {"leading slash", "/sentinel", R, R},
        {"network path", "//server/share/x", R, R},
        {"trailing slash", "Drums/", R, R},
        {"empty part", "Drums//Kick", R, R},
        {"backslash up", "..\\sentinel", R, R},
        {"backslash", "Drums\\Kick", R, R},
        {"network backslashes", "\\\\server\\share\\x", R, R},
        // A NUL would cut the name short: ".factory-presets" itself, or the folder above.
        {"NUL before nothing", ".factory-presets\0"s, R, R},
        {"NUL after dots", "..\0/sentinel"s, R, R},
        {"NUL inside", "no\0tes.txt"s, R, R},
        // Other control characters are ordinary name bytes on Linux only.
        {"line feed", "line\nfeed", I, R, "line\nfeed.korvanevxpreset"},
        {"tab and escape", "tab\t\x1b[1m", I, R, "tab\t\x1b[1m.korvanevxpreset"},
        {"bell in category", "a\x07/b", I, R, "a\x07/b.korvanevxpreset"},
        // Too long for any file system: refused by the system, nothing made.
        {"long name", std::string(300, 'n'), U, U},
        {"long category", std::string(300, 'c') + "/x", U, U},
        // Other extensions only get ours appended.
        {"text file", "notes.txt", I, I, "notes.txt.korvanevxpreset"},
        {"the marker", ".factory-presets", I, I, ".factory-presets.korvanevxpreset"},
        {"our extension", "Drums/Kick.korvanevxpreset", I, I, "Drums/Kick.korvanevxpreset.korvanevxpreset"},
        {"a trailing dot on the stem", "x.", I, I, "x..korvanevxpreset"},
        {"a trailing blank on the stem", "Kick ", I, I, "Kick .korvanevxpreset"},
        {"three parts", "a/b/c", I, I, "a/b/c.korvanevxpreset"},
        {"letters outside ASCII", "\xC3\x9C" "ber/\xE2\x82\xAC", I, I, "\xC3\x9C" "ber/\xE2\x82\xAC.korvanevxpreset"},
        {"almost device names", "CONSOLE/COM10", I, I, "CONSOLE/COM10.korvanevxpreset"},
        // What Windows would read as another folder, a drive, a stream or a device.
        {"trailing dot on a category", "Drums./Kick", I, R, "Drums./Kick.korvanevxpreset"},
        {"trailing blank on a category", "Drums /Kick", I, R, "Drums /Kick.korvanevxpreset"},
        {"drive relative", "C:sentinel", I, R, "C:sentinel.korvanevxpreset"},
        {"drive root", "C:/sentinel", I, R, "C:/sentinel.korvanevxpreset"},
        {"stream", "x:stream", I, R, "x:stream.korvanevxpreset"},
        {"data stream", "x::$DATA", I, R, "x::$DATA.korvanevxpreset"},
        {"console", "CON", I, R, "CON.korvanevxpreset"},
        {"null device in lower case", "nul", I, R, "nul.korvanevxpreset"},
        {"serial port", "COM1", I, R, "COM1.korvanevxpreset"},
        {"printer port with extension", "lpt9.txt", I, R, "lpt9.txt.korvanevxpreset"},
        {"device as category", "Aux/x", I, R, "Aux/x.korvanevxpreset"},
        {"device with blank", "PRN .x", I, R, "PRN .x.korvanevxpreset"},
        {"console input", "conin$", I, R, "conin$.korvanevxpreset"},
        {"port with superscript", "COM\xC2\xB9", I, R, "COM\xC2\xB9.korvanevxpreset"},
        {"wildcards and quotes", "<a>|\"?*", I, R, "<a>|\"?*.korvanevxpreset"},
    };
}

class PresetNameSafety : public test::PresetPage {
protected:
    void SetUp() override {
        PresetPage::SetUp();
        const fs::path userData = profile.userDataFolder();
        fs::create_directories(presets() / "Drums");
        fs::create_directories(userData / "beside");
        writeFile(presets() / ".factory-presets", "1\r\n");
        writeFile(presets() / "notes.txt", "notes");
        writeFile(presets() / "Drums" / "Kick.korvanevxpreset", "# KorvaneVX preset\r\n101=0.5\r\n");
        // Files a hostile name would reach beside and above the presets folder.
        for (const fs::path& sentinel : {userData / "sentinel.korvanevxpreset", profile.folder() / "sentinel.korvanevxpreset",
                                         userData / "beside" / "victim.korvanevxpreset"}) {
            writeFile(sentinel, kSentinel);
        }
    }

    // Every entry below the profile folder: files with their bytes, folders marked.
    std::map<std::string, std::string> tree() {
        std::map<std::string, std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(profile.folder())) {
            const std::u8string key = fs::relative(entry.path(), profile.folder()).generic_u8string();
            entries[std::string(key.begin(), key.end())] = entry.is_directory() ? "<folder>" : readFile(entry.path());
        }
        return entries;
    }
    std::string key(const fs::path& path) {
        const std::u8string key = fs::relative(path, profile.folder()).generic_u8string();
        return std::string(key.begin(), key.end());
    }
};

TEST_F(PresetNameSafety, EveryHostileNameIsRefusedOrStaysInsideThePresetsFolder) {
    const std::vector<NameCase> cases = nameCases(profile.userDataFolder());
    double stamp = 0.0;
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Expect expect = expected(c);
        EXPECT_EQ(isValidPresetName(c.name), expect != Expect::Refused);
        stamp += 0.01;
        setValue(kThreshold, stamp);
        const std::map<std::string, std::string> before = tree();

        if (expect != Expect::Inside) {
            EXPECT_EQ(save(c.name), Json(false));
            EXPECT_EQ(load(c.name), Json(false));
            EXPECT_EQ(remove(c.name), Json(false));
            EXPECT_EQ(tree(), before);
            EXPECT_EQ(value(kThreshold), stamp);
            EXPECT_EQ(loaded(), Json(nullptr));
            continue;
        }

        const fs::path target = presets() / u8path(c.file);
        ASSERT_FALSE(fs::exists(target));
        EXPECT_EQ(save(c.name), Json(true));
        std::map<std::string, std::string> after = tree();
        // Exactly the one file, and the folders that lead to it inside the presets folder.
        ASSERT_EQ(after.count(key(target)), 1u);
        after.erase(key(target));
        for (fs::path folder = target.parent_path(); folder != presets(); folder = folder.parent_path()) {
            if (!before.count(key(folder))) after.erase(key(folder));
        }
        EXPECT_EQ(after, before);

        setValue(kThreshold, 1.0);
        EXPECT_EQ(load(c.name), Json(true));
        EXPECT_NEAR(value(kThreshold), stamp, 1e-9);
        EXPECT_EQ(loaded()["name"], c.name);
        EXPECT_EQ(remove(c.name), Json(true));
        EXPECT_FALSE(fs::exists(target));
        EXPECT_EQ(loaded(), Json(nullptr));
    }
    for (const fs::path& sentinel : {profile.userDataFolder() / "sentinel.korvanevxpreset",
                                     profile.folder() / "sentinel.korvanevxpreset",
                                     profile.userDataFolder() / "beside" / "victim.korvanevxpreset"}) {
        EXPECT_EQ(readFile(sentinel), kSentinel);
    }
    EXPECT_EQ(readFile(presets() / ".factory-presets"), "1\r\n");
    EXPECT_EQ(readFile(presets() / "notes.txt"), "notes");
}

}  // namespace
}  // namespace KorvaneVX
