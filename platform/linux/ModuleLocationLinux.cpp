#include <dlfcn.h>

#include "platform/ModuleLocation.h"

namespace kvx::platform {

std::string moduleFilePath(const void* addressInModule) {
    Dl_info info{};
    if (addressInModule && dladdr(addressInModule, &info) != 0 && info.dli_fname) return info.dli_fname;
    return {};
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace kvx::platform
