#pragma once
// The read loop that both systems' readRegularFile share: at most maxBytes + 1
// bytes, into a buffer sized by the file's size when it was opened, as the file
// may grow or shrink while it is read.

#include <cstddef>

#include "platform/RegularFile.h"

namespace kvx::platform {

// readSome(into, room) answers how many bytes it read, 0 at the end of the file,
// or a negative number when reading failed.
template <typename ReadSome>
FileContent readBounded(unsigned long long sizeWhenOpened, size_t maxBytes, ReadSome readSome) {
    FileContent content;
    // One byte past the limit tells a file that is too large.
    const size_t want = maxBytes + 1;
    content.bytes.resize(sizeWhenOpened < want ? static_cast<size_t>(sizeWhenOpened) + 1 : want);
    size_t got = 0;
    for (;;) {
        if (got == content.bytes.size()) {
            if (got >= want) break;
            content.bytes.resize(got + 4096 < want ? got + 4096 : want);
        }
        const long long n = readSome(content.bytes.data() + got, content.bytes.size() - got);
        if (n < 0) {
            content.bytes.resize(got);
            content.outcome = FileReadOutcome::failed;
            return content;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    content.bytes.resize(got > maxBytes ? maxBytes : got);
    content.outcome = got > maxBytes ? FileReadOutcome::tooLarge : FileReadOutcome::read;
    return content;
}

}  // namespace kvx::platform
