#include <windows.h>

#include <new>

#include "platform/ModuleThread.h"

namespace kvx::platform {
namespace {

struct ThreadStart {
    ModuleThreadEntry entry;
    void* argument;
    HMODULE module;
};

DWORD WINAPI threadMain(LPVOID raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.entry(start.argument);
    // Releasing and exiting in one call: the module may be unmapped at once.
    FreeLibraryAndExitThread(start.module, 0);
}

}  // namespace

bool startModuleThread(ModuleThreadEntry entry, void* argument) {
    if (!entry) return false;
    HMODULE module = nullptr;
    // Without the unchanged-refcount flag: this is the thread's own reference.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(entry), &module) ||
        !module)
        return false;
    auto* start = new (std::nothrow) ThreadStart{entry, argument, module};
    HANDLE thread = start ? CreateThread(nullptr, 0, &threadMain, start, 0, nullptr) : nullptr;
    if (!thread) {
        delete start;
        FreeLibrary(module);
        return false;
    }
    CloseHandle(thread);  // detached: nobody joins it
    return true;
}

}  // namespace kvx::platform
