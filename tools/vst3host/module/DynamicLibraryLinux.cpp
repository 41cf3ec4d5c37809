/*
 * Loads shared objects through dlopen and derives a binary's path from its bundle's name. A
 * DynamicLibrary holds at most one handle: open closes the earlier one first, and the destructor
 * closes the last. Addresses obtained from symbol must not be used once the library is closed.
 */
#include "tools/vst3host/module/DynamicLibrary.h"

#include <dlfcn.h>

namespace kvxhost {

DynamicLibrary::~DynamicLibrary() { close(); }

bool DynamicLibrary::open(const std::string& path, std::string& error) {
    close();
    // RTLD_LOCAL: the plug-in's own copies of SDK symbols must not resolve against ours.
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror hands out its text once and may return null, so it is called a single time and
        // the path stands in.
        const char* reason = dlerror();
        error = std::string("cannot load the plug-in binary: ") + (reason ? reason : path.c_str());
        return false;
    }
    return true;
}

void DynamicLibrary::close() {
    if (handle) dlclose(handle);
    handle = nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    return handle ? dlsym(handle, name) : nullptr;
}

std::string bundleBinaryPath(const std::string& bundlePath) {
#if defined(__aarch64__)
    const char* arch = "aarch64-linux";
#elif defined(__i386__)
    const char* arch = "i386-linux";
#else
    const char* arch = "x86_64-linux";
#endif
    // "/a/X.vst3/" loses its slash and gives "/a/X.vst3/Contents/x86_64-linux/X.so" on x86-64.
    std::string bundle = bundlePath;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const std::size_t slash = bundle.rfind('/');
    std::string name = slash == std::string::npos ? bundle : bundle.substr(slash + 1);
    const std::string suffix = ".vst3";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.resize(name.size() - suffix.size());
    return bundle + "/Contents/" + arch + "/" + name + ".so";
}

}  // namespace kvxhost
