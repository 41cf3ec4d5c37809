// libFuzzer target over the controller-state reader and its two payload codecs.
// Besides the sanitizers' checks it traps when a refused input yields anything,
// when what was read lies outside what the controller may hold, or when it does
// not write back and read again to the same record.

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugin/controller/ControllerState.h"
#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamIdSets.h"
#include "plugin/state/FourCC.h"
#include "plugin/state/UiSizeChunk.h"
#include "presets/PresetChunk.h"

using namespace KorvaneVX;

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

bool sameRecord(const LoadedPresetState& a, const LoadedPresetState& b) {
    if (a.name != b.name || a.values.size() != b.values.size()) return false;
    for (size_t i = 0; i < a.values.size(); ++i) {
        // Bit for bit: the payload codec carries NaNs too.
        if (a.values[i].id != b.values[i].id ||
            std::bit_cast<uint64_t>(a.values[i].value) != std::bit_cast<uint64_t>(b.values[i].value)) {
            return false;
        }
    }
    return true;
}

void checkPayloadCodecs(const uint8_t* data, size_t size) {
    const UiSizeSettings sentinel{1, 1.75, 2001, 1001};
    UiSizeSettings size16 = sentinel;
    if (decodeUiSizeChunk(data, size, size16)) {
        require(sanitizeUiSize(size16) == size16);
        UiSizeSettings again = sentinel;
        const std::vector<uint8_t> bytes = encodeUiSizeChunk(size16);
        require(decodeUiSizeChunk(bytes.data(), bytes.size(), again) && again == size16);
    } else {
        require(size16 == sentinel);  // a refused payload leaves the size alone
    }

    LoadedPresetState preset{"stale", {{101, 0.5}}};
    if (decodePresetChunk(data, size, preset)) {
        require(!preset.name.empty() && preset.name.size() <= kMaxPresetNameBytes);
        require(preset.values.size() <= kMaxPresetChunkValues);
        const std::vector<uint8_t> bytes = encodePresetChunk(preset);
        LoadedPresetState again;
        require(bytes.size() <= size && decodePresetChunk(bytes.data(), bytes.size(), again));
        require(sameRecord(again, preset));
    } else {
        require(preset.name.empty() && preset.values.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    checkPayloadCodecs(data, size);

    const RestoredControllerState restored = readControllerState(data, size);
    const bool container = size >= 8 && data[0] == 'G' && data[1] == 'X' && data[2] == 'V' && data[3] == 'K';
    if (!container) {
        require(!restored.uiSize && restored.preset.name.empty() && restored.preset.values.empty());
        return 0;
    }
    if (restored.uiSize) require(sanitizeUiSize(*restored.uiSize) == *restored.uiSize);
    const LoadedPresetState& preset = restored.preset;
    require(preset.name.size() <= kMaxPresetNameBytes);
    if (preset.name.empty()) require(preset.values.empty());
    require(preset.values.size() <= kMaxPresetChunkValues);
    for (const PresetValue& v : preset.values) {
        require(v.id != kBypass && isKnownParamId(v.id));
        require(v.value >= 0.0 && v.value <= 1.0);
    }

    // What was restored is what the controller then saves, and it reads back as itself.
    const UiSizeSettings size16 = restored.uiSize.value_or(UiSizeSettings{});
    const std::vector<uint8_t> saved = buildControllerState(size16, preset);
    const RestoredControllerState again = readControllerState(saved.data(), saved.size());
    require(again.uiSize && *again.uiSize == size16);
    require(sameRecord(again.preset, preset));
    return 0;
}
