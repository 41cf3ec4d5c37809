// Writes the fuzzer's seed corpus: small valid containers and payloads, into the
// folder given as the only argument.

#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "plugin/state/ByteAppend.h"
#include "plugin/state/PairChunk.h"
#include "plugin/state/StateContainer.h"

using namespace KorvaneVX;

namespace {

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the test so the file is closed even after a short write, and a failure
    // to flush buffered bytes counts as a failed write.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count exits with 2, which keeps it apart from the 1 given for a failed
    // write.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    const uint32_t ids[] = {100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112,
                            300, 301, 302, 303, 304, 305, 306, 307, 308, 400, 401, 402, 403,
                            404, 500, 501, 502, 503, 504, 505, 506, 507, 508, 1,   600, 601,
                            602, 603, 604, 605, 606, 607, 1000, 1001, 2000, 2001, 2002, 2003,
                            2004, 2016, 2017, 2032, 2033, 2048, 2049};
    std::vector<StatePair> pairs;
    // The pair stores the bits of a 32-bit float, so 0.5f goes in as 0x3F000000, not as a rounded
    // integer.
    for (uint32_t id : ids) pairs.push_back({id, std::bit_cast<uint32_t>(0.5f)});

    std::vector<uint8_t> uiSize;
    appendU32(uiSize, 1);
    appendU32(uiSize, 150);
    appendU32(uiSize, 1180);
    appendU32(uiSize, 660);
    std::vector<uint8_t> preset;
    appendString(preset, "Drums/Tight Snare");
    // The count must match the id and value records appended after it, here 101 with 0.25 and 2017
    // with 1.0.
    appendU32(preset, 2);
    appendU32(preset, 101);
    appendDouble(preset, 0.25);
    appendU32(preset, 2017);
    appendDouble(preset, 1.0);

    std::vector<uint8_t> payloadWithTrailer;
    // Three bytes cannot form another eight-byte pair, so they reach the reader as trailing data
    // behind the two whole pairs.
    appendPairPayload(payloadWithTrailer, {{7, 8}, {9, 10}}, {1, 2, 3});

    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"processor-state", buildStateContainer(kTagProcessorState, 1, {buildPairChunk(kTagParams, 1, pairs)})},
        {"controller-state", buildStateContainer(kTagControllerState, 1,
                                                 {{kTagUiSize, 1, uiSize}, {kTagPreset, 1, preset}})},
        {"empty-container", buildStateContainer(kTagProcessorState, 1, {})},
        {"pair-payload", payloadWithTrailer},
        {"parm-payload", buildPairChunk(kTagParams, 1, pairs).bytes},
    };
    for (const auto& [name, bytes] : seeds) {
        // The first failure ends the run and leaves the files already written; fopen does not
        // create a missing folder.
        if (!writeFile(dir + "/" + name, bytes)) {
            std::fprintf(stderr, "cannot write %s/%s\n", dir.c_str(), name);
            return 1;
        }
    }
    // This list is not wrapped by buildStateContainer, so it feeds the chunk-list reader directly.
    std::vector<uint8_t> list;
    appendChunkList(list, {{kTagUiSize, 1, uiSize}});
    return writeFile(dir + "/chunk-list", list) ? 0 : 1;
}
