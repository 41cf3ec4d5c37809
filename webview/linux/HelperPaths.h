#pragma once
// Where the Linux browser finds its files in the bundle, from the module's path
// (.../Contents/x86_64-linux/KorvaneVX.so).

#include <string>

namespace webhost {

// The helper executable in the module's own folder; "" without a module path.
std::string helperPathBeside(const std::string& modulePath);

// The folder "Resources" beside the module's folder, with a trailing "/"; "" without
// a module path.
std::string contentRootBeside(const std::string& modulePath);

}  // namespace webhost
