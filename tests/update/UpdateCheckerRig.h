/*
 * Runs an update checker on replaced services, so a test controls its time, its request and its
 * threads. Configuring the checker may start a worker thread, which calls the given request
 * function and stores the outcome; a test joins the workers before it reads results or files. The
 * clock and the counters are atomic and the rest of the shared state has mutexes, because several
 * threads may use one rig at once.
 */
#pragma once
// An update checker of its own for a test, as if in a fresh process: its clock
// is the test's, its worker is a thread the rig joins, and its request is the
// given function (counted).

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/update/UpdateTestSupport.h"
#include "update/UpdateChecker.h"

namespace KorvaneVX::test {

inline constexpr int64_t kRigNow = 1'800'000'000;

class CheckerRig {
public:
    using Request = std::function<kvx::platform::HttpResponse(const std::string& pathAndQuery)>;

    explicit CheckerRig(Request request, bool threadsStart = true) : folder_("checker") {
        UpdateChecker::Services services;
        services.now = [this] { return now.load(); };
        // The lock covers only the stored path, so a slow request does not block lastPath().
        services.get = [this, request = std::move(request)](const std::string& path) {
            ++requests;
            {
                std::lock_guard lock(pathsMutex_);
                lastPath_ = path;
            }
            return request(path);
        };
        // The attempt is counted even when the thread is refused, which lets tests see that no
        // second attempt is made.
        services.startWorker = [this, threadsStart](UpdateChecker& checker) {
            ++workerStarts;
            if (!threadsStart) return false;
            std::lock_guard lock(workersMutex_);
            workers_.emplace_back([&checker] { checker.runCheck(); });
            return true;
        };
        checker_ = std::make_unique<UpdateChecker>(std::move(services));
    }
    // The workers hold a reference to the checker, so they must end before it is destroyed.
    ~CheckerRig() {
        joinWorkers();
        checker_.reset();
    }

    UpdateChecker& checker() { return *checker_; }
    std::string settingsPath() const { return folder_.file("user/update-settings.txt"); }
    std::string cachePath() const { return folder_.file("user/update-cache.txt"); }
    UpdateConfig config() const { return {"korvanevx", "1.1.0.0", settingsPath(), cachePath()}; }
    void configure() { checker_->configure(config()); }
    // Waits for every worker started so far.
    void joinWorkers() {
        std::lock_guard lock(workersMutex_);
        for (auto& worker : workers_) worker.join();
        workers_.clear();
    }
    std::string lastPath() {
        std::lock_guard lock(pathsMutex_);
        return lastPath_;
    }

    std::atomic<int64_t> now{kRigNow};
    std::atomic<int> requests{0};
    std::atomic<int> workerStarts{0};

private:
    ScratchFolder folder_;
    std::mutex workersMutex_;
    std::vector<std::thread> workers_;
    std::mutex pathsMutex_;
    std::string lastPath_;
    std::unique_ptr<UpdateChecker> checker_;
};

}  // namespace KorvaneVX::test
