// The module's exported entry points: counted initialisation and the class
// factory. Nothing of the plug-in runs at load time; on Windows, attaching the
// DLL only notes the module's handle and folder. The first module entry makes the
// SDK's shared update handler.

#include <atomic>
#include <string>

#include "base/source/updatehandler.h"
#include "platform/ModuleLocation.h"
#include "plugin/module/PluginFactoryBuilder.h"

#if defined(_WIN32)
#include <windows.h>
#define KVX_EXPORT extern "C" __declspec(dllexport)
#else
#define KVX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::atomic<int> gModuleCounter{0};
void* gModuleHandle = nullptr;
std::string gModuleFolder;

std::string folderOfThisModule() {
    return kvx::platform::folderOf(kvx::platform::moduleFilePath(reinterpret_cast<const void*>(&folderOfThisModule)));
}

bool initModule() {
    // The folder is kept for the parts of the plug-in that load files shipped
    // in the bundle. On Windows it is known from the moment the DLL is attached.
    if (gModuleFolder.empty()) gModuleFolder = folderOfThisModule();
    // The SDK's update handler is made lazily by the first controller, unguarded;
    // made here, before any controller exists, two controllers made at once on two
    // threads cannot race to make it.
    Steinberg::UpdateHandler::instance();
    return true;
}

bool deinitModule() { return true; }

}  // namespace

KVX_EXPORT bool InitDll() {
    if (++gModuleCounter != 1) return true;
    try {
        return initModule();
    } catch (...) {  // out of memory: nothing may throw out to the host
        --gModuleCounter;
        return false;
    }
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

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) {
        gModuleHandle = instance;
        gModuleFolder = folderOfThisModule();
    }
    return TRUE;
}
#else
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
