// "ui-size.txt": its line as written and read, and the file in the per-user folder,
// whatever the file holds and whatever the locale.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "editor/UiSizeFile.h"
#include "tests/editor/UiSizeExpect.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/FinishesWithin.h"
#include "tests/support/TempUserProfile.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace KorvaneVX {
namespace {

namespace fs = std::filesystem;
using kvxtest::TempUserProfile;

// Checks the reading and writing of the editor-size record in two layers: the UiSizeLine tests
// call the line parser and formatter on strings, the UiSizeFile tests go through the real file of
// a temporary user profile. Expected results are compared by expectSettings, which allows the
// scale a few units in the last place. A TempUserProfile has to exist before a file function is
// called, since it decides where the path leads. Files are prepared and inspected as raw bytes, so
// that line ends and NUL characters count. Failing reads are expected to give the defaults and
// failing writes to pass silently.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const UiSizeSettings kDefaults{};
// Not the defaults, so that a line left alone shows.
const UiSizeSettings kUntouched{kUiModeFixed, 1.5, 2000, 1000};

#if defined(_WIN32)
const std::string kNewline = "\r\n";  // written in text mode
#else
const std::string kNewline = "\n";
#endif

// The whole literal, NUL characters included.
template <std::size_t N>
std::string withNuls(const char (&text)[N]) {
    // N counts the literal's closing NUL, hence N - 1. Without the explicit length the string
    // would end at the first NUL inside the text, and the NUL cases would test nothing.
    return std::string(text, N - 1);
}

std::string readBytes(const fs::path& file) {
    // Binary mode keeps a CR LF visible on Windows. A file that cannot be opened gives an empty
    // string, not an error.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // code under test finds the complete bytes.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The out parameter may change only when the line is accepted: each case starts from kUntouched,
// and after a refusal all four fields must still hold it.
TEST(UiSizeLine, ParsesWhatTheFileMayHold) {
    struct Case {
        const char* what;
        std::string line;
        bool accepted;
        // Compared only for accepted lines; refused ones leave it empty.
        UiSizeSettings want;
    };
    // The scale is stored as a whole percentage and clamped after the division: "fixed 300 5000
    // 100" is 3.0 by 5000 by 100 and becomes 2.0, 3840 and 600. Numbers run from 1 to 100000
    // before clamping, so 100000 is accepted and ends at 3.5 while 100001 refuses the line. Blank,
    // tab, CR and LF separate tokens; vertical tab and form feed do not, so "\v125" is one token
    // whose leading space is skipped, and "660\f" has something left over after its digits.
    const Case cases[] = {
        {"as written", "auto 125 1180 660", true, {kUiModeAuto, 1.25, 1180, 660}},
        {"out of range values clamped", "fixed 300 5000 100", true, {kUiModeFixed, 2.0, 3840, 600}},
        {"auto scale clamped to 3.5", "auto 100000 1180 660", true, {kUiModeAuto, 3.5, 1180, 660}},
        {"smallest numbers", "fixed 1 1 1", true, {kUiModeFixed, 0.75, 1040, 600}},
        {"sign and more words", "auto +100 1180 660 and more words", true, {kUiModeAuto, 1.0, 1180, 660}},
        {"blanks, tabs and a CR", "   auto\t100\t\t1180 \t660\r", true, {kUiModeAuto, 1.0, 1180, 660}},
        {"leading zeros", "auto 0000125 01180 0660", true, {kUiModeAuto, 1.25, 1180, 660}},
        {"vertical tab before a number, as strtol skips it", "auto \v125 1180 660", true,
         {kUiModeAuto, 1.25, 1180, 660}},
        {"capital letter", "Auto 100 1180 660", false, {}},
        {"three tokens", "fixed 150 1200", false, {}},
        {"empty", "", false, {}},
        {"separators only", " \t\r\n ", false, {}},
        {"zero", "auto 0 1180 660", false, {}},
        {"letters after digits", "auto 12a 1180 660", false, {}},
        {"negative", "auto 100 1180 -660", false, {}},
        {"above 100000", "auto 100001 1180 660", false, {}},
        {"overflows long", "auto 99999999999999999999999 1180 660", false, {}},
        {"fraction", "auto 1.25 1180 660", false, {}},
        {"decimal comma", "auto 1,25 1180 660", false, {}},
        {"exponent", "auto 1e2 1180 660", false, {}},
        {"sign alone", "auto + 1180 660", false, {}},
        {"two signs", "auto +-100 1180 660", false, {}},
        {"hexadecimal", "auto 0x7d 1180 660", false, {}},
        {"form feed after a number belongs to it", "auto 125 1180 660\f", false, {}},
        {"NUL inside a number", withNuls("auto 125 11\0" "80 660"), false, {}},
        {"mode word with a NUL", withNuls("auto\0 125 1180 660"), false, {}},
        {"a line feed splits the tokens", "auto\n125\n1180\n660", true, {kUiModeAuto, 1.25, 1180, 660}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiSizeSettings out = kUntouched;
        EXPECT_EQ(parseUiSizeLine(c.line, out), c.accepted);
        expectSettings(out, c.accepted ? c.want : kUntouched);
    }
}

// The scale is rounded to a whole percentage, halves upwards: 1.125 is 112.5 and is written as
// 113. An unknown mode becomes auto, a NaN scale 1.0, and the extreme integers end at the nearest
// limit, 1040 and 2400.
TEST(UiSizeLine, FormatsTheSanitisedSettings) {
    const struct {
        UiSizeSettings settings;
        const char* want;
    } cases[] = {
        {{kUiModeAuto, 1.0, 1180, 660}, "auto 100 1180 660\n"},
        {{kUiModeAuto, 1.25, 1180, 660}, "auto 125 1180 660\n"},
        {{kUiModeAuto, 1.125, 1500, 800}, "auto 113 1500 800\n"},
        {{kUiModeAuto, 3.5, 3840, 2400}, "auto 350 3840 2400\n"},
        {{kUiModeFixed, 3.0, 100, 9999}, "fixed 200 1040 2400\n"},
        {{kUiModeFixed, 0.7, 1040, 600}, "fixed 75 1040 600\n"},
        {{7, kNaN, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()},
         "auto 100 1040 2400\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatUiSizeLine(c.settings), c.want);
        // What is written reads back as the sanitised settings.
        UiSizeSettings back = kUntouched;
        // The line for 1.125 reads back as 1.13, so this holds only while sanitizeUiSize rounds to
        // whole percentages as well. The formatter and the sanitiser have to change together.
        ASSERT_TRUE(parseUiSizeLine(formatUiSizeLine(c.settings), back));
        expectSettings(back, sanitizeUiSize(c.settings));
    }
}

TEST(UiSizeFile, WritesTheLineAndReadsItBack) {
    TempUserProfile profile;
    const fs::path file = profile.userDataFolder() / "ui-size.txt";
    // The path is taken as UTF-8, so a profile folder with other than ASCII characters compares
    // correctly on Windows too.
    EXPECT_EQ(fs::u8path(uiSizeFilePath()), file);
    // Precondition for the next two steps: the read has to cope with a missing folder, and the
    // write has to create it.
    ASSERT_FALSE(fs::exists(profile.userDataFolder()));
    expectSettings(readUiSizeFile(), kDefaults);  // no file yet

    writeUiSizeFile({kUiModeAuto, 1.25, 1180, 660});  // creates the missing folders
    EXPECT_EQ(readBytes(file), "auto 125 1180 660" + kNewline);
    expectSettings(readUiSizeFile(), {kUiModeAuto, 1.25, 1180, 660});

    // Fixed mode ends at 2.0, so a scale of 5.0 reaches the disk as 200; the clamping happens
    // before the write, not just on reading.
    writeUiSizeFile({kUiModeFixed, 5.0, 1400, 800});  // replaces, sanitised
    EXPECT_EQ(readBytes(file), "fixed 200 1400 800" + kNewline);
    expectSettings(readUiSizeFile(), {kUiModeFixed, 2.0, 1400, 800});
}

TEST(UiSizeFile, WhateverTheFileHoldsGivesItsSizeOrTheDefaults) {
    // 1 << 20 is 1048576 characters, far more than the 64 KiB around which the last case is built.
    const std::string longJunk(1 << 20, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        UiSizeSettings want;
    };
    // The last case has 65519 blanks followed by 18 characters, 65537 bytes in all. Cut at 65536
    // the line would end in "700", a valid but wrong height, so a number that touches the cut must
    // give the defaults. In the case before it the whole size lies beyond the cut. Junk after a
    // complete size does no harm, because the fourth token has already ended at a blank. The ELF
    // literal is split since E and F would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"empty", "", kDefaults},
        {"an empty first line", "\nfixed 150 1400 800\n", kDefaults},
        {"only the first line counts", "fixed 150 1400 800\nauto 300 2000 1000\n", {kUiModeFixed, 1.5, 1400, 800}},
        {"a damaged first line", "fixed 150 14x0 800\nauto 125 1180 660\n", kDefaults},
        {"CR LF", "auto 175 1300 700\r\n", {kUiModeAuto, 1.75, 1300, 700}},
        {"no line end", "auto 175 1300 700", {kUiModeAuto, 1.75, 1300, 700}},
        {"binary", withNuls("\x7f" "ELF\x02\x01\x01\0\0\0\xff\xfe"), kDefaults},
        {"a megabyte without a separator", longJunk, kDefaults},
        {"a valid line, then a megabyte on the same line", "auto 150 1300 700 " + longJunk,
         {kUiModeAuto, 1.5, 1300, 700}},
        {"a megabyte of blanks before the size", std::string(1 << 20, ' ') + "auto 150 1300 700\n", kDefaults},
        {"a number cut at the end of what is read", std::string((64 << 10) - 17, ' ') + "auto 150 1300 7001",
         kDefaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a profile of its own, so no file is left over from the case before.
        TempUserProfile profile;
        writeBytes(profile.userDataFolder() / "ui-size.txt", c.bytes);
        expectSettings(readUiSizeFile(), c.want);
    }
}

TEST(UiSizeFile, FolderInTheWayOfTheFileGivesTheDefaultsAndWritesNothing) {
    TempUserProfile profile;
    const fs::path file = profile.userDataFolder() / "ui-size.txt";
    // This makes a folder of the file name itself. It is empty, so code that removed the old entry
    // before writing would succeed in removing it, and the is_directory check below would show
    // that.
    fs::create_directories(file);
    expectSettings(readUiSizeFile(), kDefaults);
    writeUiSizeFile({kUiModeFixed, 1.5, 1400, 800});
    EXPECT_TRUE(fs::is_directory(file));
    expectSettings(readUiSizeFile(), kDefaults);
}

#if !defined(_WIN32)
// A FIFO or a device under the file's name is neither waited on nor read without
// end: it gives the defaults, and a closing editor writes nothing into it.
TEST(UiSizeFile, FifosAndDevicesGiveTheDefaultsAndAreNotWritten) {
    const struct {
        const char* what;
        void (*make)(const fs::path& file);
    } cases[] = {
        {"a FIFO", [](const fs::path& file) { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
        {"a link to /dev/urandom", [](const fs::path& file) { fs::create_symlink("/dev/urandom", file); }},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempUserProfile profile;
        const fs::path file = profile.userDataFolder() / "ui-size.txt";
        // Just the parent is created, because make() must itself create the last path component.
        fs::create_directories(file.parent_path());
        c.make(file);
        // Opening a FIFO that has no other end can block for good, and /dev/zero never delivers a
        // line end. The time limit turns such a hang into a failure.
        kvxtest::finishesWithin(std::chrono::seconds(10), std::string("reading and writing ") + c.what, [] {
            expectSettings(readUiSizeFile(), kDefaults);
            writeUiSizeFile({kUiModeFixed, 1.5, 1400, 800});
        });
        // is_regular_file follows links, so it would be true only if the write had replaced the
        // FIFO or the link with an ordinary file.
        EXPECT_FALSE(fs::is_regular_file(file));
    }
}
#endif

TEST(UiSizeFile, FileInTheWayOfTheFolderIsASilentFailure) {
    TempUserProfile profile;
    // With a plain file named "Documents" the folders below it cannot be created. The write must
    // neither throw nor touch that file.
    writeBytes(profile.folder() / "Documents", "not a folder");
    writeUiSizeFile({kUiModeFixed, 1.5, 1400, 800});
    EXPECT_EQ(readBytes(profile.folder() / "Documents"), "not a folder");
    expectSettings(readUiSizeFile(), kDefaults);
}

TEST(UiSizeFile, NoProfileFolderReadsAndWritesNothing) {
    TempUserProfile profile(TempUserProfile::Kind::Unset);
    EXPECT_EQ(uiSizeFilePath(), "");
    // An empty base folder could turn the target into a relative path or one at the root, so both
    // places are checked. The tests therefore have to run from a folder that has no "ui-size.txt"
    // or "Documents" of its own.
    const fs::path here = fs::current_path();
    writeUiSizeFile({kUiModeFixed, 1.5, 1400, 800});
    EXPECT_FALSE(fs::exists(here / "ui-size.txt"));
    EXPECT_FALSE(fs::exists(here / "Documents"));
    EXPECT_FALSE(fs::exists(fs::path("/Documents/KorvaneVX/ui-size.txt")));
    expectSettings(readUiSizeFile(), kDefaults);
}

TEST(UiSizeFile, SameBytesAndValuesInADecimalCommaLocale) {
    TempUserProfile profile;
    const fs::path file = profile.userDataFolder() / "ui-size.txt";
    const UiSizeSettings settings{kUiModeFixed, 1.75, 3840, 2400};
    writeUiSizeFile(settings);
    // Taken before the locale changes, as the reference for the write under the other locale.
    const std::string bytes = readBytes(file);
    {
        // The inner scope ends the locale before the final check. Under such a locale a stream may
        // group digits and write 3840 as 3.840, which would no longer read back.
        kvxtest::DecimalCommaLocale german;
#if !defined(_WIN32)
        ASSERT_TRUE(german.cLibraryHasCommas()) << "the de_DE.UTF-8 locale is missing: run scripts/setup";
#endif
        writeUiSizeFile(settings);
        EXPECT_EQ(readBytes(file), bytes);
        expectSettings(readUiSizeFile(), settings);
        EXPECT_EQ(formatUiSizeLine({kUiModeAuto, 1.25, 1180, 660}), "auto 125 1180 660\n");
    }
    // Equal bytes in both locales could still be equally wrong, so the text itself is checked too.
    EXPECT_EQ(bytes, "fixed 175 3840 2400" + kNewline);
}

}  // namespace
}  // namespace KorvaneVX
