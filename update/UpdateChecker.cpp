#include "update/UpdateChecker.h"

#include <ctime>
#include <utility>

#include "platform/ModuleThread.h"
#include "update/TextFile.h"
#include "update/UpdateAnswer.h"
#include "update/UpdateFiles.h"
#include "update/UpdateStatusRules.h"
#include "update/VersionService.h"
#include "update/VersionText.h"

namespace KorvaneVX {

UpdateChecker::Services UpdateChecker::systemServices() {
    Services services;
    services.now = [] { return static_cast<int64_t>(std::time(nullptr)); };
    // Read here, on the thread of the first controller, never on the worker.
    services.get = [service = versionServiceFromEnvironment()](const std::string& pathAndQuery) {
        return requestFromVersionService(service, pathAndQuery);
    };
    services.startWorker = [](UpdateChecker& checker) {
        return kvx::platform::startModuleThread(&updateThreadEntry, &checker);
    };
    return services;
}

namespace {

// The checker outlives every controller and is never destroyed under a running
// worker. A module that is unloaded frees it: no worker can run then, as a worker
// keeps the module loaded. At process exit a worker may still run; then it stays.
struct ProcessChecker {
    UpdateChecker* const checker = new UpdateChecker(UpdateChecker::systemServices());
    ~ProcessChecker() {
        if (!checker->workerRunning()) delete checker;
    }
};

}  // namespace

UpdateChecker& UpdateChecker::instance() {
    static ProcessChecker process;
    return *process.checker;
}

UpdateChecker::UpdateChecker(Services services) : services_(std::move(services)) {}

void UpdateChecker::configure(const UpdateConfig& config) {
    std::lock_guard lock(mutex_);
    if (configured_) return;
    configured_ = true;
    config_ = config;
    settings_ = readUpdateSettings(readTextFile(config_.settingsPath));
    if (settings_.checkEnabled) startCheck();
}

void UpdateChecker::startCheck() {
    if (checkStarted_) return;
    // Once per process whatever happens next, failures included.
    checkStarted_ = true;
    UpdateCacheRecord cached;
    if (readUpdateCache(readTextFile(config_.cachePath), cached) && isCacheFresh(cached.fetched, services_.now())) {
        publishLocked(resultFromResponse(cached.status, cached.body));
        return;
    }
    // The new worker waits for this lock before it reads the configuration.
    workerRunning_ = true;
    if (!services_.startWorker(*this)) {
        workerRunning_ = false;
        publishLocked({});
    }
}

void UpdateChecker::publishLocked(UpdateResult result) {
    result_ = std::move(result);
    checked_ = true;
    checkedChanged_.notify_all();
}

UpdateStatus UpdateChecker::currentStatus() {
    std::lock_guard lock(mutex_);
    return buildUpdateStatus(settings_, checked_, result_, config_.currentVersion, services_.now());
}

void UpdateChecker::writeSettingsLocked() { writeTextFile(config_.settingsPath, formatUpdateSettings(settings_)); }

void UpdateChecker::setEnabled(bool on) {
    std::lock_guard lock(mutex_);
    settings_.checkEnabled = on;
    writeSettingsLocked();
    if (on && configured_) startCheck();
}

void UpdateChecker::remindLater() {
    std::lock_guard lock(mutex_);
    settings_.remindUntil = services_.now() + kRemindLaterSeconds;
    writeSettingsLocked();
}

void UpdateChecker::skipVersion(std::string_view version) {
    if (!isValidVersion(version)) return;
    std::lock_guard lock(mutex_);
    settings_.skippedVersion = trimSpace(version);
    writeSettingsLocked();
}

void UpdateChecker::runCheck() {
    UpdateConfig config;
    {
        std::lock_guard lock(mutex_);
        config = config_;
    }
    // The request and the cache write run unlocked: the page never waits for the network.
    kvx::platform::HttpResponse response = services_.get(kVersionPathPrefix + config.productId);
    if (isCacheableStatus(response.status)) {
        UpdateCacheRecord record;
        record.fetched = services_.now();
        record.status = response.status;
        if (response.ok) record.body = response.body;  // a 404 is kept with no body
        writeTextFile(config.cachePath, formatReadableUpdateCache(std::move(record)));
    }
    {
        std::lock_guard lock(mutex_);
        publishLocked(resultFromResponse(response.status, response.body));
    }
    workerRunning_ = false;  // the worker's last touch of the checker
}

bool UpdateChecker::workerRunning() const { return workerRunning_; }

bool UpdateChecker::waitUntilChecked(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return checkedChanged_.wait_for(lock, timeout, [this] { return checked_; });
}

void updateThreadEntry(void* checker) { static_cast<UpdateChecker*>(checker)->runCheck(); }

}  // namespace KorvaneVX
