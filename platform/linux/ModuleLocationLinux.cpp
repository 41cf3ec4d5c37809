#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "platform/ModuleLocation.h"

namespace kvx::platform {

std::string moduleFilePath(const void* addressInModule) {
    Dl_info info{};
    if (!addressInModule || dladdr(addressInModule, &info) == 0 || !info.dli_fname || !*info.dli_fname) return {};
    // The loader reports the name it was given, which may be relative (a host that
    // loads by a relative path, or the main program); make it absolute.
    if (info.dli_fname[0] != '/') {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) return resolved;
    }
    return info.dli_fname;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace kvx::platform
