#pragma once
// The preset that was last loaded or saved through the editor: its name as the page
// gave it (empty: none) and the values the parameters had right after.

#include <string>
#include <vector>

#include "plugin/parameters/PresetValue.h"

namespace KorvaneVX {

struct LoadedPresetState {
    std::string name;
    std::vector<PresetValue> values;
};

inline constexpr size_t kMaxPresetNameBytes = 1024;
inline constexpr size_t kMaxPresetChunkValues = 4096;

// Only a name of 1 to 1024 bytes goes into the controller's state.
inline bool isStorablePresetName(const LoadedPresetState& state) {
    return !state.name.empty() && state.name.size() <= kMaxPresetNameBytes;
}

}  // namespace KorvaneVX
