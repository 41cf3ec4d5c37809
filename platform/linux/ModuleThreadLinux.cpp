#include <dlfcn.h>
#include <link.h>
#include <pthread.h>

#include <new>

#include "platform/ModuleThread.h"

namespace kvx::platform {
namespace {

struct ThreadStart {
    ModuleThreadEntry entry;
    void* argument;
    void* module;  // our reference; null when the code lives in the main program
};

// The reference is dropped by the C library after the thread's function has
// returned, as the destructor of a thread-specific value: dlclose is called from
// the library's own thread exit code, so no instruction of this module runs after
// the module may have been unmapped. dlclose's int result is ignored by that
// caller, which the platform's calling convention allows.
pthread_key_t releaseKey;
bool releaseKeyReady = false;
pthread_once_t releaseKeyOnce = PTHREAD_ONCE_INIT;

void makeReleaseKey() {
    releaseKeyReady = pthread_key_create(&releaseKey, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void (*)()>(&dlclose))) == 0;
}

void* threadMain(void* raw) {
    const ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    // Should this fail the reference is kept: a module that stays loaded is safe.
    if (start.module) pthread_setspecific(releaseKey, start.module);
    start.entry(start.argument);
    return nullptr;
}

// A counted reference to the shared object holding `address`; null for the main
// program (which is never unloaded). False when no reference can be had.
bool referenceModuleOf(const void* address, void*& module) {
    module = nullptr;
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !map) return false;
    link_map* mainMap = nullptr;
    if (void* self = dlopen(nullptr, RTLD_NOW)) {
        dlinfo(self, RTLD_DI_LINKMAP, &mainMap);
        dlclose(self);
    }
    if (map == mainMap) return true;
    module = dlopen(map->l_name, RTLD_NOW | RTLD_NOLOAD);
    return module != nullptr;
}

}  // namespace

bool startModuleThread(ModuleThreadEntry entry, void* argument) {
    if (!entry) return false;
    pthread_once(&releaseKeyOnce, &makeReleaseKey);
    if (!releaseKeyReady) return false;
    void* module = nullptr;
    if (!referenceModuleOf(reinterpret_cast<const void*>(entry), module)) return false;
    auto* start = new (std::nothrow) ThreadStart{entry, argument, module};
    pthread_attr_t attributes;
    bool started = false;
    if (start && pthread_attr_init(&attributes) == 0) {
        pthread_t thread;
        started = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attributes, &threadMain, start) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!started) {
        delete start;
        if (module) dlclose(module);
    }
    return started;
}

}  // namespace kvx::platform
