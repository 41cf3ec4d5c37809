// The platform layer: module paths and their folders, and the steady clock.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/ModuleLocation.h"
#include "platform/SteadyClock.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using kvx::platform::folderOf;
using kvx::platform::moduleFilePath;

struct FolderCase {
    const char* path;
    const char* folder;
};

TEST(ModuleLocation, FolderOfCutsAtTheLastSeparator) {
#if defined(_WIN32)
    // Windows takes either separator, mixed too.
    const FolderCase cases[] = {{"C:\\Plug-ins\\X.vst3\\Contents\\x86_64-win\\X.vst3", "C:\\Plug-ins\\X.vst3\\Contents\\x86_64-win"},
                                {"C:/a/b/X.vst3", "C:/a/b"},
                                {"C:\\a/b\\X.vst3", "C:\\a/b"},
                                {"\\\\server\\share\\X.vst3", "\\\\server\\share"},
                                {"X.vst3", ""},
                                {"", ""}};
#else
    const FolderCase cases[] = {{"/usr/lib/vst3/X.vst3/Contents/x86_64-linux/X.so", "/usr/lib/vst3/X.vst3/Contents/x86_64-linux"},
                                {"a\\b/X.so", "a\\b"},
                                {"X.so", ""},
                                {"", ""}};
#endif
    for (const FolderCase& c : cases) EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
}

// The path of the executable, asked of the system another way.
std::string executablePath() {
#if defined(_WIN32)
    wchar_t wide[4096];
    const DWORD n = GetModuleFileNameW(nullptr, wide, 4096);
    char utf8[4 * 4096];
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, static_cast<size_t>(bytes > 0 ? bytes : 0));
#else
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
#endif
}

int aFunctionOfThisExecutable() { return 7; }

TEST(ModuleLocation, AnAddressLeadsToTheFileOfItsModule) {
    const std::string exe = executablePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(moduleFilePath(reinterpret_cast<const void*>(&aFunctionOfThisExecutable)), exe);
    EXPECT_EQ(moduleFilePath(nullptr), "");
#if defined(_WIN32)
    // An address inside a system library: its own file, not the executable's.
    const std::string kernel = moduleFilePath(reinterpret_cast<const void*>(GetModuleHandleW(L"kernel32.dll")));
    ASSERT_GT(kernel.size(), 13u);
    std::string name = kernel.substr(kernel.size() - 13);
    for (char& ch : name) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    EXPECT_EQ(name, "\\kernel32.dll") << kernel;
#endif
}

TEST(SteadyClock, CountsNanosecondsInStepWithTheStandardSteadyClock) {
    using std::chrono::steady_clock;
    int64_t last = kvx::platform::steadyClockNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = kvx::platform::steadyClockNanoseconds();
        ASSERT_GE(now, last);
        last = now;
    }
    const auto outerStart = steady_clock::now();
    const int64_t start = kvx::platform::steadyClockNanoseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int64_t end = kvx::platform::steadyClockNanoseconds();
    const auto outer = std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - outerStart).count();
    // Inside the standard clock's interval (with 1 ms for coarser clocks), and
    // at least most of the sleep: a clock in other units fails either bound.
    EXPECT_LE(end - start, outer + 1000000);
    EXPECT_GE(end - start, 25000000);
}

}  // namespace
