#pragma once
// The controller's own state in the host: a KVXG container (version 1) with the
// editor size (UISZ, always) and the loaded-preset record (PRST, only with a name
// of 1 to 1024 bytes). Plain bytes in and out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "plugin/userdata/UiSizeSettings.h"
#include "presets/LoadedPresetState.h"

namespace KorvaneVX {

std::vector<uint8_t> buildControllerState(const UiSizeSettings& size, const LoadedPresetState& preset);

struct RestoredControllerState {
    // Absent when the bytes hold no UISZ chunk that decodes: the size stays as it is.
    std::optional<UiSizeSettings> uiSize;
    // Empty unless a PRST chunk of a non-zero version decodes; of its values only
    // the writable ids but Bypass with finite values stay, clamped to 0..1.
    LoadedPresetState preset;
};

// Container and UISZ versions are not judged; the first chunk of each id counts.
RestoredControllerState readControllerState(const uint8_t* data, size_t size);

}  // namespace KorvaneVX
