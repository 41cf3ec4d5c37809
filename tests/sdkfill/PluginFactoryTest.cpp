// The class factory: what it reports of itself and its classes, what it makes,
// and the process-wide pointer it clears when it goes.

#include "public.sdk/source/main/pluginfactory.h"
#include "public.sdk/source/vst/vstaudioeffect.h"

#include "kvx/Utf16.h"

#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Counts the CountedEffect objects alive, so that a leaked reference shows up as a number above
// zero.
int gLiveEffects = 0;
// Records the context of the latest createEffect call. SetUp does not reset it, so it means
// something only after a creation in the same test.
void* gLastContext = nullptr;

class CountedEffect : public AudioEffect {
public:
    CountedEffect() { ++gLiveEffects; }
    ~CountedEffect() override { --gLiveEffects; }
};

// The new object starts with one reference, which passes to the caller. The cast through
// IAudioProcessor settles which of the inherited FUnknown bases is returned.
FUnknown* createEffect(void* context) {
    gLastContext = context;
    return static_cast<IAudioProcessor*>(new CountedEffect);
}

FUnknown* createNothing(void*) { return nullptr; }

// SetUp registers the first two ids. The third stays free, so a test can register it as a further
// class or use it as an unknown one.
const TUID kEffectCid = INLINE_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const TUID kOtherCid = INLINE_UID(0x55555555, 0x66666666, 0x77777777, 0x88888888);
const TUID kUnicodeCid = INLINE_UID(0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC);

// Builds the same description on each call, so a test can compare what the factory returns with a
// fresh copy instead of sharing the registered object.
PClassInfo2 effectInfo() {
    return PClassInfo2(kEffectCid, PClassInfo::kManyInstances, "Audio Module Class", "Probe", 1, "Fx|Dynamics", "",
                       "1.1.0.0", "VST 3.8.0");
}

class PluginFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        gLiveEffects = 0;
        factory = owned(new CPluginFactory(PFactoryInfo("Probe Vendor", "https://example.invalid", "x@example.invalid",
                                                        PFactoryInfo::kUnicode)));
        // Both descriptions are locals that end with SetUp, while the tests read the class data
        // later, so the factory has to keep its own copies.
        const PClassInfo2 info2 = effectInfo();
        ASSERT_TRUE(factory->registerClass(&info2, createEffect, &context));
        const PClassInfo info(kOtherCid, 1, "Component Controller Class", "Other");
        // The pointer type selects the overload: this one takes the short PClassInfo. No context
        // is passed, and createNothing ignores its argument.
        ASSERT_TRUE(factory->registerClass(&info, createNothing));
    }
    // Runs before the fixture's members are destroyed, so the factory still exists here. Effects
    // must have been released by the test or by the factory's own failure path.
    void TearDown() override { EXPECT_EQ(gLiveEffects, 0); }
    IPtr<CPluginFactory> factory;
    int context = 0;
};

TEST_F(PluginFactoryTest, ReportsFactoryInfoAndAnswersAllFactoryInterfaces) {
    PFactoryInfo info;
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Probe Vendor");
    EXPECT_STREQ(info.url, "https://example.invalid");
    // The fixture passes kUnicode alone, whose value is 16.
    EXPECT_EQ(info.flags, 16);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

    FUnknown* unknown = static_cast<IPluginFactory*>(factory.get());
    EXPECT_TRUE(FUnknownPtr<IPluginFactory>(unknown));
    EXPECT_TRUE(FUnknownPtr<IPluginFactory2>(unknown));
    EXPECT_TRUE(FUnknownPtr<IPluginFactory3>(unknown));
    EXPECT_FALSE(FUnknownPtr<IComponent>(unknown));
    EXPECT_EQ(factory->setHostContext(nullptr), kNotImplemented);
}

TEST_F(PluginFactoryTest, ClassInfosComeBackByteForByteInRegistrationOrder) {
    ASSERT_EQ(factory->countClasses(), 2);
    const PClassInfo2 expected = effectInfo();

    PClassInfo2 info2;
    // The fill pattern makes the comparison strict: a byte the factory leaves unwritten stays 0xAB
    // and differs from the expected one. The cast to void* keeps compilers from warning about
    // memset on a class type.
    std::memset(static_cast<void*>(&info2), 0xAB, sizeof info2);
    ASSERT_EQ(factory->getClassInfo2(0, &info2), kResultOk);
    EXPECT_EQ(std::memcmp(&info2, &expected, sizeof info2), 0);

    PClassInfo info;
    ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
    // A TUID is 16 raw bytes that may include zeros, so it is compared with memcmp and not as a
    // string.
    EXPECT_EQ(std::memcmp(info.cid, kEffectCid, sizeof(TUID)), 0);
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Probe");

    // A class registered with the short form has empty extended fields.
    ASSERT_EQ(factory->getClassInfo2(1, &info2), kResultOk);
    EXPECT_STREQ(info2.name, "Other");
    // info2 still holds the first class from above, with class flag 1, so these checks also show
    // that old fields are overwritten.
    EXPECT_EQ(info2.classFlags, 0u);
    EXPECT_STREQ(info2.subCategories, "");
    EXPECT_STREQ(info2.version, "");
}

