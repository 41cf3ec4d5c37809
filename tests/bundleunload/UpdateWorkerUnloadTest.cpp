// The update worker keeps the module loaded: a host that unloads the module
// right after the check started must not pull the code from under it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/vst3host/module/FactoryClasses.h"
#include "tools/vst3host/module/Vst3Module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

using namespace Steinberg;

namespace {

#if defined(_WIN32)
constexpr const char* kProfileVariable = "USERPROFILE";
#else
constexpr const char* kProfileVariable = "HOME";
#endif

// Sets an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value.c_str());
    }
    ~ScopedVariable() { set(old_ ? old_->c_str() : nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const char* value) {
#if defined(_WIN32)
        _putenv_s(name_, value ? value : "");
#else
        if (value) setenv(name_, value, 1); else unsetenv(name_);
#endif
    }
    const char* name_;
    std::optional<std::string> old_;
};

// The local server's port that accepts connections and never answers.
int silentPort() {
    const char* folder = std::getenv("KVX_TEST_SERVER_DIR");
    if (!folder) return 0;
    std::string path = folder;
#if defined(_WIN32)
    path = "Z:" + path;  // the build machine's files under Wine
#endif
    std::ifstream ports(path + "/ports.txt");
    std::string line;
    while (std::getline(ports, line)) {
        if (line.rfind("hold=", 0) == 0) return std::atoi(line.c_str() + 5);
    }
    return 0;
}

bool moduleLoaded(const std::string& path) {
#if defined(_WIN32)
    return GetModuleHandleA(path.c_str()) != nullptr;
#else
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
#endif
}

bool waitUntilUnloaded(const std::string& path, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (moduleLoaded(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

TEST(BundleUpdateWorker, KeepsTheModuleLoadedUntilItEnds) {
    const int port = silentPort();
    ASSERT_GT(port, 0) << "the local version server is not running (KVX_TEST_SERVER_DIR)";
    const auto profile = std::filesystem::temp_directory_path() / ("kvx-unload-" + std::to_string(port));
    std::filesystem::remove_all(profile);  // no cached answer: the check asks
    std::string binary;
    {
        // The module's path; the test needs a load of its own afterwards, whose
        // checker it configures itself.
        std::string error;
        auto module = kvxhost::Vst3Module::load(KVX_BUNDLE_PATH, error);
        ASSERT_TRUE(module) << error;
        binary = module->binaryPath();
    }
    ASSERT_TRUE(waitUntilUnloaded(binary, std::chrono::seconds(15)));
    {
        // Both are read while the first controller initialises.
        ScopedVariable service("KORVANEVX_UPDATE_SERVICE", "127.0.0.1:" + std::to_string(port));
        ScopedVariable home(kProfileVariable, profile.string());
        std::string error;
        auto module = kvxhost::Vst3Module::load(KVX_BUNDLE_PATH, error);
        ASSERT_TRUE(module) << error;
        const auto classes = kvxhost::readFactoryClasses(module->factory());
        ASSERT_EQ(classes.size(), 2u);
        Vst::IEditController* controller = nullptr;
        ASSERT_EQ(module->factory()->createInstance(classes[1].cid, Vst::IEditController::iid,
                                                    reinterpret_cast<void**>(&controller)),
                  kResultOk);
        ASSERT_EQ(controller->initialize(nullptr), kResultOk);
        controller->terminate();
        controller->release();
    }  // the module's exit function ran and the host's reference is gone
    EXPECT_TRUE(moduleLoaded(binary)) << "the worker holds no reference of its own";
#if !defined(_WIN32)
    // The server never answers, so the worker gives up after its connect limit
    // and drops its reference: then the module goes.
    EXPECT_TRUE(waitUntilUnloaded(binary, std::chrono::seconds(30))) << "the worker never released the module";
#endif
    // (Under Wine a TLS handshake that gets no answer never times out, so there
    // the worker is still waiting when the process ends, which must not crash it.)
    std::filesystem::remove_all(profile);
}

}  // namespace
