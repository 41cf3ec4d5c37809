#pragma once
// Counts heap allocations made by the current thread while a scope is armed,
// to prove that audio-thread code allocates nothing; and makes them fail, to
// show what code does when memory runs out.

#include <cstdint>

namespace kvxtest {

class AllocCounter {
public:
    AllocCounter();
    ~AllocCounter();
    AllocCounter(const AllocCounter&) = delete;
    AllocCounter& operator=(const AllocCounter&) = delete;
    // Allocations on this thread since construction.
    int64_t count() const;

private:
    int64_t start_;
};

// While one lives, heap allocations on this thread fail: operator new throws
// std::bad_alloc and its nothrow forms give null. The first `succeeding`
// allocations still succeed, then `failing` of them fail, then all succeed again.
class AllocFailure {
public:
    explicit AllocFailure(int64_t succeeding = 0, int64_t failing = INT64_MAX);
    ~AllocFailure();
    AllocFailure(const AllocFailure&) = delete;
    AllocFailure& operator=(const AllocFailure&) = delete;

private:
    int64_t savedSucceeding_;
    int64_t savedFailing_;
};

}  // namespace kvxtest
