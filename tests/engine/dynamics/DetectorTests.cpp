// Detector window, gate state machine and expander curve, and the audio-thread
// rule for every per-sample building block.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "engine/dynamics/Expander.h"
#include "engine/dynamics/GainEnvelope.h"
#include "engine/dynamics/GateStateMachine.h"
#include "engine/keychain/KeyFilterChain.h"
#include "engine/keychain/MonitorFocusFilter.h"
#include "engine/dsp/SlidingMaxWindow.h"
#include "engine/dsp/StereoBiquad.h"
#include "tests/support/AllocCounter.h"

namespace {
// Checks the detector window, gate state machine, expander and hold mainly by running them next to
// a plainer model of the same thing: a brute-force maximum, single steps in place of blocks, or a
// table of worked values. Random input comes from fixed seeds, so a failure repeats with the same
// standard library. The block and grouped forms keep state between calls, so their reference is
// fed exactly the same values, length changes and clears in the same order. The last test chains
// the parts per sample, from key filter through window, hold and gate to gain envelope, and counts
// allocations on the way.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

// ---------------------------------------------------------------- window

TEST(SlidingMaxWindowTest, MatchesBruteForceAtFixedLengths) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int32_t len : {1, 2, 7, 100, 1200}) {
        SlidingMaxWindow w;
        w.setCapacity(1200);
        w.setLength(len);
        ASSERT_EQ(w.length(), len);
        std::vector<double> x;
        for (int n = 0; n < 6000; ++n) {
            // Runs of equal values and plateaus as well as noise.
            const double v = (n % 97 < 20) ? 0.5 : u(rng);
            x.push_back(v);
            const double got = w.push(v);
            // Index of the oldest value still in the window. With length 7 and 10 values so far it
            // is 3, leaving indices 3 to 9; until the window has filled it is 0.
            const size_t from = x.size() > static_cast<size_t>(len) ? x.size() - len : 0;
            const double want = *std::max_element(x.begin() + static_cast<std::ptrdiff_t>(from), x.end());
            ASSERT_EQ(got, want) << "length " << len << " push " << n;
        }
    }
}

TEST(SlidingMaxWindowTest, FallingInputFillsTheWholeRing) {
    // A falling signal keeps every value of a full-capacity window alive.
    for (int32_t cap : {1, 2, 3, 6, 14, 1200}) {
        SlidingMaxWindow w;
        w.setCapacity(cap);
        w.setLength(cap);
        ASSERT_EQ(w.length(), cap);
        double v = 1e6;
        // The count grows with the capacity, so the window fills and then slides on for at least
        // four more lengths.
        for (int n = 0; n < 5 * cap + 50; ++n) {
            v -= 1.0;
            // Each push is 1 lower than the one before, so the maximum is the oldest value in the
            // window, min(n, cap - 1) pushes back. With capacity 3 the fourth push is 999996 and
            // the result 999998. Whole numbers of this size are exact in a double, so plain
            // equality holds.
            const double want = v + std::min(n, cap - 1);
            ASSERT_EQ(w.push(v), want) << "capacity " << cap << " push " << n;
        }
    }
}

// A value that has left the window stays gone: lengthening the window lets it
// grow over the following pushes rather than bringing old values back.
TEST(SlidingMaxWindowTest, MatchesBruteForceWhileTheLengthChanges) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Reaches past both limits, below 1 and above the capacity of 128, so the clamping is
    // exercised along with the changes.
    std::uniform_int_distribution<int32_t> lenDist(-3, 140);
    const int32_t cap = 128;
    SlidingMaxWindow w;
    w.setCapacity(cap);
    std::vector<double> x;
    // One flag per entry of x, set once the value has dropped out and never taken back. This is
    // what makes the reference forget: a plain maximum over the last len values would revive old
    // peaks after the window is lengthened.
    std::vector<bool> gone;
    int32_t len = 1;
    int64_t base = 0;  // push number of x[0]
    int changes = 0, lengthened = 0;
    for (int64_t n = 0; n < 40000; ++n) {
        if (rng() % 50 == 0) {
            const int32_t asked = lenDist(rng);
            w.setLength(asked);
            // The model repeats the clamp so that its own len stays equal to the window's: a
            // request of -3 becomes 1 and one of 140 becomes 128.
            const int32_t now = std::min(cap, std::max(asked, 1));
            ASSERT_EQ(w.length(), now);
            // Adds 1 when the clamped length really grew; a request above the capacity while
            // already at 128 does not count.
            lengthened += now > len;
            len = now;
            ++changes;
        }
        const double v = u(rng);
        x.push_back(v);
        gone.push_back(false);
        // Below every value drawn, and always replaced, since the newest value has age 0 and the
        // length is at least 1.
        double want = -2.0;
        for (size_t s = 0; s < x.size(); ++s) {
            if (gone[s]) continue;
            // The age of a value in pushes. With length 3 at push 10, the value of push 7 has age
            // 3 and is gone, while push 8 still counts.
            if (n - (base + static_cast<int64_t>(s)) >= len) {
                gone[s] = true;
                continue;
            }
            want = std::max(want, x[s]);
        }
        ASSERT_EQ(w.push(v), want) << "push " << n << " length " << len;
        // Outside the sample itself only the last `len` values count.
        const size_t from = x.size() > static_cast<size_t>(len) ? x.size() - len : 0;
        // Forgetting can only lower the result, so the model may never exceed a plain maximum over
        // the last len values.
        ASSERT_LE(want, *std::max_element(x.begin() + static_cast<std::ptrdiff_t>(from), x.end()));
        if (x.size() > 512) {  // keep the reference cheap: these are long gone
            // At least 257 values remain, more than the capacity of 128, so nothing still in a
            // window is erased. Both vectors and base must move together, or the ages above would
            // be wrong.
            x.erase(x.begin(), x.begin() + 256);
            gone.erase(gone.begin(), gone.begin() + 256);
            base += 256;
        }
    }
    // About one push in 50 changes the length, some 800 in all. The two bounds make sure the
    // changes, and the lengthenings in particular, really took place.
    EXPECT_GT(changes, 500);
    EXPECT_GT(lengthened, 200);
}

