#pragma once
// Points the user's profile variable at a fresh temporary folder, or unsets it,
// for the life of the object, then puts back what was there and removes the folder.
// Tests that read or write the per-user files never touch the real profile.

#include <filesystem>
#include <optional>
#include <string>

namespace kvxtest {

class TempUserProfile {
public:
    enum class Kind { Folder, Unset };
    explicit TempUserProfile(Kind kind = Kind::Folder);
    ~TempUserProfile();
    TempUserProfile(const TempUserProfile&) = delete;
    TempUserProfile& operator=(const TempUserProfile&) = delete;

    // The profile folder; empty when the variable is unset.
    const std::filesystem::path& folder() const { return folder_; }
    // The module's per-user folder below it, as the program forms it.
    std::filesystem::path userDataFolder() const;

private:
    std::filesystem::path folder_;
#if defined(_WIN32)
    std::optional<std::wstring> saved_;
#else
    std::optional<std::string> saved_;
#endif
};

}  // namespace kvxtest
