/*
 * Sizes each queue block to hold exactly one meter block and always reports success, whatever the
 * processing setup says.
 */
#include "plugin/meters/MeterQueueConfig.h"

#include "plugin/meters/MeterBlock.h"

namespace KorvaneVX {

bool meterQueueConfig(Steinberg::Vst::DataExchangeHandler::Config& config,
                      const Steinberg::Vst::ProcessSetup& /*setup*/) {
    config.blockSize = kMeterBlockBytes;
    config.numBlocks = kMeterQueueBlocks;
    config.alignment = kMeterQueueAlignment;
    return true;
}

}  // namespace KorvaneVX