// A loop that does a steady run's pushes itself, by the rule the run gives,
// and the rest with pushBlock; an abandoned run (its values scribbled into the
// ring) is followed by pushBlock over everything.
int32_t pushThroughRun(SlidingMaxWindow& w, const double* x, double* out, int32_t n, bool abandon) {
    SlidingMaxWindow::SteadyRun run = w.steadyRun(n);
    // Running maximum of the newer part of the window, carried on from where the window object
    // left it and handed back at the end of the run.
    double newer = run.newer;
    for (int32_t k = 0; k < run.count; ++k) {
        // Push number counted over the window's whole life; masking it gives the slot in the ring,
        // so the run may cross the ring's end.
        const int64_t at = run.first + k;
        const double v = abandon ? 1e9 : x[k];
        // The value must be stored even though the result below doesn't read it: pushes after the
        // run still need it in the ring. When abandoning, 1e9 stands here instead, and would show
        // up in later results if the following pushBlock did not overwrite it.
        run.values[at & run.mask] = v;
        // The comparison is false for NaN, so a NaN never becomes the maximum. On a tie the
        // earlier value stays, which decides the sign of a zero.
        newer = v > newer ? v : newer;
        // Slot of the oldest push in the window: with length 4 at push 10 it is push 7. The suffix
        // entry there supplies the maximum of the older part from that push on, and newer covers
        // the rest.
        const double older = run.suffix[(at - run.length + 1) & run.mask];
        // A tie goes to the newer part. The order matters because the results are compared bit by
        // bit, so 0.0 against -0.0 would be a mismatch.
        out[k] = older > newer ? older : newer;
    }
    if (abandon) {
        // Without endSteadyRun the window has not moved on, so the block is pushed again from its
        // first value and overwrites every result written to out above.
        w.pushBlock(x, out, n);
        return 0;
    }
    // Tells the window how many pushes were done and their running maximum. It has to come before
    // the pushBlock below, which continues from that position.
    w.endSteadyRun(run.count, newer);
    w.pushBlock(x + run.count, out + run.count, n - run.count);
    // Lets the caller add up how many pushes really went through a run; an abandoned one counts as
    // none.
    return run.count;
}

// pushBlock, and steady runs done outside, against single pushes fed the same
// values: every length of a few capacities, blocks that cross rebuilds and ring
// wraps, length changes and clears between blocks, signed zeros and non-finite
// values as push takes them.
TEST(SlidingMaxWindowTest, BlockPushEqualsSinglePushes) {
    const int32_t blocks[] = {0, 1, 63, 64, 1000, 5, 17};
    const double odd[] = {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          0.0, -0.0};
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(1000), got(1000);
    // Compares the bits: 0.0 and -0.0 differ, and a NaN equals one with the same bits, which ==
    // would deny.
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    int64_t runPushes = 0;
    std::vector<double> ran(1000);
    for (int32_t cap : {1, 2, 3, 6, 61, 300}) {
        for (int32_t len = 1; len <= cap; ++len) {
            SlidingMaxWindow single, block, runs;
            for (SlidingMaxWindow* w : {&single, &block, &runs}) {
                w->setCapacity(cap);
                w->setLength(len);
            }
            int64_t pushed = 0;
            for (int32_t b = 0; b < 40; ++b) {
                const int32_t n = blocks[b % std::size(blocks)];
                if (b % 9 == 4) {
                    // Between 1 and the capacity, so no clamping is involved. One draw serves all
                    // three windows, which must change length at the same point between blocks.
                    const int32_t to = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(cap));
                    for (SlidingMaxWindow* w : {&single, &block, &runs}) w->setLength(to);
                }
                if (b % 13 == 7) {
                    for (SlidingMaxWindow* w : {&single, &block, &runs}) w->clear();
                }
                for (int32_t i = 0; i < n; ++i)
                    x[static_cast<size_t>(i)] = rng() % 23 == 0 ? odd[rng() % std::size(odd)] : u(rng);
                block.pushBlock(x.data(), got.data(), n);
                // Every fifth block abandons its run, so completed and abandoned runs alternate on
                // the same window and each has to leave it fit for the next.
                runPushes += pushThroughRun(runs, x.data(), ran.data(), n, b % 5 == 3);
                for (int32_t i = 0; i < n; ++i) {
                    const double want = single.push(x[static_cast<size_t>(i)]);
                    ASSERT_TRUE(same(got[static_cast<size_t>(i)], want))
                        << "capacity " << cap << " length " << single.length() << " push " << pushed + i << ": "
                        << got[static_cast<size_t>(i)] << " vs " << want;
                    ASSERT_TRUE(same(ran[static_cast<size_t>(i)], want))
                        << "steady run: capacity " << cap << " length " << single.length() << " push " << pushed + i;
                }
                // Only used to name the push in failure messages; the windows don't depend on it.
                pushed += n;
            }
            // In place, as the engine calls it.
            for (int32_t i = 0; i < 200; ++i) x[static_cast<size_t>(i)] = u(rng);
            // Keeps the input values, despite the name: the in-place pushBlock overwrites x with
            // results, and the single window needs the originals.
            std::vector<double> want(x.begin(), x.begin() + 200);
            block.pushBlock(x.data(), x.data(), 200);
            for (int32_t i = 0; i < 200; ++i) ASSERT_TRUE(same(x[static_cast<size_t>(i)], single.push(want[i])));
        }
    }
    // Guards against a steadyRun that always offers zero pushes, in which case pushBlock would do
    // all the work and the comparison would still pass.
    EXPECT_GT(runPushes, 50000);
}

