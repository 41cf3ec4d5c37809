/*
 * Brings a module up in a fixed order: open the binary, find GetPluginFactory, run the entry
 * function, take the factory. The destructor undoes this in reverse. exitFunction is set only
 * after an entry function has returned true, so load can drop a half-built module at any step
 * without running an exit that has no matching entry.
 */
#include "tools/vst3host/module/Vst3Module.h"

namespace kvxhost {
namespace {

using GetFactoryFunction = Steinberg::IPluginFactory* (*)();
using LinuxEntryFunction = bool (*)(void*);
using EntryFunction = bool (*)();
using ExitFunction = bool (*)();

// The cast is unchecked: Function must match the real signature of the export. A missing export
// comes back as null.
template <typename Function>
Function exported(const DynamicLibrary& library, const char* name) {
    return reinterpret_cast<Function>(library.symbol(name));
}

}  // namespace

std::unique_ptr<Vst3Module> Vst3Module::load(const std::string& bundlePath, std::string& error) {
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<Vst3Module> module(new Vst3Module);
    module->path = bundleBinaryPath(bundlePath);
    if (!module->library.open(module->path, error)) return nullptr;

    module->getFactory = exported<GetFactoryFunction>(module->library, "GetPluginFactory");
    if (!module->getFactory) {
        error = module->path + " does not export GetPluginFactory";
        return nullptr;
    }

    // Linux hosts call ModuleEntry with the library handle; InitDll is the older form.
    if (auto linuxEntry = exported<LinuxEntryFunction>(module->library, "ModuleEntry")) {
        module->entry = "ModuleEntry";
        if (!linuxEntry(module->library.nativeHandle())) {
            error = module->path + ": ModuleEntry returned false";
            return nullptr;
        }
        module->exitFunction = exported<ExitFunction>(module->library, "ModuleExit");
    } else if (auto initDll = exported<EntryFunction>(module->library, "InitDll")) {
        module->entry = "InitDll";
        if (!initDll()) {
            error = module->path + ": InitDll returned false";
            return nullptr;
        }
        module->exitFunction = exported<ExitFunction>(module->library, "ExitDll");
    }

    module->heldFactory = module->getFactory();
    if (!module->heldFactory) {
        error = module->path + ": GetPluginFactory returned null";
        return nullptr;  // the destructor still runs the module exit
    }
    return module;
}

Vst3Module::~Vst3Module() {
    // The factory's code lives in the binary, so it must be released before the module exit runs
    // and the library is unloaded.
    releaseFactory();
    if (exitFunction) exitFunction();
    library.close();
}

void Vst3Module::releaseFactory() {
    if (heldFactory) heldFactory->release();
    // Nulling the pointer keeps the destructor from releasing the same reference again after an
    // explicit call.
    heldFactory = nullptr;
}

// Uses the stored export rather than heldFactory, so it can be called after releaseFactory too.
Steinberg::IPluginFactory* Vst3Module::callGetPluginFactory() const {
    return getFactory ? getFactory() : nullptr;
}

}  // namespace kvxhost
