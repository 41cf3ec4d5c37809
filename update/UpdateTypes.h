#pragma once
// The plain records the update check passes around.

#include <cstdint>
#include <string>

namespace KorvaneVX {

// What the first controller of the process tells the checker. An empty path
// means that file is neither read nor written.
struct UpdateConfig {
    std::string productId;
    std::string currentVersion;
    std::string settingsPath;
    std::string cachePath;
};

// The user's choices, kept in "update-settings.txt".
struct UpdateSettings {
    bool checkEnabled = true;
    std::string skippedVersion;
    int64_t remindUntil = 0;  // Unix seconds; 0 is no reminder pending
};

// The version service's answer; valid only when its version parsed.
struct UpdateResult {
    bool valid = false;
    std::string version;
    std::string url;
    std::string notes;
};

// The last cacheable answer, kept in "update-cache.txt".
struct UpdateCacheRecord {
    int64_t fetched = 0;  // Unix seconds
    int32_t status = 0;   // HTTP status
    std::string body;
};

// What the page is told.
struct UpdateStatus {
    bool enabled = true;
    bool checked = false;
    bool updateAvailable = false;
    bool show = false;
    std::string latestVersion;
    std::string downloadUrl;
    std::string notes;
};

}  // namespace KorvaneVX
