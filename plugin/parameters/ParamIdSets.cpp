/*
 * Answers id questions by searching kParamIdList or testing fixed ranges.
 */
#include "plugin/parameters/ParamIdSets.h"

#include <algorithm>

#include "plugin/parameters/ParamIds.h"

namespace KorvaneVX {

bool isKnownParamId(uint32_t id) {
    return std::find(kParamIdList.begin(), kParamIdList.end(), id) != kParamIdList.end();
}

bool isFeatureParamId(uint32_t id) {
    if (id >= 600 && id <= 607) return true;
    if (id == 1000 || id == 1001) return true;
    if (id >= 2000 && id <= 2004) return true;
    // The low four bits must be 0 or 1: 2033 passes, 2034 does not.
    return id >= 2016 && id <= 2063 && (id & 0xFu) <= 1u;
}

}  // namespace KorvaneVX
