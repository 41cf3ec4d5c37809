#pragma once
// The version service's reply read into an UpdateResult: the version must parse,
// the download link must pass the acceptance rule, and the release notes are
// cleaned and shortened before any page shows them.

#include <cstdint>
#include <string>
#include <string_view>

#include "update/UpdateTypes.h"

namespace KorvaneVX {

inline constexpr size_t kMaxDownloadUrlBytes = 2048;
inline constexpr size_t kMaxNotesBytes = 500;

// Invalid for a status outside 2xx; otherwise parseUpdateResponse(body).
UpdateResult resultFromResponse(int32_t status, std::string_view body);

// The shortest reply body that reads back (parseUpdateResponse) as the same
// result: an object of its three texts, or the empty text for an invalid result.
std::string answerBody(const UpdateResult& result);

// One complete JSON object (no comments, nothing after it) with a string
// "version" in the version grammar; "url" and "notes" are optional.
UpdateResult parseUpdateResponse(std::string_view body);

// An http or https link (scheme in any case) of at most 2048 bytes, with no
// space or control byte.
bool isValidDownloadUrl(std::string_view text);

// Runs of control bytes and spaces become one space (none at either end), and
// the text is cut to at most 500 bytes without splitting a UTF-8 sequence.
std::string sanitizeNotes(std::string_view text);

}  // namespace KorvaneVX
