#pragma once
// Runs a call that a fault could make hang (waiting on a FIFO) or run away (reading
// a device without end), and fails the test when it does not return in time. Such a
// call cannot be stopped from outside, so the test program then ends at once with
// the failure printed, rather than hanging the run or eating the machine's memory.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kvxtest {

inline void finishesWithin(std::chrono::milliseconds limit, const std::string& what, std::function<void()> call) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread worker([shared, call = std::move(call)] {
        call();
        std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->done.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->finished; })) {
        std::fprintf(stderr, "FAILED: %s did not return within %lld ms; the test program stops here\n", what.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    lock.unlock();
    worker.join();
}

}  // namespace kvxtest
