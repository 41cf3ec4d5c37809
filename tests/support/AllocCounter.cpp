/*
 * Replaces the global operator new and delete so that allocations through them pass countedAlloc,
 * which counts them or makes them throw according to counters kept per thread. AllocCounter and
 * AllocFailure only set and read those counters, so they affect just the thread that makes them.
 * Nested AllocFailure objects must end in reverse order of creation, since each puts back the
 * values it found.
 */
#include "tests/support/AllocCounter.h"

#include <cstddef>
#include <cstdlib>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace {
thread_local int64_t tAllocations = 0;
// A depth, not a flag, so an inner AllocCounter ending does not stop an outer one.
thread_local int tArmed = 0;
thread_local int64_t tSucceedBeforeFailing = 0;
thread_local int64_t tFailing = 0;

// align 0: plain new. Any other value comes from an aligned new and is released
// by the aligned delete, so both sides agree on the allocator.
void* countedAlloc(std::size_t n, std::size_t align) {
    // Counted before the failure check, so a refused request counts too.
    if (tArmed > 0) ++tAllocations;
    if (tFailing > 0) {
        // With 2 succeeding and 1 failing, two requests succeed, the third throws and the fourth
        // succeeds.
        if (tSucceedBeforeFailing > 0) {
            --tSucceedBeforeFailing;
        } else {
            --tFailing;
            throw std::bad_alloc();
        }
    }
    // malloc(0) may return null, which would be taken for lack of memory below.
    if (n == 0) n = 1;
    void* p = nullptr;
#ifdef _WIN32
    // No aligned_alloc here; such blocks must go back through _aligned_free.
    p = align != 0 ? _aligned_malloc(n, align) : std::malloc(n);
#else
    if (align > alignof(std::max_align_t)) {
        // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes at 64 become
        // 128.
        std::size_t rounded = (n + align - 1) / align * align;
        p = std::aligned_alloc(align, rounded);
    } else {
        p = std::malloc(n);
    }
#endif
    if (!p) throw std::bad_alloc();
    return p;
}

void alignedFree(void* p) {
#ifdef _WIN32
    _aligned_free(p);
#else
    std::free(p);
#endif
}
}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n, 0); }
void* operator new[](std::size_t n) { return countedAlloc(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return countedAlloc(n, static_cast<std::size_t>(a)); }
// The nothrow forms share the same path and turn its exception into null, so counting and forced
// failure hold for them too.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedAlloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try { return countedAlloc(n, 0); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return countedAlloc(n, static_cast<std::size_t>(a)); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try { return countedAlloc(n, static_cast<std::size_t>(a)); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { alignedFree(p); }
void operator delete[](void* p, std::align_val_t) noexcept { alignedFree(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { alignedFree(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { alignedFree(p); }

namespace kvxtest {

// tAllocations is never reset; count() takes the difference from this start, so nested counters do
// not disturb each other.
AllocCounter::AllocCounter() : start_(tAllocations) { ++tArmed; }
AllocCounter::~AllocCounter() { --tArmed; }
int64_t AllocCounter::count() const { return tAllocations - start_; }

AllocFailure::AllocFailure(int64_t succeeding, int64_t failing)
    : savedSucceeding_(tSucceedBeforeFailing), savedFailing_(tFailing) {
    tSucceedBeforeFailing = succeeding;
    tFailing = failing;
}

AllocFailure::~AllocFailure() {
    tSucceedBeforeFailing = savedSucceeding_;
    tFailing = savedFailing_;
}

}  // namespace kvxtest