TEST_F(PluginFactoryTest, UnicodeInfoIsTheWideFormOfTheRegisteredText) {
    PClassInfoW w;
    ASSERT_EQ(factory->getClassInfoUnicode(0, &w), kResultOk);
    EXPECT_EQ(std::memcmp(w.cid, kEffectCid, sizeof(TUID)), 0);
    EXPECT_EQ(w.cardinality, PClassInfo::kManyInstances);
    // Category and subcategories stay 8-bit in the wide structure and are compared directly; name,
    // vendor and versions are UTF-16 and are converted first.
    EXPECT_STREQ(w.category, "Audio Module Class");
    EXPECT_EQ(kvx::utf16ToUtf8(w.name), "Probe");
    EXPECT_EQ(w.classFlags, 1u);
    EXPECT_STREQ(w.subCategories, "Fx|Dynamics");
    EXPECT_EQ(kvx::utf16ToUtf8(w.vendor), "");
    EXPECT_EQ(kvx::utf16ToUtf8(w.version), "1.1.0.0");
    EXPECT_EQ(kvx::utf16ToUtf8(w.sdkVersion), "VST 3.8.0");
    // The rest of every text array is zero.
    for (std::size_t i = 9; i < PClassInfoW::kVersionSize; ++i) ASSERT_EQ(w.sdkVersion[i], 0) << i;
    // "Probe" has five characters, so index 5 is its terminator and the check covers it together
    // with the unused tail. The loop above starts at 9 for the same reason, after "VST 3.8.0".
    for (std::size_t i = 5; i < PClassInfo::kNameSize; ++i) ASSERT_EQ(w.name[i], 0) << i;
}

TEST_F(PluginFactoryTest, TextsFillingTheirWholeArrayStayInsideIt) {
    PClassInfo2 full = effectInfo();
    std::memset(full.name, 'n', sizeof full.name);        // no terminating zero
    std::memset(full.sdkVersion, 'v', sizeof full.sdkVersion);
    // A separate id keeps this class distinct from the one SetUp registered with the same
    // description. It becomes the third class, at index 2.
    std::memcpy(full.cid, kUnicodeCid, sizeof(TUID));
    ASSERT_TRUE(factory->registerClass(&full, createEffect));
    PClassInfoW w;
    ASSERT_EQ(factory->getClassInfoUnicode(2, &w), kResultOk);
    // The wide array has kNameSize elements and the last is kept for the terminator, so one 'n' is
    // dropped.
    EXPECT_EQ(kvx::utf16ToUtf8(w.name), std::string(PClassInfo::kNameSize - 1, 'n'));
    EXPECT_EQ(kvx::utf16ToUtf8(w.sdkVersion), std::string(PClassInfoW::kVersionSize - 1, 'v'));
    EXPECT_EQ(w.classFlags, 1u);  // the field after the name is untouched
}

TEST_F(PluginFactoryTest, UnicodeRegisteredClassHasNoEightBitInfo) {
    PClassInfoW w(kUnicodeCid, 1, "Audio Module Class", STR16("Wide"), 0, "Fx", STR16("V"), STR16("1.0"), STR16("VST 3.8.0"));
    ASSERT_TRUE(factory->registerClass(&w, createEffect));
    PClassInfo2 info2;
    // The index is valid, so the answer is kResultFalse and not kInvalidArgument: the class exists
    // but has no 8-bit description to give.
    EXPECT_EQ(factory->getClassInfo2(2, &info2), kResultFalse);
    PClassInfo info;
    EXPECT_EQ(factory->getClassInfo(2, &info), kResultFalse);
    PClassInfoW back;
    ASSERT_EQ(factory->getClassInfoUnicode(2, &back), kResultOk);
    EXPECT_EQ(std::memcmp(&back, &w, sizeof w), 0);

    void* obj = nullptr;
    // FIDString is a character pointer, but here it carries the 16 raw id bytes, not text ending
    // in zero.
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kUnicodeCid), IAudioProcessor::iid, &obj), kResultOk);
    // createInstance stored a pointer to the requested interface, so it must be cast to that same
    // type. Without this release TearDown would find a live effect.
    static_cast<IAudioProcessor*>(obj)->release();
}

