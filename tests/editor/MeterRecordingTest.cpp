// The page tests' meter sequence comes from here: the real processor and controller
// run a known drum-like signal (decaying 180 Hz hits every 375 ms over a quiet noise
// floor, gated with the default settings) and the page function "getVxMeters" is
// polled every 32 ms of audio, as the page polls. With KVX_RECORD_METERS set to a
// file name the answers are written there (tests/page/fixtures/meter-sequence.json);
// otherwise the committed recording must still be what the controller answers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/VxBindings.h"
#include "tests/plugin/meters/MeterFlowFixture.h"
#include "tests/webhost/TestWebview.h"
#include "webview/JsonText.h"

namespace KorvaneVX::test {
namespace {

using webhost::Json;

constexpr int kBlock = 512;
constexpr int kBlocks = 188;       // 2.0 s at 48 kHz
constexpr int kBlocksPerPoll = 3;  // 32 ms

Json record() {
    MeterFlow flow(Carrier::kHostQueue);
    flow.start(48000.0, kBlock);
    // The page functions come with the first editor the controller makes.
    Steinberg::IPtr<Steinberg::IPlugView> editor = Steinberg::owned(flow.h.edit->createView("editor"));
    EXPECT_TRUE(editor);
    flow.openEditor(true);
    kvxtest::TestWebview web;
    flow.h.controller->getVxBindings()->Bind(&web);
    kvxtest::ProcessBlock audio({2}, {2}, kBlock);
    uint32_t noise = 12345;
    int64_t n = 0;
    const auto fill = [&](kvxtest::ProcessBlock& b, Steinberg::int32) {
        for (int i = 0; i < kBlock; ++i, ++n) {
            const double t = static_cast<double>(n % 18000) / 48000.0;  // a hit every 375 ms
            const double hit = 0.5 * std::exp(-t / 0.06) * std::sin(2.0 * 3.141592653589793 * 180.0 * t);
            noise = noise * 1664525u + 1013904223u;
            const double floor = 0.002 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
            b.input(0, 0)[i] = static_cast<float>(hit + floor);
            b.input(0, 1)[i] = static_cast<float>(0.8 * hit + floor);
        }
    };
    Json answers = Json::array();
    for (int done = 0; done < kBlocks; done += kBlocksPerPoll) {
        audio.run(*flow.processor, kBlocksPerPoll, kBlock, fill, [](kvxtest::ProcessBlock&, Steinberg::int32) {});
        flow.deliver();
        const auto answer = web.call("getVxMeters");
        EXPECT_TRUE(answer.has_value());
        if (answer) answers.push_back(*answer);
    }
    return answers;
}

// Numbers within 1e-6 (a libm may round a last bit differently), everything else equal.
::testing::AssertionResult same(const Json& a, const Json& b, const std::string& where) {
    if (a.is_number() && b.is_number()) {
        if (std::fabs(a.get<double>() - b.get<double>()) <= 1e-6) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << where << ": " << a << " vs " << b;
    }
    if (a.type() != b.type() || a.size() != b.size()) return ::testing::AssertionFailure() << where << ": shape differs";
    if (a.is_array()) {
        for (size_t i = 0; i < a.size(); ++i)
            if (auto r = same(a[i], b[i], where + "[" + std::to_string(i) + "]"); !r) return r;
        return ::testing::AssertionSuccess();
    }
    if (a.is_object()) {
        for (auto it = a.begin(); it != a.end(); ++it) {
            if (!b.contains(it.key())) return ::testing::AssertionFailure() << where << ": no " << it.key();
            if (auto r = same(it.value(), b[it.key()], where + "." + it.key()); !r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    return a == b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << where << ": " << a << " vs " << b;
}

TEST(MeterRecording, TheRecordedSequenceIsWhatTheControllerAnswers) {
    const Json answers = record();
    ASSERT_EQ(answers.size(), static_cast<size_t>((kBlocks + kBlocksPerPoll - 1) / kBlocksPerPoll));
    // The signal gates: open on every hit and shut in between, with slices all along.
    size_t slices = 0;
    bool opened = false, shut = false;
    for (const Json& a : answers) {
        slices += a.at("sk").size();
        for (const Json& s : a.at("ss")) (s.get<int>() == 1 ? opened : shut) = true;
    }
    EXPECT_EQ(slices, static_cast<size_t>(kBlocks * kBlock / 120));
    EXPECT_TRUE(opened && shut);

    if (const char* out = std::getenv("KVX_RECORD_METERS")) {
        std::ofstream(out, std::ios::binary) << webhost::toJsonText(answers) << "\n";
        return;
    }
#if defined(KVX_PAGE_FIXTURES)
    std::ifstream in(std::string(KVX_PAGE_FIXTURES) + "/meter-sequence.json", std::ios::binary);
    ASSERT_TRUE(in) << "no recording: run with KVX_RECORD_METERS=tests/page/fixtures/meter-sequence.json";
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(same(answers, Json::parse(text.str()), "answers"));
#endif
}

}  // namespace
}  // namespace KorvaneVX::test
