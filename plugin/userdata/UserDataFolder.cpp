/*
 * Builds per-user file paths as plain strings, each starting from userDataFolder, whose empty
 * result is passed on as an empty path.
 */
#include "plugin/userdata/UserDataFolder.h"

#include "platform/UserProfile.h"

namespace KorvaneVX {

std::string userDataFolder() {
    const auto profile = kvx::platform::userProfileFolder();
    // A set but empty variable would put the folder at the file-system root.
    if (!profile || profile->empty()) return {};
    const char separator = kvx::platform::pathSeparator();
    std::string folder = *profile;
    folder += separator;
    folder += "Documents";
    folder += separator;
    folder += "KorvaneVX";
    return folder;
}

std::string userDataFilePath(const char* name) {
    std::string path = userDataFolder();
    // Without this return, an empty folder would turn the name into a path at the file-system
    // root.
    if (path.empty()) return path;
    path += kvx::platform::pathSeparator();
    path += name;
    return path;
}

std::string updateCachePath() { return userDataFilePath("update-cache.txt"); }

std::string updateSettingsPath() { return userDataFilePath("update-settings.txt"); }

}  // namespace KorvaneVX