TEST_F(PluginFactoryTest, BadIndexOrNullInfoIsAnInvalidArgument) {
    PClassInfo info;
    PClassInfo2 info2;
    PClassInfoW w;
    // Two classes use indexes 0 and 1, so the values test one below the range, the first past it
    // and one far beyond.
    for (int32 index : {-1, 2, 1000}) {
        EXPECT_EQ(factory->getClassInfo(index, &info), kInvalidArgument) << index;
        EXPECT_EQ(factory->getClassInfo2(index, &info2), kInvalidArgument) << index;
        EXPECT_EQ(factory->getClassInfoUnicode(index, &w), kInvalidArgument) << index;
    }
    EXPECT_EQ(factory->getClassInfo(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo2(0, nullptr), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfoUnicode(0, nullptr), kInvalidArgument);
    // The cast names the overload, since a bare null pointer would fit more than one.
    EXPECT_FALSE(factory->registerClass(static_cast<const PClassInfo2*>(nullptr), createEffect));
    const PClassInfo2 info2Valid = effectInfo();
    EXPECT_FALSE(factory->registerClass(&info2Valid, nullptr));
    EXPECT_EQ(factory->countClasses(), 2);
}

TEST_F(PluginFactoryTest, CreatesTheClassWithOneReferenceThroughTheAskedInterface) {
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kEffectCid), IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    // The address given at registration reaches the create function unchanged.
    EXPECT_EQ(gLastContext, &context);
    EXPECT_EQ(gLiveEffects, 1);
    auto* component = static_cast<IComponent*>(obj);
    // A result of 2 shows that the object arrived with exactly one reference. The first release
    // undoes this addRef, the second gives up the caller's reference and destroys the effect.
    EXPECT_EQ(component->addRef(), 2u);
    component->release();
    EXPECT_EQ(component->release(), 0u);
    EXPECT_EQ(gLiveEffects, 0);
}

TEST_F(PluginFactoryTest, RefusedCreationsLeaveNoObjectBehind) {
    void* obj = reinterpret_cast<void*>(1);
    // Unknown class.
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kUnicodeCid), IComponent::iid, &obj), kNoInterface);
    // obj was set to a non-null dummy before the call, so null here proves that the factory wrote
    // to it on failure.
    EXPECT_EQ(obj, nullptr);
    // Known class, interface it does not have: the made object is released again.
    obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kEffectCid), IEditController::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(gLiveEffects, 0);
    // A create function that fails.
    obj = reinterpret_cast<void*>(1);
    // createNothing returns null, and the factory reports that with the same result as a missing
    // interface.
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kOtherCid), IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // Null arguments.
    EXPECT_EQ(factory->createInstance(nullptr, IComponent::iid, &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kEffectCid), nullptr, &obj), kInvalidArgument);
    EXPECT_EQ(factory->createInstance(reinterpret_cast<FIDString>(kEffectCid), IComponent::iid, nullptr),
              kInvalidArgument);
    EXPECT_EQ(gLiveEffects, 0);
}

TEST(PluginFactoryPointer, LastReleaseClearsTheProcessWideFactory) {
    gPluginFactory = new CPluginFactory(PFactoryInfo("V", "", "", PFactoryInfo::kUnicode));
    CPluginFactory* first = gPluginFactory;
    EXPECT_EQ(first->addRef(), 2u);
    EXPECT_EQ(first->release(), 1u);
    // The pointer must stay as long as a reference remains; only the release that reaches 0 clears
    // it.
    EXPECT_EQ(gPluginFactory, first);
    EXPECT_EQ(first->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
}

TEST(PluginFactoryPointer, AnotherFactoryGoingLeavesThePointerAlone) {
    gPluginFactory = new CPluginFactory(PFactoryInfo("V", "", "", PFactoryInfo::kUnicode));
    CPluginFactory* global = gPluginFactory;
    auto* other = new CPluginFactory(PFactoryInfo("W", "", "", PFactoryInfo::kUnicode));
    other->release();
    // A factory that is destroyed may clear the pointer only if it points to itself; clearing it
    // regardless would lose the one still in use.
    EXPECT_EQ(gPluginFactory, global);
    // Gives up the reference from new, so the pointer is null again and no factory outlives the
    // test.
    global->release();
    EXPECT_EQ(gPluginFactory, nullptr);
}

}  // namespace