// Skipped pushes against single pushes fed the same values: what the pushes after
// them return, and latest() against the last push's result, also across length
// changes and clears. A maximum of zeros may come back with the other sign.
TEST(SlidingMaxWindowTest, SkippedPushesLeaveTheSameWindow) {
    const int32_t blocks[] = {1, 64, 700, 5, 128, 0, 33, 300};
    const double odd[] = {kNaN, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                          0.0, -0.0};
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> x(700), got(700);
    // The isnan part is needed because NaN never equals itself under ==.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (int32_t cap : {1, 3, 61, 600}) {
        // The starting length only; it changes during the blocks. For capacity 1 the entry 2 is
        // clamped to 1, and for capacity 600 the third entry is 301.
        for (int32_t len : {1, 2, cap / 2 + 1, cap}) {
            SlidingMaxWindow single, other;
            for (SlidingMaxWindow* w : {&single, &other}) {
                w->setCapacity(cap);
                w->setLength(len);
            }
            // Before any push the latest maximum is minus infinity, as for an empty window; the
            // model's last starts from the same value.
            EXPECT_EQ(other.latest(), -std::numeric_limits<double>::infinity());
            double last = -std::numeric_limits<double>::infinity();
            for (int32_t b = 0; b < 60; ++b) {
                const int32_t n = blocks[b % std::size(blocks)];
                if (b % 11 == 6) {
                    const int32_t to = 1 + static_cast<int32_t>(rng() % static_cast<uint32_t>(cap));
                    single.setLength(to);
                    other.setLength(to);
                    // A new length acts at the next push, so the latest result must stay what the
                    // last push returned.
                    ASSERT_TRUE(same(other.latest(), last)) << "after a length change";
                }
                if (b % 17 == 9) {
                    single.clear();
                    other.clear();
                    // Clearing puts latest() back to its starting value, so the model has to
                    // forget its last result as well.
                    last = -std::numeric_limits<double>::infinity();
                }
                for (int32_t i = 0; i < n; ++i)
                    x[static_cast<size_t>(i)] = rng() % 23 == 0 ? odd[rng() % std::size(odd)] : u(rng);
                // Skipped and pushed blocks mix at random on one window, so each kind has to
                // continue correctly from the other.
                const bool skip = rng() % 2 == 0;
                if (skip)
                    other.skipBlock(x.data(), n);
                else
                    other.pushBlock(x.data(), got.data(), n);
                for (int32_t i = 0; i < n; ++i) {
                    // The single window is pushed for skipped blocks too. Those yield no results
                    // to compare, so only the final value, checked below through latest(), and the
                    // results of later blocks can show a difference.
                    last = single.push(x[static_cast<size_t>(i)]);
                    if (!skip) {
                        ASSERT_TRUE(same(got[static_cast<size_t>(i)], last)) << "capacity " << cap << " block " << b;
                    }
                }
                ASSERT_TRUE(same(other.latest(), last)) << "capacity " << cap << " length " << len << " block " << b;
                // Skipped pushes count as pushes. The block of size 0 must leave both the count
                // and the latest result alone.
                ASSERT_EQ(other.pushCount(), single.pushCount());
            }
        }
    }
}

