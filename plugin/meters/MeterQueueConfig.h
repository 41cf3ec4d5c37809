#pragma once
// The data-exchange queue that carries meter blocks: 8 blocks of 704 bytes,
// aligned to 32 bytes, user context 0.

#include "public.sdk/source/vst/utility/dataexchange.h"

namespace KorvaneVX {

inline constexpr Steinberg::uint32 kMeterQueueBlocks = 8;
inline constexpr Steinberg::uint32 kMeterQueueAlignment = 32;

// The queue's configuration callback: sets the three values, ignores the setup.
bool meterQueueConfig(Steinberg::Vst::DataExchangeHandler::Config& config,
                      const Steinberg::Vst::ProcessSetup& setup);

}  // namespace KorvaneVX
