#pragma once
// File and folder names as UTF-8 text. Names that come from outside (the editor
// page) become paths only through these, so that text never means more than one
// entry inside the folder it is joined to.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kvx::platform {

// The path of UTF-8 text, UTF-16 on Windows; nullopt when the text is not valid
// UTF-8 (it could not come back as the same text).
std::optional<std::filesystem::path> pathFromUtf8(std::string_view utf8);

// A path's text as UTF-8, exactly; nullopt when it has none (bytes that are not
// UTF-8 on Linux, an unpaired surrogate on Windows), so that a name listed is
// always a name that finds the same entry again.
std::optional<std::string> utf8FromPath(const std::filesystem::path& path);

// True when the text names exactly one entry of a folder and nothing else: not
// empty, no separator, no NUL, not "." or "..". On Windows also none of the
// characters the file system refuses or reads as a drive or a stream (control
// characters and < > : " | ? *), no trailing dot or blank (Windows drops them, so
// the name would find another entry) and no device name (CON, NUL, COM1, ...,
// with or without an extension).
bool isPlainEntryName(std::string_view utf8);

}  // namespace kvx::platform
