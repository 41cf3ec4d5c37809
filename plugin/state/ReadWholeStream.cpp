#include "plugin/state/ReadWholeStream.h"

#include <algorithm>

namespace KorvaneVX {

std::vector<uint8_t> readWholeStream(Steinberg::IBStream* stream) {
    std::vector<uint8_t> bytes;
    if (stream == nullptr) return bytes;
    for (int32_t n = 0; n < kMaxStreamReads; ++n) {
        const size_t start = bytes.size();
        bytes.resize(start + kStreamReadBytes);
        Steinberg::int32 read = 0;
        const Steinberg::tresult result = stream->read(bytes.data() + start, kStreamReadBytes, &read);
        const bool ok = result == Steinberg::kResultOk && read > 0;
        // A stream that claims more than it was asked for still gave only that much.
        bytes.resize(start + (ok ? static_cast<size_t>(std::min(read, kStreamReadBytes)) : 0));
        if (!ok || read < kStreamReadBytes) break;
    }
    return bytes;
}

}  // namespace KorvaneVX
