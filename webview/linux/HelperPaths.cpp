/*
 * Builds the helper's path and the content folder from the module's path alone, without looking at
 * the disk.
 */
#include "webview/linux/HelperPaths.h"

#include "platform/ModuleLocation.h"
#include "webview/HelperProtocol.h"

namespace webhost {

namespace {

// "m.so" and "/a/" both fail. Testing for a slash first keeps back() away from an empty string.
bool isModulePath(const std::string& path) { return path.find('/') != std::string::npos && path.back() != '/'; }

}  // namespace

std::string helperPathBeside(const std::string& modulePath) {
    if (!isModulePath(modulePath)) return {};
    return kvx::platform::folderOf(modulePath) + "/" + helperprotocol::kHelperName;
}

std::string contentRootBeside(const std::string& modulePath) {
    if (!isModulePath(modulePath)) return {};
    return kvx::platform::folderOf(kvx::platform::folderOf(modulePath)) + "/Resources/";
}

}  // namespace webhost
