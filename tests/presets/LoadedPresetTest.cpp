// The loaded-preset record on the controller and its PRST payload.

#include <gtest/gtest.h>

#include <bit>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "plugin/parameters/ParamIds.h"
#include "plugin/state/ByteAppend.h"
#include "presets/PresetChunk.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/support/TempUserProfile.h"

namespace KorvaneVX {
namespace {

using test::ControllerHost;

// A payload as the format lays it out, written by hand.
std::vector<uint8_t> payload(uint32_t nameLength, size_t nameBytes, uint32_t count, size_t entries) {
    // The stated name length and count are separate from the bytes and entries really written, so
    // a caller can make a payload that lies about itself. An entry takes 12 bytes: a 4-byte id and
    // an 8-byte double.
    std::vector<uint8_t> bytes;
    appendU32(bytes, nameLength);
    bytes.insert(bytes.end(), nameBytes, 'n');
    appendU32(bytes, count);
    for (size_t i = 0; i < entries; ++i) {
        appendU32(bytes, 100 + uint32_t(i));
        appendDouble(bytes, 0.5);
    }
    return bytes;
}

TEST(PresetChunk, DecodeAcceptsTheLimitsAndRefusesOneBeyondThem) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool decodes;
    };
    // Three entries are stated, and the last lacks one byte of its double.
    std::vector<uint8_t> cutInLastEntry = payload(4, 4, 3, 3);
    cutInLastEntry.pop_back();
    std::vector<uint8_t> withTail = payload(4, 4, 2, 2);
    withTail.insert(withTail.end(), {1, 2, 3});
    // Leaves two of the four count bytes after the name.
    std::vector<uint8_t> noCount = payload(4, 4, 0, 0);
    noCount.resize(noCount.size() - 2);
    // Limits and lengths are checked apart: 4097 complete entries fail on the limit, while a count
    // of 4000 is within it and fails because a single entry follows. Extra bytes at the end are
    // tolerated.
    const Case cases[] = {
        {"name of 1024 bytes", payload(1024, 1024, 0, 0), true},
        {"name of 1025 bytes", payload(1025, 1025, 0, 0), false},
        {"4096 entries", payload(1, 1, 4096, 4096), true},
        {"4097 entries", payload(1, 1, 4097, 4097), false},
        {"cut inside the last entry", cutInLastEntry, false},
        {"bytes after the last entry", withTail, true},
        {"empty name", payload(0, 0, 0, 0), false},
        {"name longer than the payload", payload(9, 4, 0, 0), false},
        {"no count", noCount, false},
        {"count beyond the bytes", payload(4, 4, 4000, 1), false},
        {"fewer than 4 bytes", {1, 0, 0}, false},
    };
    for (const Case& c : cases) {
        // Starts with an old record, so a refusal has to clear both name and values and not just
        // return false.
        LoadedPresetState out{"stale", {{1, 1.0}}};
        EXPECT_EQ(decodePresetChunk(c.bytes.data(), c.bytes.size(), out), c.decodes) << c.what;
        if (!c.decodes) {
            EXPECT_TRUE(out.name.empty() && out.values.empty()) << c.what;
        }
    }
}