// Groups pushed for their highest and lowest result against single pushes fed
// the same values: every group taken was one whose results fall from the first
// to the last, the pushes after them return what they would have, and groups
// refused or not decided by the older part leave the window untouched.
TEST(SlidingMaxWindowTest, DecidedGroupsLeaveTheSameWindow) {
    constexpr int32_t g = SlidingMaxWindow::kGroup;
    std::mt19937 rng(13);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (int32_t len : {1, 8, 61, 600}) {
        SlidingMaxWindow single, grouped;
        for (SlidingMaxWindow* w : {&single, &grouped}) {
            w->setCapacity(600);
            w->setLength(len);
        }
        int32_t taken = 0;
        std::vector<double> x(200), got(200);
        for (int32_t b = 0; b < 300; ++b) {
            // Decays with noise, NaN now and then, a loud value at times.
            for (size_t i = 0; i < x.size(); ++i) {
                // The decay starts again every 3000 values, which is every 15 blocks, and by then
                // has fallen to exp(-7.5), about 0.0006. The falling stretches are what gives
                // groups whose results go down from first to last.
                const double decay = std::exp(-static_cast<double>((b * 200 + static_cast<int32_t>(i)) % 3000) / 400.0);
                // The loud value 2.0 lies above everything else, since decay times a draw stays
                // below 1. It then holds the maximum until it leaves the window.
                x[i] = rng() % 97 == 0 ? kNaN : (rng() % 300 == 0 ? 2.0 : decay * u(rng));
            }
            const auto n = static_cast<int32_t>(1 + rng() % x.size());
            std::vector<std::pair<double, double>> groups;
            const int32_t done = grouped.pushDecidedGroups(x.data(), n, [&](int32_t k, double first, double last) {
                // Groups are offered in order and without gaps: after two accepted groups the next
                // offer must start at 2 * g.
                EXPECT_EQ(k, static_cast<int32_t>(groups.size()) * g);
                // Refuses about one group in five, so that stopping partway is tested. A refused
                // group is not recorded and must not have been pushed.
                if (rng() % 5 == 0) return false;
                groups.emplace_back(first, last);
                return true;
            });
            // Only accepted groups count as done; the values from here on belong to the pushBlock
            // below.
            ASSERT_EQ(done, static_cast<int32_t>(groups.size()) * g);
            taken += static_cast<int32_t>(groups.size());
            for (int32_t k = 0; k < done; ++k) {
                const double r = single.push(x[static_cast<size_t>(k)]);
                const auto& [first, last] = groups[static_cast<size_t>(k / g)];
                // The two values given to the callback must enclose every result of the group, not
                // just those at its ends. A NaN result would fail here, as both comparisons would
                // be false.
                ASSERT_TRUE(r <= first && r >= last) << "length " << len << " block " << b;
                if (k % g == 0) {
                    ASSERT_TRUE(same(r, first));
                } else if (k % g == g - 1) {
                    ASSERT_TRUE(same(r, last));
                }
            }
            // Compared before the rest is pushed, so a refused group that had moved the window
            // would show up here.
            ASSERT_EQ(grouped.pushCount(), single.pushCount());
            ASSERT_TRUE(same(grouped.latest(), single.latest()));
            // Continues from the first value not taken. Wrong results here would mean that the
            // grouped pushes, or a refused offer, had altered the window's contents.
            grouped.pushBlock(x.data() + done, got.data(), n - done);
            for (int32_t k = done; k < n; ++k)
                ASSERT_TRUE(same(got[static_cast<size_t>(k - done)], single.push(x[static_cast<size_t>(k)])));
        }
        // A window shorter than a group rebuilds within every group.
        if (len > g) {
            // For the longer windows the groups must really be used; if none were ever taken, the
            // checks inside the loop would pass without testing anything.
            EXPECT_GT(taken, 100) << "length " << len;
        }
    }
}

TEST(SlidingMaxWindowTest, ShorterLengthDropsOldValuesAtTheNextPush) {
    SlidingMaxWindow w;
    w.setCapacity(10);
    w.setLength(8);
    w.push(9.0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.push(1.0), 9.0);
    w.setLength(3);
    // The next push sees only the last three values, all 1.0, so the 9.0 from five pushes back no
    // longer counts.
    EXPECT_EQ(w.push(1.0), 1.0);
    // Lengthening does not bring the dropped peak back.
    w.setLength(10);
    // The 9.0 is now six pushes back and would fit a window of ten, but it was dropped while the
    // length was 3. The older 1.0 values are the maximum.
    EXPECT_EQ(w.push(0.5), 1.0);
}

TEST(SlidingMaxWindowTest, CapacityLimitsAndClears) {
    SlidingMaxWindow w;
    EXPECT_EQ(w.capacity(), 1);
    EXPECT_EQ(w.length(), 1);
    // Zero and negative capacities count as 1, so there is always room for the newest value.
    w.setCapacity(0);
    EXPECT_EQ(w.capacity(), 1);
    w.setCapacity(-5);
    EXPECT_EQ(w.capacity(), 1);
    w.setLength(100);
    EXPECT_EQ(w.length(), 1);
    // With length 1 each push returns its own value, which is why 2.0 follows 3.0 at once.
    EXPECT_EQ(w.push(3.0), 3.0);
    EXPECT_EQ(w.push(2.0), 2.0);

    w.setCapacity(50);
    w.setLength(100);
    EXPECT_EQ(w.length(), 50);
    w.setLength(0);
    EXPECT_EQ(w.length(), 1);
    w.setLength(-7);
    EXPECT_EQ(w.length(), 1);
    w.setLength(40);
    w.push(5.0);
    w.setCapacity(20);  // limits the length and clears the deque
    EXPECT_EQ(w.capacity(), 20);
    EXPECT_EQ(w.length(), 20);
    // The 5.0 pushed before the capacity change would win here if it had survived.
    EXPECT_EQ(w.push(-1.0), -1.0);
    w.push(4.0);
    w.clear();
    EXPECT_EQ(w.push(-2.0), -2.0);
    EXPECT_EQ(w.length(), 20);  // clearing keeps the length
}

