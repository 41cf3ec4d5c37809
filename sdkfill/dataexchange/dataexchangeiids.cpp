// The data-exchange interface ids, for SDKs whose sources do not define them.

#include "pluginterfaces/vst/ivstdataexchange.h"

namespace Steinberg {
namespace Vst {

DEF_CLASS_IID (IDataExchangeHandler)
DEF_CLASS_IID (IDataExchangeReceiver)

} // namespace Vst
} // namespace Steinberg