TEST(PresetChunk, EncodesTheLayoutAndAtMost4096Values) {
    LoadedPresetState state{"Drums/Kick", {{101, 0.25}, {900, -1.5}}};
    // The name length 10 comes first, then the name without a terminator, then the entry count 2.
    std::vector<uint8_t> expected = {10, 0, 0, 0, 'D', 'r', 'u', 'm', 's', '/', 'K', 'i', 'c', 'k', 2, 0, 0, 0};
    appendU32(expected, 101);
    appendDouble(expected, 0.25);
    appendU32(expected, 900);
    appendDouble(expected, -1.5);
    const std::vector<uint8_t> bytes = encodePresetChunk(state);
    EXPECT_EQ(bytes, expected);
    LoadedPresetState back;
    ASSERT_TRUE(decodePresetChunk(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.name, state.name);
    ASSERT_EQ(back.values.size(), 2u);
    EXPECT_EQ(back.values[1].id, 900u);  // the decoder judges no id or value
    EXPECT_EQ(back.values[1].value, -1.5);

    LoadedPresetState large{"x", std::vector<PresetValue>(5000, PresetValue{101, 0.5})};
    // Marks the entries on both sides of the cut: the one at index 4095 must be the last stored,
    // and the one at 4096 must be lost.
    large.values[4095].id = 4095;
    large.values[4096].id = 4096;
    const std::vector<uint8_t> capped = encodePresetChunk(large);
    // Two 4-byte fields, the one-byte name and 4096 entries of 12 bytes make 49161 bytes.
    EXPECT_EQ(capped.size(), 8u + 1u + 12u * 4096u);
    ASSERT_TRUE(decodePresetChunk(capped.data(), capped.size(), back));
    ASSERT_EQ(back.values.size(), 4096u);
    EXPECT_EQ(back.values.back().id, 4095u);
}

// The bounds match those of the decoder: lengths 1 and 1024 pass, 0 and 1025 do not.
TEST(PresetChunk, OnlyNamesOfOneTo1024BytesAreStorable) {
    EXPECT_FALSE(isStorablePresetName({"", {}}));
    EXPECT_TRUE(isStorablePresetName({"a", {}}));
    EXPECT_TRUE(isStorablePresetName({std::string(1024, 'a'), {}}));
    EXPECT_FALSE(isStorablePresetName({std::string(1025, 'a'), {}}));
}

TEST(LoadedPreset, HoldsTheNameAndTheValuesAtTheTimeUntilTheSameNameIsCleared) {
    ControllerHost h(false);
    h.start();
    EXPECT_TRUE(h.controller->loadedPresetSnapshot().name.empty());

    // Both edits come before setLoadedPreset(), which copies the parameter values as they are at
    // that moment. Bypass is changed too, to show that it stays out of the record.
    h.edit->setParamNormalized(kThreshold, 0.25);
    h.edit->setParamNormalized(kBypass, 1.0);
    h.controller->setLoadedPreset("Drums/Kick \xC3\xA9");
    h.edit->setParamNormalized(kThreshold, 0.75);  // later edits leave the record alone

    const LoadedPresetState snapshot = h.controller->loadedPresetSnapshot();
    EXPECT_EQ(snapshot.name, "Drums/Kick \xC3\xA9");
    // The 58 listed parameters without Bypass.
    ASSERT_EQ(snapshot.values.size(), 57u);
    // Advances only for recorded parameters, so the positions after Bypass shift down by one.
    size_t k = 0;
    for (const ParamId id : kParamIdList) {
        if (id == kBypass) continue;
        EXPECT_EQ(snapshot.values[k++].id, uint32_t(id));
    }
    // The threshold is second in the list, and it still has the value from before the later edit.
    EXPECT_EQ(snapshot.values[1].value, 0.25);

    // Names are compared byte for byte and in full, so none of these three calls may clear the
    // record.
    h.controller->clearLoadedPresetIf("drums/kick \xC3\xA9");  // differs in letter case
    h.controller->clearLoadedPresetIf("Drums/Kick");           // a prefix
    h.controller->clearLoadedPresetIf("");
    EXPECT_EQ(h.controller->loadedPresetSnapshot().name, "Drums/Kick \xC3\xA9");
    h.controller->clearLoadedPresetIf("Drums/Kick \xC3\xA9");
    EXPECT_TRUE(h.controller->loadedPresetSnapshot().name.empty());
    EXPECT_TRUE(h.controller->loadedPresetSnapshot().values.empty());
}

TEST(LoadedPreset, AHostSavingStateOnAnotherThreadSeesWholeRecords) {
    kvxtest::TempUserProfile profile;
    ControllerHost h(false);
    h.start();
    std::atomic<bool> done{false};
    std::thread saver([&] {
        while (!done.load()) {
            const LoadedPresetState s = h.controller->loadedPresetSnapshot();
            // Name and values must change together: either no name and no values, or a name with
            // all 57. A mixture would mean that the snapshot caught a record half written.
            EXPECT_TRUE(s.name.empty() ? s.values.empty() : s.values.size() == 57u);
            // owned() takes over the reference that new created, so each pass frees its stream.
            auto stream = Steinberg::owned(new Steinberg::MemoryStream);
            EXPECT_EQ(h.edit->getState(stream), Steinberg::kResultOk);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        h.controller->setLoadedPreset(i % 2 ? "Drums/Kick" : "General/Default");
        // Odd passes store "Drums/Kick", so the clear takes effect when i is an odd multiple of 3,
        // such as 3, 9 or 15. On even multiples the names differ and the record stays. The saver
        // can thus meet both empty and filled records.
        if (i % 3 == 0) h.controller->clearLoadedPresetIf("Drums/Kick");
    }
    // Must come before join(), or the saver would loop forever. The thread uses h and done by
    // reference, so it has to end before they go out of scope.
    done.store(true);
    saver.join();
}

}  // namespace
}  // namespace KorvaneVX
