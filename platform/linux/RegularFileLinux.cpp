#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/BoundedRead.h"
#include "platform/RegularFile.h"

namespace kvx::platform {
namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    const int fd_;
};

// Opening with O_NONBLOCK never waits: a FIFO opens (for reading) or fails at
// once (for writing without a reader) instead of waiting for its peer, and so
// does a device that would block. Only then is the opened object looked at,
// so nothing can be swapped in between the look and the use.
int openWithoutWaiting(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// True when the descriptor is a regular file, which then reads and writes in the
// usual, waiting way.
bool isRegularAndBlocking(int fd, off_t& size) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = info.st_size;
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

}  // namespace

FileContent readRegularFile(const std::filesystem::path& path, size_t maxBytes) {
    const Descriptor fd(openWithoutWaiting(path, O_RDONLY));
    off_t size = 0;
    if (!fd || !isRegularAndBlocking(fd.get(), size)) return {};
    return readBounded(static_cast<unsigned long long>(size), maxBytes, [&](char* into, size_t room) -> long long {
        for (;;) {
            const ssize_t n = ::read(fd.get(), into, room);
            if (n >= 0 || errno != EINTR) return n;
        }
    });
}

bool writeRegularFile(const std::filesystem::path& path, std::string_view bytes) {
    // Not O_TRUNC: what is there is emptied only once it proved a regular file.
    const Descriptor fd(openWithoutWaiting(path, O_WRONLY | O_CREAT));
    off_t size = 0;
    if (!fd || !isRegularAndBlocking(fd.get(), size)) return false;
    if (::ftruncate(fd.get(), 0) != 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string_view textFileLineEnd() { return "\n"; }

}  // namespace kvx::platform
