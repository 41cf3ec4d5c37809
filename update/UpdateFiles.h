#pragma once
// "update-settings.txt" and "update-cache.txt": four LF-ended key lines each,
// written exactly and read tolerantly (a reader skips what it cannot use).

#include <string>
#include <string_view>

#include "update/UpdateTypes.h"

namespace KorvaneVX {

std::string formatUpdateSettings(const UpdateSettings& settings);

// Never fails: an unusable text gives the defaults.
UpdateSettings readUpdateSettings(std::string_view text);

// CR and LF in the body become spaces, so the body stays on its one line.
std::string formatUpdateCache(const UpdateCacheRecord& record);

// The cache text of the record, never longer than what readTextFile takes back
// (kMaxUpdateFileBytes), so that a cached answer is always found again: a body
// that would not fit is replaced by answerBody of its answer, which reads the same.
std::string formatReadableUpdateCache(UpdateCacheRecord record);

// True, with `out` filled, only for a cache with its header, a fetch time, and
// a cacheable status; `out` is untouched otherwise.
bool readUpdateCache(std::string_view text, UpdateCacheRecord& out);

// 2xx and 404: the answers worth keeping for a day.
bool isCacheableStatus(int32_t status);

}  // namespace KorvaneVX
