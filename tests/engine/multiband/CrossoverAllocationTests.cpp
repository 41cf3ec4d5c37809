// Neither crossover allocates once built: not in splits and pushes, partition
// steps, kernel rebuilds with and without crossfade, configures or resets.
// Besides operator new, PFFFT's own allocations are counted: the test binary
// is linked with its set-up and aligned-allocation calls wrapped.

#include <gtest/gtest.h>

#include <pffft.h>

#include <atomic>
#include <cmath>
#include <memory>

#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/multiband/ZeroLatencyCrossover.h"
#include "tests/support/AllocCounter.h"

namespace {
// Atomic: the process's spare crossovers are built on a keeper thread.
std::atomic<int> gPffftAllocations{0};
}

extern "C" {
PFFFT_Setup* __real_pffft_new_setup(int n, pffft_transform_t t);
void* __real_pffft_aligned_malloc(size_t bytes);
PFFFT_Setup* __wrap_pffft_new_setup(int n, pffft_transform_t t) {
    ++gPffftAllocations;
    return __real_pffft_new_setup(n, t);
}
void* __wrap_pffft_aligned_malloc(size_t bytes) {
    ++gPffftAllocations;
    return __real_pffft_aligned_malloc(bytes);
}
}

namespace {

TEST(CrossoverAllocation, NothingAllocatesAfterBuild) {
    auto linear = std::make_unique<LinearPhaseCrossover>();
    const int before = gPffftAllocations;
    linear->build(48000, 4096, 512);
    ASSERT_GT(gPffftAllocations, before);  // the wrap is in place
    const double two[7] = {200, 2000, 4000, 6000, 8000, 10000, 12000};
    linear->configure(3, two);
    linear->reset();
    ZeroLatencyCrossover zero;
    zero.setSampleRate(48000);
    zero.configure(3, two);

    const int pffftBefore = gPffftAllocations;
    kvxtest::AllocCounter counter;
    double out[8][2];
    auto run = [&](int samples) {
        for (int n = 0; n < samples; ++n) {
            const double v = std::sin(0.01 * n);
            const double in[2] = {v, -v};
            linear->push(in, out);
            zero.split(in, out);
        }
    };
    run(3000);
    const double moved[7] = {300, 2500, 5000, 7000, 9000, 11000, 13000};
    linear->configure(3, moved);  // rebuilt with a crossfade at the next step
    zero.configure(3, moved);
    run(1100);
    linear->configure(2, moved);  // rebuilt without one
    zero.configure(2, moved);
    run(1100);
    linear->configure(8, two);  // rebuilt by the reset
    linear->reset();
    zero.setSampleRate(96000);
    zero.reset();
    run(1100);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_EQ(gPffftAllocations, pffftBefore);
}

}  // namespace
