#include "plugin/state/ProcessorState.h"

#include "plugin/state/FourCC.h"
#include "plugin/state/StateContainer.h"

namespace KorvaneVX {

std::vector<uint8_t> buildProcessorState(const std::vector<StatePair>& pairs) {
    return buildStateContainer(kTagProcessorState, 1, {buildPairChunk(kTagParams, 1, pairs)});
}

bool readProcessorState(const uint8_t* data, size_t size, std::vector<StatePair>& pairs) {
    pairs.clear();
    uint32_t version = 0;
    std::vector<StateChunk> chunks;
    if (!parseStateContainer(data, size, kTagProcessorState, version, chunks)) return false;
    if (const StateChunk* params = findChunk(chunks, kTagParams)) {
        // A cut-off payload still restores the pairs before the cut, so its result is not a refusal.
        parsePairChunk(*params, pairs);
    }
    return true;
}

}  // namespace KorvaneVX
