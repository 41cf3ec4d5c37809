#pragma once
// The per-user folder where the module keeps its own files, and the paths of the
// update-check files in it. Computed from the environment at every call; nothing
// here checks or creates a folder.

#include <string>

namespace KorvaneVX {

// The profile folder followed by "Documents" and "KorvaneVX", joined with the
// system's separator. Empty when the profile variable is unset or empty: an
// empty folder means no file is read or written at all.
std::string userDataFolder();

// The folder followed by the separator and name; empty with no folder.
std::string userDataFilePath(const char* name);

// The folder followed by the separator and "update-cache.txt"; empty with no folder.
std::string updateCachePath();

// The folder followed by the separator and "update-settings.txt"; empty with no folder.
std::string updateSettingsPath();

}  // namespace KorvaneVX
