#pragma once
// A parameter setting as the command line gives it: "ID_OR_TITLE=NORMALIZED".

#include "tools/vst3host/OfflineRenderer.h"
#include "tools/vst3host/module/PluginDescription.h"

#include <string>
#include <vector>

namespace kvxhost {

// Empty on success, else what is wrong with the text: no such parameter, a
// read-only (output) parameter, or a value that is not a finite number in 0..1.
std::string resolveSetting(const std::string& text, const std::vector<ParameterDescription>& parameters,
                           ParameterSetting& setting);

}  // namespace kvxhost
