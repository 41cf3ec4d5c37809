// The benchmark's burst signal must be the peer host's sample for sample, or the
// figures set side by side compare different work. The expected values were printed
// by the peer host's own generator.

#include <gtest/gtest.h>

#include "bench/BurstSignal.h"

namespace {

TEST(BurstSignal, MatchesThePeerHostsGenerator) {
    struct Sample {
        size_t index;
        float left, right;
    };
    const Sample expected[] = {
        {0, -0.448098689f, -0.150882602f},      {1, 0.0663075f, 0.104206137f},
        {2, 0.0301271006f, 0.289560974f},       {1000, 0.243670702f, 0.0388268121f},
        {23999, -0.00017892546f, -3.9117589e-05f}, {24000, 0.156278521f, 0.215821818f},
        {24001, -0.164810479f, -0.211121261f},  {47999, 7.15508868e-05f, -2.15621403e-05f},
        {48000, 0.00149257702f, 0.0659890622f}, {120000, -0.105592482f, 0.0528543554f},
        {199999, 0.0186007712f, -0.00161596225f},
    };
    const auto s = kvxbench::burstSignal(200000, 48000.0);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.index);
        EXPECT_EQ(s.left[e.index], e.left);
        EXPECT_EQ(s.right[e.index], e.right);
    }
}

}  // namespace
