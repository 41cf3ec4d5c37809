#pragma once
// When a cached answer still counts, and what the page is told: whether an
// update exists and whether its notice shows now.

#include <cstdint>
#include <string_view>

#include "update/UpdateTypes.h"

namespace KorvaneVX {

inline constexpr int64_t kCacheLifetimeSeconds = 86400;
// A clock set back a little must not throw the cache away.
inline constexpr int64_t kCacheFutureToleranceSeconds = 3600;
inline constexpr int64_t kRemindLaterSeconds = 86400;
// A reminder further ahead than this cannot have come from remind-later (a
// clock that jumped back, an edited file) and hides nothing.
inline constexpr int64_t kRemindHorizonSeconds = 90000;

bool isCacheFresh(int64_t fetched, int64_t now);

UpdateStatus buildUpdateStatus(const UpdateSettings& settings, bool checked, const UpdateResult& result,
                               std::string_view currentVersion, int64_t now);

}  // namespace KorvaneVX
