#pragma once
// A VST 3 module loaded through its exported functions only: the binary of a bundle, its
// module entry and its class factory.

#include "tools/vst3host/module/DynamicLibrary.h"

#include "pluginterfaces/base/ipluginbase.h"

#include <memory>
#include <string>

namespace kvxhost {

class Vst3Module {
public:
    // Loads the bundle's binary, runs ModuleEntry (or InitDll when only that is exported)
    // and takes the factory from GetPluginFactory. Null, with the reason in error, on any
    // failure; nothing stays loaded then.
    static std::unique_ptr<Vst3Module> load(const std::string& bundlePath, std::string& error);

    // Releases the factory, runs ModuleExit (or ExitDll) and unloads the binary. Every
    // object created from the factory must be gone by then.
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The reference taken at load; null after releaseFactory.
    Steinberg::IPluginFactory* factory() const { return heldFactory; }

    // Drops the reference taken at load, so that the module's last factory reference
    // can go away while the binary stays loaded.
    void releaseFactory();

    // Calls the exported GetPluginFactory once more; the caller owns the returned reference.
    Steinberg::IPluginFactory* callGetPluginFactory() const;

    const std::string& binaryPath() const { return path; }

    // "ModuleEntry" or "InitDll", whichever was called; empty when the binary exports neither.
    const std::string& entryName() const { return entry; }

    bool exportsSymbol(const char* name) const { return library.symbol(name) != nullptr; }

private:
    Vst3Module() = default;

    DynamicLibrary library;
    std::string path;
    std::string entry;
    bool (*exitFunction)() = nullptr;
    Steinberg::IPluginFactory* (*getFactory)() = nullptr;
    Steinberg::IPluginFactory* heldFactory = nullptr;
};

}  // namespace kvxhost
