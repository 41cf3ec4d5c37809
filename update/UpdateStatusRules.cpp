/*
 * Decides, from a time the caller passes in, whether a cached answer can replace a request and
 * whether a known update is announced or held back by a skip or a reminder.
 */
#include "update/UpdateStatusRules.h"

#include "update/VersionText.h"

namespace KorvaneVX {

bool isCacheFresh(int64_t fetched, int64_t now) {
    // With now at 1000000, fetch times from 913601 to 1003600 count as fresh.
    return fetched >= 1 && fetched <= now + kCacheFutureToleranceSeconds && now - fetched < kCacheLifetimeSeconds;
}

UpdateStatus buildUpdateStatus(const UpdateSettings& settings, bool checked, const UpdateResult& result,
                               std::string_view currentVersion, int64_t now) {
    UpdateStatus status;
    status.enabled = settings.checkEnabled;
    status.checked = checked;
    status.latestVersion = result.version;
    status.downloadUrl = result.url;
    status.notes = result.notes;
    status.updateAvailable = checked && result.valid && isNewerVersion(result.version, currentVersion);
    // A skip also covers older versions: skipping 1.4 hides 1.3 and 1.4.0, but 1.4.1 shows.
    const bool skipped =
        isValidVersion(settings.skippedVersion) && !isNewerVersion(result.version, settings.skippedVersion);
    const bool reminderPending =
        settings.remindUntil > now && settings.remindUntil - now <= kRemindHorizonSeconds;
    status.show = status.updateAvailable && settings.checkEnabled && !skipped && !reminderPending;
    return status;
}

}  // namespace KorvaneVX
