/*
 * Turns the controller's size and preset settings into one tagged byte container and back. Writing
 * gathers the chunks first and wraps them last; reading unwraps the container first and then
 * decodes each chunk on its own, so a size that fails to decode does not cost the preset record,
 * nor the other way round. Neither direction keeps state between calls.
 */
#include "plugin/controller/ControllerState.h"

#include <cmath>
#include <utility>

#include "plugin/parameters/ParamIds.h"
#include "plugin/parameters/ParamIdSets.h"
#include "plugin/state/StateContainer.h"
#include "plugin/state/UiSizeChunk.h"
#include "presets/PresetChunk.h"

namespace KorvaneVX {

inline constexpr uint32_t kControllerStateVersion = 1;

std::vector<uint8_t> buildControllerState(const UiSizeSettings& size, const LoadedPresetState& preset) {
    std::vector<StateChunk> chunks;
    chunks.push_back({kTagUiSize, kUiSizeChunkVersion, encodeUiSizeChunk(size)});
    if (isStorablePresetName(preset)) chunks.push_back({kTagPreset, kPresetChunkVersion, encodePresetChunk(preset)});
    return buildStateContainer(kTagControllerState, kControllerStateVersion, chunks);
}

RestoredControllerState readControllerState(const uint8_t* data, size_t size) {
    RestoredControllerState restored;
    uint32_t version = 0;
    std::vector<StateChunk> chunks;
    if (data == nullptr || !parseStateContainer(data, size, kTagControllerState, version, chunks)) return restored;

    if (const StateChunk* chunk = findChunk(chunks, kTagUiSize)) {
        UiSizeSettings decoded;
        if (decodeUiSizeChunk(chunk->bytes.data(), chunk->bytes.size(), decoded)) restored.uiSize = decoded;
    }
    const StateChunk* chunk = findChunk(chunks, kTagPreset);
    LoadedPresetState decoded;
    // The size found above is already in the result, so this early return gives up the preset
    // alone.
    if (chunk == nullptr || chunk->chunkVersion == 0 ||
        !decodePresetChunk(chunk->bytes.data(), chunk->bytes.size(), decoded)) {
        return restored;
    }
    restored.preset.name = std::move(decoded.name);
    restored.preset.values.reserve(decoded.values.size());
    for (const PresetValue& entry : decoded.values) {
        // The finite test has to come before the clamp: a NaN compares false with both limits and
        // would pass through it unchanged.
        if (entry.id == kBypass || !isKnownParamId(entry.id) || !std::isfinite(entry.value)) continue;
        const double v = entry.value;
        // 1.7 becomes 1.0, -0.2 becomes 0.0 and 0.4 stays.
        restored.preset.values.push_back({entry.id, v > 1.0 ? 1.0 : v < 0.0 ? 0.0 : v});
    }
    return restored;
}

}  // namespace KorvaneVX
