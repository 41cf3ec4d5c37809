#pragma once
// A shared library loaded into the process: the only code of the host that talks to the
// operating system's loader. One implementation file per platform.

#include <string>

namespace kvxhost {

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // False, with the loader's reason in error, when the file cannot be loaded.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return handle != nullptr; }

    // Null when the library does not export name.
    void* symbol(const char* name) const;

    // What the platform's module entry expects as the library handle.
    void* nativeHandle() const { return handle; }

private:
    void* handle = nullptr;
};

// The binary inside a VST 3 bundle for this platform and architecture, e.g.
// "X.vst3/Contents/x86_64-linux/X.so" for the bundle "X.vst3".
std::string bundleBinaryPath(const std::string& bundlePath);

}  // namespace kvxhost