TEST(SlidingMaxWindowTest, WindowSizes) {
    struct Case {
        // Sample rate and frequency in Hz. The expected window is one period, held between 1 and
        // 25 ms, in whole samples: 400 * 2^-0.5 is about 282.8 Hz, a period of 3.536 ms, or 169.7
        // samples at 48000, which rounds to 170.
        double sr, freq;
        int32_t want;
    };
    const Case cases[] = {
        {48000.0, 30.0, 1200},              // 33.3 ms capped at 25 ms
        {48000.0, 1000.0, 48},              // one period
        {48000.0, 5000.0, 48},              // at least 1 ms
        {48000.0, 400.0 * std::pow(2.0, -0.5), 170},  // 3.536 ms
        {44100.0, 30.0, 1103},              // 1102.5 rounds away from zero
        {48000.0, 0.0, 1200},               // 20 Hz
        {48000.0, -10.0, 1200},
        {48000.0, kNaN, 1200},
        {48000.0, std::numeric_limits<double>::infinity(), 1200},
        {0.0, 100.0, 480},                  // the rate counts as 48000
        {kNaN, 100.0, 480},
        {100.0, 1000.0, 1},                 // never below one sample
    };
    for (const auto& c : cases) EXPECT_EQ(detectorWindowSamples(c.sr, c.freq), c.want) << c.sr << " " << c.freq;

    // The capacity is the longest window, 25 ms, for the rate: 48000 gives 1200 and 44100 gives
    // 1102.5, rounded to 1103. The rounding and the fallback to 48000 agree with
    // detectorWindowSamples, so a window sized this way never has its length cut by setLength.
    EXPECT_EQ(windowCapacity(48000.0), 1200);
    EXPECT_EQ(windowCapacity(44100.0), 1103);
    EXPECT_EQ(windowCapacity(96000.0), 2400);
    EXPECT_EQ(windowCapacity(0.0), 1200);
    EXPECT_EQ(windowCapacity(-1.0), 1200);
    EXPECT_EQ(windowCapacity(kNaN), 1200);
    EXPECT_EQ(windowCapacity(10.0), 1);
    EXPECT_EQ(windowCapacity(1e15), std::numeric_limits<int32_t>::max());  // saturates, no wrap
}

// ---------------------------------------------------------------- state machine

