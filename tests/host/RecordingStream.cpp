/*
 * Serves reads and writes from one byte vector with a single shared position, as a file would.
 * Each request is logged before it is checked, and the failure and limit settings are then
 * applied.
 */
#include "tests/host/RecordingStream.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;

namespace kvxtest {

tresult PLUGIN_API RecordingStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    // Taken before the push, so the first read is 0; refused reads use up an index too.
    const int index = static_cast<int>(reads.size());
    reads.push_back(numBytes);
    if (numBytesRead) *numBytesRead = 0;
    if (index == failingRead || numBytes < 0 || (numBytes > 0 && !buffer)) return kResultFalse;
    // With 10 bytes and pos 8, a request for 4 gives 2. Past the end the difference is negative
    // and is raised to 0 below, so the read succeeds with no bytes.
    int64 n = std::min<int64>(numBytes, static_cast<int64>(data.size()) - pos);
    if (readLimit >= 0) n = std::min<int64>(n, readLimit);
    n = std::max<int64>(n, 0);
    if (n > 0) std::memcpy(buffer, data.data() + pos, static_cast<std::size_t>(n));
    pos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultOk;
}

tresult PLUGIN_API RecordingStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    writes.push_back(numBytes);
    if (numBytesWritten) *numBytesWritten = 0;
    if (writesFail || numBytes < 0 || (numBytes > 0 && !buffer)) return kResultFalse;
    const int32 n = writeLimit >= 0 ? std::min(numBytes, writeLimit) : numBytes;
    const auto* bytesIn = static_cast<const uint8_t*>(buffer);
    // A write beyond the end fills the gap with zeros: 4 bytes, pos 6 and a write of 2 make 8
    // bytes.
    const auto end = static_cast<std::size_t>(pos) + static_cast<std::size_t>(n);
    if (data.size() < end) data.resize(end);
    std::copy(bytesIn, bytesIn + n, data.begin() + pos);
    pos += n;
    if (numBytesWritten) *numBytesWritten = n;
    return kResultOk;
}

tresult PLUGIN_API RecordingStream::seek(int64 offset, int32 mode, int64* result) {
    int64 base = 0;
    if (mode == kIBSeekCur)
        base = pos;
    else if (mode == kIBSeekEnd)
        base = static_cast<int64>(data.size());
    else if (mode != kIBSeekSet)
        return kInvalidArgument;
    // A position before the start is refused and pos stays put; one past the end is accepted.
    if (base + offset < 0) return kResultFalse;
    pos = base + offset;
    if (result) *result = pos;
    return kResultOk;
}

tresult PLUGIN_API RecordingStream::tell(int64* result) {
    if (!result) return kInvalidArgument;
    *result = pos;
    return kResultOk;
}

}  // namespace kvxtest
