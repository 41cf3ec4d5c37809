// The module's exported entry points: counted initialisation and the class
// factory. Nothing of the plug-in runs at load time.

#include <atomic>
#include <string>

#include "platform/ModuleLocation.h"
#include "plugin/module/PluginFactoryBuilder.h"

#if defined(_WIN32)
#define KVX_EXPORT extern "C" __declspec(dllexport)
#else
#define KVX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::atomic<int> gModuleCounter{0};
void* gModuleHandle = nullptr;
std::string gModuleFolder;

bool initModule() {
    // The folder is kept for the parts of the plug-in that load files shipped
    // in the bundle.
    gModuleFolder = kvx::platform::folderOf(kvx::platform::moduleFilePath(reinterpret_cast<const void*>(&initModule)));
    return true;
}

bool deinitModule() { return true; }

}  // namespace

KVX_EXPORT bool InitDll() {
    if (++gModuleCounter == 1) return initModule();
    return true;
}

KVX_EXPORT bool ExitDll() {
    int count = gModuleCounter.load();
    // An unbalanced call is refused rather than driving the counter negative.
    while (count > 0 && !gModuleCounter.compare_exchange_weak(count, count - 1)) {
    }
    if (count <= 0) return false;
    if (count == 1) return deinitModule();
    return true;
}

#if !defined(_WIN32)
KVX_EXPORT bool ModuleEntry(void* sharedLibraryHandle) {
    if (gModuleCounter.load() == 0) gModuleHandle = sharedLibraryHandle;
    return InitDll();
}

KVX_EXPORT bool ModuleExit() {
    const bool ok = ExitDll();
    if (gModuleCounter.load() == 0) gModuleHandle = nullptr;
    return ok;
}
#endif

KVX_EXPORT Steinberg::IPluginFactory* GetPluginFactory() { return KorvaneVX::acquirePluginFactory(); }