TEST(GateStateMachineTest, TransitionTable) {
    struct Row {
        int32_t state, counter, hold;
        double level;
        bool allowed;
        int32_t newState, newCounter;
        bool returns;
    };
    // Above the open threshold, between the two, and below the close threshold. The middle level
    // keeps an open gate open and reopens one in hold, but does not open a closed or released one.
    const double hi = 0.2, mid = 0.07, lo = 0.01;  // open 0.1, close 0.05
    // The sample that drops below the close threshold is already the first held one, so a hold of
    // 10 leaves a counter of 9. With a hold of 1 the counter is 0 at once, that sample still
    // returns true, and the next one releases. Reopening from hold leaves the counter as it is.
    const Row rows[] = {
        {kStateClosed, 0, 10, hi, true, kStateOpen, 0, true},
        {kStateReleased, 0, 10, 0.1, true, kStateOpen, 0, true},  // at the threshold opens
        {kStateClosed, 0, 10, hi, false, kStateClosed, 0, false},
        {kStateReleased, 0, 10, hi, false, kStateReleased, 0, false},
        {kStateClosed, 0, 10, mid, true, kStateClosed, 0, false},
        {kStateReleased, 0, 10, lo, true, kStateReleased, 0, false},
        {kStateOpen, 0, 10, mid, true, kStateOpen, 0, true},
        {kStateOpen, 0, 10, 0.05, false, kStateOpen, 0, true},  // at the close threshold, bleed ignored
        {kStateOpen, 0, 10, lo, true, kStateHold, 9, true},
        {kStateOpen, 0, 1, lo, true, kStateHold, 0, true},
        {kStateOpen, 0, 0, lo, true, kStateReleased, 0, false},
        {kStateOpen, 0, -5, lo, true, kStateReleased, 0, false},
        {kStateHold, 4, 10, mid, true, kStateOpen, 4, true},
        {kStateHold, 4, 10, mid, false, kStateHold, 3, true},
        {kStateHold, 4, 10, lo, true, kStateHold, 3, true},
        {kStateHold, 0, 10, lo, true, kStateReleased, 0, false},
        {kStateHold, 0, 10, hi, false, kStateReleased, 0, false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        GateStateMachine g;
        g.configure(0.1, 0.05, r.hold);
        // Set after configure, so that the row's starting state is what step sees. The return
        // value is true exactly when the new state is open or hold.
        g.state = r.state;
        g.holdCounter = r.counter;
        EXPECT_EQ(g.step(r.level, r.allowed), r.returns) << "row " << i;
        EXPECT_EQ(g.state, r.newState) << "row " << i;
        EXPECT_EQ(g.holdCounter, r.newCounter) << "row " << i;
    }
}

TEST(GateStateMachineTest, HoldsForExactlyHSamples) {
    for (int32_t h : {-3, 0, 1, 2, 5, 1249}) {
        GateStateMachine g;
        g.configure(0.1, 0.05, h);
        ASSERT_TRUE(g.step(1.0, true));
        int open = 0;
        while (g.step(0.0, true)) ASSERT_LT(++open, 100000);
        // With a hold of 2 the first silent step leaves the counter at 1, the second at 0, and the
        // third releases: two steps returned true. A hold of zero or less releases on the first
        // silent step.
        EXPECT_EQ(open, std::max(h, 0)) << "H " << h;
        EXPECT_EQ(g.state, kStateReleased);
        EXPECT_FALSE(g.step(0.0, true));
    }
}

// The block form walks exactly as single steps: levels hovering around both
// thresholds (NaN included), every kind of hold, blocks cut anywhere; the
// form that gives the states as runs too.
TEST(GateStateMachineTest, BlockStepWalksAsSingleSteps) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0.03, 0.12);
    std::vector<double> level(5000);
    // A plain array, because stepBlock takes a pointer to bool and vector<bool> does not store its
    // elements as such.
    std::unique_ptr<bool[]> allowed(new bool[level.size()]);
    for (size_t i = 0; i < level.size(); ++i) {
        // Every third stretch of 300 samples is silent, giving the short holds time to run out;
        // the rest wanders across both 0.05 and 0.1.
        level[i] = i % 997 == 0 ? std::numeric_limits<double>::quiet_NaN() : (i / 300 % 3 == 0 ? 0.0 : u(rng));
        allowed[i] = i / 170 % 4 != 1;
    }
    for (int32_t h : {-1, 0, 1, 7, 400}) {
        for (bool someRefused : {false, true}) {
            GateStateMachine single, block, runs;
            single.configure(0.1, 0.05, h);
            block.configure(0.1, 0.05, h);
            runs.configure(0.1, 0.05, h);
            size_t at = 0;
            // The block sizes run 0, 13, 26 up to 65, then 8, 21 and so on through every size from
            // 0 to 69. The empty first block checks that nothing moves when there are no samples.
            for (int32_t cut = 0; at < level.size(); cut = (cut + 13) % 70) {
                const auto n = static_cast<int32_t>(std::min<size_t>(cut, level.size() - at));
                std::vector<double> want(n), got(n, 0.0);
                bool anyWanted = false;
                // No state has the value -1 and neither gain is 0.0, so an entry the block form
                // failed to write shows up in the comparison.
                std::vector<int32_t> wantStates(n), gotStates(n, -1);
                for (int32_t i = 0; i < n; ++i) {
                    const bool on = single.step(level[at + i], !someRefused || allowed[at + i]);
                    want[i] = on ? 2.0 : -3.0;
                    wantStates[i] = single.state;
                    anyWanted = anyWanted || on;
                }
                // The refusal array is only passed in the form with the second flag; without it
                // the block must behave as if every sample were allowed, just as the single steps
                // do.
                const bool anyGot =
                    someRefused ? block.stepBlock<true, true>(&level[at], 2.0, -3.0, got.data(), n, gotStates.data(),
                                                              &allowed[at])
                                : block.stepBlock<true>(&level[at], 2.0, -3.0, got.data(), n, gotStates.data());
                ASSERT_EQ(want, got) << "H " << h << " from sample " << at;
                ASSERT_EQ(wantStates, gotStates) << "H " << h << " from sample " << at;
                ASSERT_EQ(anyWanted, anyGot) << "H " << h << " from sample " << at;
                ASSERT_EQ(single.state, block.state);
                // State and counter carry over to the next block, so a hold that spans a cut must
                // go on counting where it stopped.
                ASSERT_EQ(single.holdCounter, block.holdCounter);

                std::vector<double> gotByRuns(n, 0.0);
                GateStateRuns r;
                const bool anyByRuns =
                    someRefused ? runs.stepBlockRuns<true>(&level[at], 2.0, -3.0, gotByRuns.data(), n, r, &allowed[at])
                                : runs.stepBlockRuns(&level[at], 2.0, -3.0, gotByRuns.data(), n, r);
                std::vector<int32_t> statesOfRuns;
                for (int32_t k = 0; k < r.count; ++k) {
                    // Each end lies past the previous one, so no run is empty; the first end must
                    // be above 0.
                    ASSERT_GT(r.end[k], k > 0 ? r.end[k - 1] : 0) << "H " << h << " from sample " << at;
                    if (k > 0) {
                        // Neighbouring runs have different states, so one stretch of a state is
                        // never split in two.
                        ASSERT_NE(r.state[k], r.state[k - 1]) << "H " << h << " from sample " << at;
                    }
                    // Growing the vector fills just the new entries with this run's state: ends 3
                    // and 5 with open and hold give three opens and two holds. The later
                    // comparison also proves that the last run ends at n.
                    statesOfRuns.resize(static_cast<size_t>(r.end[k]), r.state[k]);
                }
                ASSERT_EQ(want, gotByRuns) << "runs: H " << h << " from sample " << at;
                ASSERT_EQ(wantStates, statesOfRuns) << "runs: H " << h << " from sample " << at;
                ASSERT_EQ(anyWanted, anyByRuns) << "runs: H " << h << " from sample " << at;
                ASSERT_EQ(single.state, runs.state);
                ASSERT_EQ(single.holdCounter, runs.holdCounter);
                at += static_cast<size_t>(n);
            }
        }
    }
}

