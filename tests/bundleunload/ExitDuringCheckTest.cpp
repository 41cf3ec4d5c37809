// A host that quits while the update worker is inside its TLS handshake: the
// worker goes on running through the host's exit handlers (a host may spend a
// while in its own), and must still find the TLS library whole when it wakes.
// Also when the host set the TLS library up itself before loading the module,
// so that the library's own exit handler frees it while the process still runs.
// (Windows ends every other thread before any exit code runs.)

#if !defined(_WIN32)

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/vst3host/module/FactoryClasses.h"
#include "tools/vst3host/module/Vst3Module.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

using namespace Steinberg;

namespace {

// What the child's exit handler needs; plain values, untouched by destructors.
int heldConnection = -1;
int threadsBeforeLoad = 0;
kvxhost::Vst3Module* volatile loadedAtQuit = nullptr;  // never freed: the host quits with it

int threadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// Registered before the module loads, so it runs after every exit handler that
// the module and the libraries it brings register, and after the TLS library's
// own when the host sets that up. It lets the stalled handshake fail now, which
// sends the worker through the TLS library's error and cleanup paths, and waits
// for the worker's end as a host busy with its own teardown would.
void answerThenWaitForTheWorker() {
    if (heldConnection >= 0) close(heldConnection);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (threadCount() > threadsBeforeLoad) {
        if (std::chrono::steady_clock::now() > deadline) _exit(3);  // the worker never ended
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A version service on the loopback that accepts and then says nothing.
int listenOnLoopback(uint16_t& port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        _exit(4);
    port = ntohs(address.sin_port);
    return s;
}

// Waits for the worker's connection and its first handshake bytes: from then
// on the TLS library is set up and the worker waits for the server's answer.
int acceptTheHandshake(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    if (poll(&waiting, 1, 10000) != 1) _exit(5);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) _exit(5);
    pollfd hello{connection, POLLIN, 0};
    char byte = 0;
    if (poll(&hello, 1, 10000) != 1 || recv(connection, &byte, 1, MSG_PEEK) != 1 || byte != 0x16) _exit(6);
    return connection;
}

// The child process: a host that starts the check, then quits. Only its exit
// code and how it ended reach the test.
[[noreturn]] void hostQuitsDuringTheHandshake(const std::filesystem::path& profile, bool unloadFirst,
                                              bool hostSetsUpTls) {
    uint16_t port = 0;
    const int listener = listenOnLoopback(port);
    setenv("KORVANEVX_UPDATE_SERVICE", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("HOME", profile.c_str(), 1);  // no cached answer there: the check asks
    std::thread([] {}).join();  // a sanitizer's helper thread, if it has one, starts with the first thread
    threadsBeforeLoad = threadCount();
    if (std::atexit(&answerThenWaitForTheWorker) != 0) _exit(7);
    // As a host with a TLS library of its own does at start: with the library's
    // defaults, which free its state in an exit handler of its own.
    if (hostSetsUpTls && OPENSSL_init_ssl(0, nullptr) != 1) _exit(9);

    std::string error;
    auto module = kvxhost::Vst3Module::load(KVX_BUNDLE_PATH, error);
    if (!module) _exit(8);
    const auto classes = kvxhost::readFactoryClasses(module->factory());
    Vst::IEditController* controller = nullptr;
    if (classes.size() != 2 || module->factory()->createInstance(classes[1].cid, Vst::IEditController::iid,
                                                                 reinterpret_cast<void**>(&controller)) != kResultOk)
        _exit(8);
    if (controller->initialize(nullptr) != kResultOk) _exit(8);
    heldConnection = acceptTheHandshake(listener);
    controller->terminate();
    controller->release();
    if (unloadFirst) {
        module.reset();  // what is left of the module is the worker's
    } else {
        loadedAtQuit = module.release();  // quits with the module loaded, as many hosts do
    }
#if defined(__SANITIZE_ADDRESS__)
    // Leaks are looked for now, once only: a checker that a worker still uses
    // at exit is left to the process's end on purpose, and once that worker has
    // unloaded the module nothing points to it any more.
    __lsan_do_leak_check();
#endif
    std::exit(0);
}

TEST(BundleUpdateWorker, HostQuitsWhileTheWorkerIsInsideItsHandshake) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // each child is a fresh process
    const auto profile = std::filesystem::temp_directory_path() / ("kvx-exit-" + std::to_string(getpid()));
    struct Case {
        bool unloadFirst;
        bool hostSetsUpTls;
        const char* what;
    };
    const Case cases[] = {
        {true, false, "module unloaded before the host quit"},
        {false, false, "module loaded as the host quit"},
        {true, true, "host set up the TLS library; module unloaded before it quit"},
        {false, true, "host set up the TLS library; module loaded as it quit"},
    };
    for (const Case& c : cases) {
        for (int run = 0; run < 3; ++run) {
            std::filesystem::remove_all(profile);
            EXPECT_EXIT(hostQuitsDuringTheHandshake(profile, c.unloadFirst, c.hostSetsUpTls),
                        testing::ExitedWithCode(0), "")
                << c.what;
        }
    }
    std::filesystem::remove_all(profile);
}

}  // namespace

#endif
