#pragma once
// The plug-in's own small files in the per-user folder, read and written so that
// nothing found under their names can hold the caller: only a regular file is
// read or written, never a FIFO, a device, a socket or a folder, and opening one
// never waits (a FIFO without a peer, a device that blocks). Each reader stops at
// its size limit, so a file of any length costs no more than that.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace kvx::platform {

enum class FileReadOutcome {
    read,         // the whole file, at most the limit
    tooLarge,     // the file holds more than the limit
    failed,       // reading broke off with an error
    unavailable,  // missing, not a regular file, or could not be opened
};

struct FileContent {
    FileReadOutcome outcome = FileReadOutcome::unavailable;
    // The whole file when read; its first maxBytes when tooLarge; what came
    // before the error when failed; nothing when unavailable.
    std::string bytes;
};

// Reads at most maxBytes + 1 bytes of the file: only what the name opens is
// looked at (a link is followed, and its target must be a regular file).
FileContent readRegularFile(const std::filesystem::path& path, size_t maxBytes);

// Creates the file, or empties a regular file of that name, and writes the
// bytes exactly; true when all of them were written. Whatever is not a regular
// file (a FIFO, a device, a folder, also behind a link) is refused before
// anything is changed or written, without waiting on it.
bool writeRegularFile(const std::filesystem::path& path, std::string_view bytes);

// The line end of this system's text files: "\n", or "\r\n" on Windows.
std::string_view textFileLineEnd();

}  // namespace kvx::platform
