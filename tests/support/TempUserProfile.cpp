/*
 * Swaps the environment variable that names the user's profile, HOME or USERPROFILE, and restores
 * it on destruction. The helpers for the two platforms have the same names and use, with nullopt
 * standing for unset, and an empty folder_ marks an object made without a folder. The variable
 * belongs to the whole process, so nested objects must end in reverse order of creation.
 */
#include "tests/support/TempUserProfile.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace kvxtest {
namespace {

#if defined(_WIN32)
// The program reads the profile through the C runtime's wide environment.
std::optional<std::wstring> readProfile() {
    const wchar_t* v = _wgetenv(L"USERPROFILE");
    return v ? std::optional<std::wstring>(v) : std::nullopt;
}
void writeProfile(const std::optional<std::wstring>& value) {
    std::wstring assignment = L"USERPROFILE=";
    if (value) assignment += *value;  // an empty value removes the variable
    _wputenv(assignment.c_str());
}
std::optional<std::wstring> nativeText(const std::filesystem::path& p) { return p.wstring(); }
int processId() { return _getpid(); }
#else
std::optional<std::string> readProfile() {
    const char* v = std::getenv("HOME");
    return v ? std::optional<std::string>(v) : std::nullopt;
}
void writeProfile(const std::optional<std::string>& value) {
    if (value)
        setenv("HOME", value->c_str(), 1);
    else
        unsetenv("HOME");
}
std::optional<std::string> nativeText(const std::filesystem::path& p) { return p.string(); }
int processId() { return static_cast<int>(getpid()); }
#endif

}  // namespace

TempUserProfile::TempUserProfile(Kind kind) : saved_(readProfile()) {
    if (kind == Kind::Unset) {
        writeProfile(std::nullopt);
        return;
    }
    static std::atomic<int> counter{0};
    // The process id keeps test programs running at once apart, the counter keeps objects within
    // one apart.
    folder_ = std::filesystem::temp_directory_path() /
              ("kvx-profile-" + std::to_string(processId()) + "-" + std::to_string(counter++));
    std::error_code ignored;
    // Clears what an earlier process with the same id may have left.
    std::filesystem::remove_all(folder_, ignored);
    // Throws on failure, and does so before the variable is changed.
    std::filesystem::create_directories(folder_);
    writeProfile(nativeText(folder_));
}

TempUserProfile::~TempUserProfile() {
    writeProfile(saved_);
    if (!folder_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::filesystem::path TempUserProfile::userDataFolder() const {
    return folder_.empty() ? folder_ : folder_ / "Documents" / "KorvaneVX";
}

}  // namespace kvxtest
