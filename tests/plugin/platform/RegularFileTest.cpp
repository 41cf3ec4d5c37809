// The per-user files' reads and writes: only regular files, never a wait on
// opening, and never more than the reader's limit.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/RegularFile.h"
#include "tests/support/FinishesWithin.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using kvx::platform::FileContent;
using kvx::platform::FileReadOutcome;
using kvx::platform::readRegularFile;
using kvx::platform::writeRegularFile;
using namespace std::chrono_literals;

// Gives each test an empty folder of its own under the system's temporary folder, named after the
// test. Two runs of this program at the same time would share these folders.
class RegularFile : public testing::Test {
protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::temp_directory_path() / (std::string("kvx-regular-") + info->name());
        // A run that was cut short leaves its folder behind, and a stale file or FIFO would change
        // the results or make mkfifo fail.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The overload with an error code does not throw, so a failed cleanup does not turn into a
        // failed test.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    // The stream is a temporary and closes at the end of its statement, so the bytes are in the
    // file before the path is returned. Binary mode keeps line ends as given.
    fs::path put(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return folder / name;
    }
    // Reads through the standard library, independently of the functions under test. A file that
    // cannot be opened also gives an empty string, so a test for an empty file must check that it
    // exists.
    static std::string bytesOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path folder;
};

// The limit itself still counts as read; one byte more gives tooLarge together with the first
// limit bytes. With a limit of 4096, a file of 4097 bytes returns 4096 of them.
TEST_F(RegularFile, ReadsUpToTheLimitAndTellsALargerFile) {
    struct Case {
        const char* what;
        std::string bytes;
        size_t limit;
        FileReadOutcome outcome;
        std::string got;
    };
    const Case cases[] = {
        {"empty", "", 16, FileReadOutcome::read, ""},
        {"below the limit", "abc\r\n\0z", 16, FileReadOutcome::read, "abc\r\n\0z"},
        {"exactly the limit", std::string(4096, 'a'), 4096, FileReadOutcome::read, std::string(4096, 'a')},
        {"one past the limit", std::string(4096, 'a') + "b", 4096, FileReadOutcome::tooLarge, std::string(4096, 'a')},
        {"far past the limit", std::string(100000, 'c'), 10, FileReadOutcome::tooLarge, std::string(10, 'c')},
    };
    for (const Case& c : cases) {
        const FileContent content = readRegularFile(put("file", c.bytes), c.limit);
        EXPECT_EQ(content.outcome, c.outcome) << c.what;
        EXPECT_EQ(content.bytes, c.got) << c.what;
    }
    EXPECT_EQ(readRegularFile(folder / "missing", 16).outcome, FileReadOutcome::unavailable);
    EXPECT_EQ(readRegularFile(folder, 16).outcome, FileReadOutcome::unavailable);
}

TEST_F(RegularFile, WritesExactlyAndReplacesWhatWasThere) {
    // The old content is much longer than the new, so a write that did not truncate would leave a
    // tail of x.
    const fs::path file = put("file", std::string(5000, 'x'));
    ASSERT_TRUE(writeRegularFile(file, "one\ntwo\r\n"));
    EXPECT_EQ(bytesOf(file), "one\ntwo\r\n");
    ASSERT_TRUE(writeRegularFile(folder / "new", ""));
    EXPECT_TRUE(fs::is_regular_file(folder / "new"));
    EXPECT_EQ(fs::file_size(folder / "new"), 0u);
    // A folder in the way, and a missing folder above the file.
    EXPECT_FALSE(writeRegularFile(folder, "x"));
    EXPECT_FALSE(writeRegularFile(folder / "nowhere" / "file", "x"));
    // The failed write must not have created the missing folder on the way.
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
}

#if defined(_WIN32)
TEST_F(RegularFile, DeviceNamesAreNeitherReadNorWritten) {
    // Windows can resolve these names to devices inside an ordinary folder, in either case and
    // even with an extension.
    for (const char* name : {"NUL", "CON", "nul.txt"}) {
        EXPECT_EQ(readRegularFile(folder / name, 16).outcome, FileReadOutcome::unavailable) << name;
        EXPECT_FALSE(writeRegularFile(folder / name, "x")) << name;
    }
}
#else
// What a hostile or careless folder may hold under a file's name: none of it is
// read or written, and none of it holds the caller.
TEST_F(RegularFile, SpecialFilesAreRefusedAtOnce) {
    // Nothing has the FIFO open, so a plain blocking open would wait for the other end. The time
    // limit below catches that.
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // The links lead to devices, so a check that looked at the link and not at its target would
    // miss them. The zero and random devices never end; the size limit alone would still return a
    // megabyte from them.
    fs::create_symlink("/dev/zero", folder / "zero");
    fs::create_symlink("/dev/urandom", folder / "urandom");
    fs::create_symlink("/dev/null", folder / "null");
    fs::create_symlink(folder / "fifo", folder / "to-fifo");
    for (const char* name : {"fifo", "zero", "urandom", "null", "to-fifo"}) {
        kvxtest::finishesWithin(5s, std::string("reading and writing ") + name, [&] {
            const FileContent content = readRegularFile(folder / name, 1 << 20);
            EXPECT_EQ(content.outcome, FileReadOutcome::unavailable) << name;
            EXPECT_EQ(content.bytes, "") << name;
            EXPECT_FALSE(writeRegularFile(folder / name, "x")) << name;
        });
    }
    // The refused write must also leave the FIFO in place and not put a regular file there.
    EXPECT_TRUE(fs::is_fifo(folder / "fifo"));
}

TEST_F(RegularFile, AFifoWithAReaderIsNotWrittenEither) {
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    // With a reader the FIFO opens for writing; nothing may go in all the same.
    const int reader = open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
    // Opening the read end with O_NONBLOCK succeeds at once without a writer.
    ASSERT_GE(reader, 0);
    kvxtest::finishesWithin(5s, "writing a FIFO that has a reader",
                            [&] { EXPECT_FALSE(writeRegularFile(folder / "fifo", "must not arrive")); });
    char byte = 0;
    // Zero means end of file. A byte that got through would give 1, and a writer still open on an
    // empty FIFO would give -1.
    EXPECT_EQ(read(reader, &byte, 1), 0);  // no data, and no writer left
    close(reader);
}
#endif

}  // namespace