TEST(GateStateMachineTest, KeyBetweenThresholdsAndBleedReject) {
    GateStateMachine g;
    g.configure(0.1, 0.05, 100);
    // Between close and open: a closed gate stays closed...
    for (int n = 0; n < 1000; ++n) ASSERT_FALSE(g.step(0.08, true));
    // ...an open one stays open.
    ASSERT_TRUE(g.step(0.1, true));
    for (int n = 0; n < 1000; ++n) ASSERT_TRUE(g.step(0.08, true));
    EXPECT_EQ(g.state, kStateOpen);

    // The reference louder than the key: an open gate stays open on a key
    // above the close threshold...
    for (int n = 0; n < 1000; ++n) ASSERT_TRUE(g.step(10.0, false));
    EXPECT_EQ(g.state, kStateOpen);
    // ...but in hold it does not re-open and releases on time.
    ASSERT_TRUE(g.step(0.0, true));
    ASSERT_EQ(g.state, kStateHold);
    // Starts at 1 because the step that entered hold was itself held. It left the counter at 99,
    // so 99 more steps return true, which makes 100.
    int held = 1;
    while (g.step(10.0, false)) ++held;
    EXPECT_EQ(held, 100);
    // And a closed gate stays closed however loud the key is.
    for (int n = 0; n < 1000; ++n) ASSERT_FALSE(g.step(1e6, false));
    EXPECT_EQ(g.state, kStateReleased);

    g.reset();
    EXPECT_EQ(g.state, kStateReleased);
    EXPECT_EQ(g.holdCounter, 0);
}

TEST(GateStateMachineTest, ConstructionAndConfigure) {
    GateStateMachine g;
    EXPECT_EQ(g.openThreshold, 0.01);
    EXPECT_EQ(g.closeThreshold, 0.0063);
    EXPECT_EQ(g.holdSamples, 0);
    EXPECT_EQ(g.state, kStateReleased);
    g.configure(0.1, 0.3, 7);  // close above open is limited to open
    EXPECT_EQ(g.closeThreshold, 0.1);
    EXPECT_EQ(g.holdSamples, 7);

    // An open gate ranks highest, then hold, released and closed; values that are no state rank
    // with closed.
    EXPECT_EQ(statePriority(kStateOpen), 3);
    EXPECT_EQ(statePriority(kStateHold), 2);
    EXPECT_EQ(statePriority(kStateReleased), 1);
    EXPECT_EQ(statePriority(kStateClosed), 0);
    EXPECT_EQ(statePriority(17), 0);
    EXPECT_EQ(statePriority(-1), 0);
}

// ---------------------------------------------------------------- expander

TEST(ExpanderTest, GainReductionCurve) {
    struct Case {
        double level, thr, ratio, knee, range, want;
    };
    // The result is a positive amount of reduction in dB. Below the knee it is (ratio - 1) *
    // (threshold - level), so -60 at ratio 4 gives 3 * 20 = 60. Within the knee it is (ratio - 1)
    // * (threshold - level + knee / 2)^2 / (2 * knee), and the range caps it: -200 at ratio 10
    // would be 1440 but stays at 90.
    const Case cases[] = {
        {-50.0, -40.0, 2.0, 6.0, 40.0, 10.0},
        {-40.0, -40.0, 2.0, 6.0, 40.0, 0.75},  // 1 x (0 + 3)^2 / 12
        {-37.0, -40.0, 2.0, 6.0, 40.0, 0.0},   // top of the knee
        {-43.0, -40.0, 2.0, 6.0, 40.0, 3.0},   // bottom of the knee meets the line
        {-38.5, -40.0, 2.0, 6.0, 40.0, 1.5 * 1.5 / 12.0},
        {-20.0, -40.0, 2.0, 6.0, 40.0, 0.0},
        {-60.0, -40.0, 4.0, 6.0, 90.0, 60.0},
        {-100.0, -40.0, 2.0, 6.0, 40.0, 40.0},  // range cap
        {-200.0, -40.0, 10.0, 0.0, 90.0, 90.0},
        {-60.0, -40.0, 2.0, 6.0, -5.0, 0.0},    // negative range: nothing
        {-90.0, -40.0, 1.0, 6.0, 40.0, 0.0},    // ratio 1: no expansion
        {-90.0, -40.0, 0.5, 6.0, 40.0, 0.0},
        {-90.0, -40.0, kNaN, 6.0, 40.0, 0.0},
        {-40.5, -40.0, 2.0, 0.0, 40.0, 0.5},    // hard corner
        {-39.5, -40.0, 2.0, 0.0, 40.0, 0.0},
        {-40.0, -40.0, 2.0, 0.0, 40.0, 0.0},
        {-41.0, -40.0, 3.0, -6.0, 40.0, 2.0},   // negative knee is a hard one
        {-41.0, -40.0, 3.0, kNaN, 40.0, 2.0},
        {kNaN, -40.0, 2.0, 6.0, 40.0, 0.0},
        {-std::numeric_limits<double>::infinity(), -40.0, 2.0, 6.0, 40.0, 40.0},
    };
    for (const auto& c : cases) {
        const ExpanderParams p{c.thr, c.ratio, c.knee, c.range};
        EXPECT_NEAR(expanderGainDb(c.level, p), c.want, 1e-12)
            << c.level << " thr " << c.thr << " ratio " << c.ratio << " knee " << c.knee << " range " << c.range;
    }
    const ExpanderParams d;
    EXPECT_NEAR(expanderGainDb(-50.0, d), 10.0, 1e-12);  // the defaults are -40, 2, 6, 40
}

