#include <windows.h>

#include "platform/BoundedRead.h"
#include "platform/RegularFile.h"

namespace kvx::platform {
namespace {

// Closes the handle on every way out.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    const HANDLE handle_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file on a disk: not a pipe, a console or another device (names such as NUL or
// CON open one), which could hold a read or a write.
bool isDiskFile(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

}  // namespace

FileContent readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS; a busy pipe
    // fails at once rather than waiting.
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !isDiskFile(file.get())) return {};
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 0) return {};
    return readBounded(static_cast<unsigned long long>(size.QuadPart), maxBytes,
                       [&](char* into, size_t room) -> long long {
                           DWORD n = 0;
                           const DWORD ask = room > 0x10000000 ? 0x10000000 : static_cast<DWORD>(room);
                           return ReadFile(file.get(), into, ask, &n, nullptr) ? static_cast<long long>(n) : -1;
                       });
}

bool writeRegularFile(const std::filesystem::path& path, std::string_view bytes) {
    // OPEN_ALWAYS rather than CREATE_ALWAYS: what is there is emptied only once it
    // proved a disk file (and its attributes stay as they were).
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file || !isDiskFile(file.get())) return false;
    if (!SetEndOfFile(file.get())) return false;  // a file just opened stands at its start
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        DWORD n = 0;
        if (!WriteFile(file.get(), bytes.data() + done, left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left), &n,
                       nullptr) ||
            n == 0)
            return false;
        done += n;
    }
    return true;
}

std::string_view textFileLineEnd() { return "\r\n"; }

}  // namespace kvx::platform
