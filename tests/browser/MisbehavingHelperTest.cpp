// The Linux browser against a helper that sends what the real one never would: a
// stand-in helper, a shell script of the test's own, writes it to the channel. What one
// line may cost the host is bounded, a helper that sends garbage is stopped, and
// nothing thrown reaches the host's run loop.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/source/fobject.h"
#include "tests/browser/PollingRunLoop.h"
#include "tests/support/AllocCounter.h"
#include "webview/linux/HelperBrowser.h"

namespace {

using namespace std::chrono_literals;
using Steinberg::IPtr;
using webhost::HelperBrowser;
using webhost::Json;
namespace Linux = Steinberg::Linux;

constexpr auto kPatience = 30s;

// A host loop that the test drives by hand: it only keeps what is registered.
class HandRunLoop : public Steinberg::FObject, public Linux::IRunLoop {
public:
    Steinberg::tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* h, Linux::FileDescriptor f) override {
        handler = h;
        fd = f;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* h) override {
        if (h == handler.get()) handler = nullptr;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Linux::ITimerHandler*, Linux::TimerInterval) override {
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler*) override { return Steinberg::kResultTrue; }

    DEFINE_INTERFACES
        DEF_INTERFACE(Linux::IRunLoop)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

    IPtr<Linux::IEventHandler> handler;
    int fd = -1;
};

long maxResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class MisbehavingHelper : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::filesystem::temp_directory_path() / ("kvx-misbehaving-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        loop = Steinberg::owned(new kvxtest::PollingRunLoop);
    }
    void TearDown() override {
        browser.reset();
        std::filesystem::remove_all(root);
    }

    // A browser whose helper runs script (sh, the channel on descriptor 3) and then
    // waits to be stopped. Its page gets "ping" once ready.
    std::unique_ptr<HelperBrowser> start(const std::string& script, IPtr<Linux::IRunLoop> runLoop) {
        const std::filesystem::path path = root / "helper";
        std::filesystem::remove(path);
        // The channel comes non-blocking, as the real helper takes it; the stand-in's
        // tools want to wait on it instead.
        std::ofstream(path) << "#!/bin/sh\npython3 -c 'import os; os.set_blocking(3, True)'\n"
                            << script << "\nexec sleep 60\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        HelperBrowser::Options options;
        options.helperPath = path.string();
        options.contentRoot = root.string() + "/";
        options.parentWindow = 1;  // never looked at by the stand-in
        createdCalls = 0;
        pings = 0;
        auto made = std::make_unique<HelperBrowser>(options, runLoop, [this](webhost::Webview* webview) {
            ++createdCalls;
            webview->BindFunction("ping", [this](webhost::Webview*, int32_t, const std::string&, const Json&) {
                ++pings;
                return Json(true);
            });
        });
        EXPECT_TRUE(made->CreateBrowser());
        return made;
    }

    std::filesystem::path root;
    IPtr<kvxtest::PollingRunLoop> loop;
    std::unique_ptr<HelperBrowser> browser;
    int createdCalls = 0;
    int pings = 0;
};

constexpr const char* kReady = R"(printf '{"ev":"ready","window":0}\n' >&3; )";

TEST_F(MisbehavingHelper, AHelperThatSendsGarbageIsStoppedAtLittleCost) {
    struct Case {
        const char* what;
        std::string script;
        int created;
    };
    const Case cases[] = {
        {"a 32 MiB line of [", R"(head -c 33554432 /dev/zero | tr '\0' '[' >&3; echo >&3)", 0},
        {"a 32 MiB line without an end", R"(head -c 33554432 /dev/zero | tr '\0' ' ' >&3)", 0},
        {"a short line nesting 600 deep", std::string(kReady) + R"(head -c 600 /dev/zero | tr '\0' '[' >&3; echo >&3)", 1},
        {"an event nesting 9 deep", R"(printf '{"ev":"ready","a":[[[[[[[[1]]]]]]]]}\n' >&3)", 0},
        {"no JSON", std::string(kReady) + R"(printf 'not json\n' >&3)", 1},
        {"no object", R"(printf '[{"ev":"ready","window":0}]\n' >&3)", 0},
        {"a string", R"(printf '"ready"\n' >&3)", 0},
        {"an empty line", R"(printf '\n' >&3)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long residentBefore = maxResidentKiB();
        browser = start(c.script, loop);
        const int pid = browser->HelperPid();
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(loop->runUntil([&] { return !browser->IsOpen(); }, kPatience));
        EXPECT_EQ(loop->eventHandlerCount(), 0);
        EXPECT_EQ(createdCalls, c.created);
        // A line is given up at its limit: nothing near its 32 MiB, let alone the
        // gigabytes that parsing it would take.
        EXPECT_LT(maxResidentKiB() - residentBefore, 128 * 1024);
        browser.reset();
    }
}

TEST_F(MisbehavingHelper, LongLinesWithinTheLimitStillReachThePage) {
    // A message of 900 kB (no call), then a call.
    browser = start(std::string(kReady) + R"(printf '{"ev":"message","text":"' >&3
head -c 900000 /dev/zero | tr '\0' 'a' >&3
printf '"}\n{"ev":"message","text":"{\\"id\\":1,\\"method\\":\\"ping\\",\\"params\\":[]}"}\n' >&3)",
                    loop);
    EXPECT_TRUE(loop->runUntil([&] { return pings == 1; }, kPatience));
    loop->runFor(100ms);
    EXPECT_TRUE(browser->IsOpen());
    EXPECT_EQ(createdCalls, 1);
}

// The host's loop calls onFDIsSet: when memory runs out in there, the helper is
// stopped and nothing is thrown at the host.
TEST_F(MisbehavingHelper, RunningOutOfMemoryOverWhatTheHelperSentThrowsNothingAtTheHost) {
    const auto hand = Steinberg::owned(new HandRunLoop);
    browser = start(kReady, hand);
    ASSERT_TRUE(hand->handler);
    pollfd readable{hand->fd, POLLIN, 0};
    ASSERT_EQ(poll(&readable, 1, 30000), 1);
    const IPtr<Linux::IEventHandler> handler = hand->handler;
    bool threw = false;
    {
        kvxtest::AllocFailure noMemory;
        try {
            handler->onFDIsSet(hand->fd);
        } catch (...) {
            threw = true;
        }
    }
    EXPECT_FALSE(threw);
    EXPECT_FALSE(browser->IsOpen());
    EXPECT_FALSE(hand->handler);
    EXPECT_EQ(createdCalls, 0);
}

}  // namespace