TEST(ExpanderTest, HoldKeepsThePeakForHoldSamples) {
    ExpanderHold h;
    h.holdSamples = 3;
    const double in[] = {0.5, 0.2, 0.2, 0.2, 0.2, 0.1, 0.6, 0.6, 0.3, 0.3, 0.3, 0.3};
    // The peak 0.5 covers the three samples after it, then the output drops to 0.2. That drop
    // starts no new hold, so 0.1 follows at once. The second 0.6 equals the held peak and restarts
    // the count, which is why three samples of 0.3 still give 0.6.
    const double want[] = {0.5, 0.5, 0.5, 0.5, 0.2, 0.1, 0.6, 0.6, 0.6, 0.6, 0.6, 0.3};
    for (size_t i = 0; i < std::size(in); ++i) EXPECT_EQ(h.step(in[i]), want[i]) << i;

    ExpanderHold none;  // hold 0 follows the input
    EXPECT_EQ(none.step(0.5), 0.5);
    EXPECT_EQ(none.step(0.1), 0.1);
}

// ---------------------------------------------------------------- audio thread

TEST(AudioThreadTest, PerSampleCallsAndReconfigurationDoNotAllocate) {
    SlidingMaxWindow w;
    // Done before the counter exists, since sizing the ring may allocate. The capacity of 1200 for
    // 48000 Hz also covers the shorter windows at 44100 Hz, so the length set later is not cut.
    w.setCapacity(windowCapacity(48000.0));
    KeyFilterChain chain;
    StereoBiquad bp;
    MonitorFocusFilter mon;
    GateStateMachine g;
    ExpanderHold h;
    GainEnvelope e;
    KeyFilterConfig all;
    all.keyLpOn = all.keyBandOn = all.keyFocusOn = all.keyNotchOn = true;
    double sink = 0.0;
    // Counting covers everything from here to the check, so objects and buffers that may allocate
    // have to be set up above. No assertion stands in between, because a gtest failure message
    // would itself allocate.
    kvxtest::AllocCounter allocations;
    chain.configure(all);
    chain.setSampleRate(44100.0);
    bp.setSection(designBandPass(250.0, 2.0, 44100.0));
    BiquadSection focus[8];
    // The sections are designed into the local array, and the value returned is passed on as the
    // second argument; the design has finished before assign runs.
    mon.assign(focus, designFocus(150.0, 0.5, true, 44100.0, focus));
    w.setLength(detectorWindowSamples(44100.0, keyMaxFrequency(all)));
    g.configure(0.01, 0.005, 100);
    e.configure(44100.0, 1.0, 50.0, 40.0, false);
    for (int n = 0; n < 20000; ++n) {
        // The level switches every 2500 samples between full and a thousandth, above and below the
        // thresholds of 0.01 and 0.005, so the gate both opens and closes while allocations are
        // counted.
        const double x = std::sin(0.01 * n) * (n % 5000 < 2500 ? 1.0 : 0.001);
        // Odd and even samples go to different channels, so both sets of filter states are run.
        const KeyFilterOutput k = chain.process(n & 1, x);
        sink += bp.process(0, k.tap) + mon.process(1, x);
        const double level = w.push(std::fabs(k.output));
        const double held = h.step(level);
        // An open or held gate asks for 0 dB, otherwise the reduction is negated into a gain. The
        // small offset keeps log10 away from zero when the level is silent.
        sink += e.step(g.step(held, true) ? 0.0 : -expanderGainDb(20.0 * std::log10(held + 1e-9), {}));
    }
    // The clears belong to the counted stretch as well, so they have to come before the count is
    // read.
    w.clear();
    chain.clearStates();
    EXPECT_EQ(allocations.count(), 0);
    // Uses the accumulated output, so the work in the loop has a visible result, and shows that no
    // NaN or infinity came out of the chain.
    EXPECT_TRUE(std::isfinite(sink));
}
