#pragma once
// The one update checker of the loaded module: it owns the user's update
// settings, asks the version service at most once per process (and only when
// no answer younger than a day is cached) on a worker thread of its own, and
// computes the status the editor page shows.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/HttpsGet.h"
#include "update/UpdateTypes.h"

namespace KorvaneVX {

class UpdateChecker {
public:
    // What the checker takes from outside. The process-wide checker uses the
    // system's clock, a module-pinning worker thread and the version service.
    struct Services {
        std::function<int64_t()> now;  // Unix seconds
        std::function<kvx::platform::HttpResponse(const std::string& pathAndQuery)> get;
        // Starts a thread that calls runCheck() on the checker; false when none starts.
        std::function<bool(UpdateChecker&)> startWorker;
    };
    static Services systemServices();

    // Created on first use; never destroyed while its worker runs, which may
    // outlive every controller.
    static UpdateChecker& instance();

    explicit UpdateChecker(Services services);
    UpdateChecker(const UpdateChecker&) = delete;
    UpdateChecker& operator=(const UpdateChecker&) = delete;

    // Only the first call counts. Reads the settings and, when the check is on,
    // starts it.
    void configure(const UpdateConfig& config);

    UpdateStatus currentStatus();

    // The user's actions; each rewrites the settings file.
    void setEnabled(bool on);
    void remindLater();
    void skipVersion(std::string_view version);  // ignored unless a valid version

    // The worker's body: one request, the cache write, the published result.
    void runCheck();

    // Waits until a result is published; false when the time ran out. The
    // plug-in itself never waits on the check.
    bool waitUntilChecked(std::chrono::milliseconds timeout);

    // A worker has started and not yet finished with the checker.
    bool workerRunning() const;

private:
    void startCheck();             // with the mutex held
    void writeSettingsLocked();    // with the mutex held
    void publishLocked(UpdateResult result);

    const Services services_;
    std::mutex mutex_;
    std::condition_variable checkedChanged_;
    UpdateConfig config_;
    bool configured_ = false;
    bool checkStarted_ = false;
    bool checked_ = false;
    UpdateSettings settings_;
    UpdateResult result_;
    std::atomic<bool> workerRunning_{false};
};

// The worker thread's entry; its argument is the checker.
void updateThreadEntry(void* checker);

}  // namespace KorvaneVX
