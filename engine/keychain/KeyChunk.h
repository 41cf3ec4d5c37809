#pragma once
// A stretch of the key through the filters, as the block stages of the paths
// hand it on: the filtered key and its tap per channel, the releases under way
// walked beside the filters' waves, and the reject band-pass over the taps
// when it ran there. A chunk lives on the stack of the path that runs it; the
// fast path's longer stretch, too large for the stack, in the engine.

#include <cstdint>

#include "engine/keychain/ReleaseAhead.h"

template <int32_t L>
struct KeyBlock {
    static constexpr int32_t kLength = L;

    double key0[kLength], key1[kLength], tap0[kLength], tap1[kLength];
    // The releases' dB after each sample, for the channels marked releasing.
    double aheadDb[2][kLength];
    ReleaseAhead release;
    bool releasing[2] = {false, false};
    // The reject band-pass over the taps, when bandDone.
    double band[2][kLength];
    bool bandDone = false;
};

using KeyChunk = KeyBlock<128>;
// The filters' waves fill and drain once per stretch, not once per chunk.
using KeyStretch = KeyBlock<512>;
