#include "plugin/state/ReadWholeStream.h"

#include <algorithm>

namespace KorvaneVX {

std::vector<uint8_t> readWholeStream(Steinberg::IBStream* stream) {
    std::vector<uint8_t> bytes;
    if (stream == nullptr) return bytes;
    while (bytes.size() < static_cast<size_t>(kMaxStreamBytes)) {
        const size_t start = bytes.size();
        const auto want = std::min(kStreamReadBytes, static_cast<int32_t>(kMaxStreamBytes - start));
        bytes.resize(start + static_cast<size_t>(want));
        Steinberg::int32 read = 0;
        const Steinberg::tresult result = stream->read(bytes.data() + start, want, &read);
        const bool ok = result == Steinberg::kResultOk && read > 0;
        // A stream that claims more than it was asked for still gave only that much.
        bytes.resize(start + (ok ? static_cast<size_t>(std::min(read, want)) : 0));
        if (!ok) break;
    }
    return bytes;
}

}  // namespace KorvaneVX
