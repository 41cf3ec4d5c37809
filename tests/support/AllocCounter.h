#pragma once
// Counts heap allocations made by the current thread while a scope is armed,
// to prove that audio-thread code allocates nothing.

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

}  // namespace kvxtest
