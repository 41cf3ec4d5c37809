// The built bundle, loaded the way a host loads it: through its exports only.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "tools/vst3host/audio/DrumPattern.h"
#include "tools/vst3host/module/FactoryClasses.h"
#include "tools/vst3host/OfflineRenderer.h"
#include "tools/vst3host/ParameterSettingText.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/module/Vst3Module.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <fstream>
#endif

using namespace Steinberg;

namespace {

// A failed load is recorded with the loader's own error text and comes back as null, so each test
// asserts on the module before it uses it. EXPECT is needed here because gtest's ASSERT macros can
// only stand in functions that return void.
std::unique_ptr<kvxhost::Vst3Module> loadBundle() {
    std::string error;
    auto module = kvxhost::Vst3Module::load(KVX_BUNDLE_PATH, error);
    EXPECT_TRUE(module) << error;
    return module;
}

constexpr Vst::ParamID kReleaseId = 105;
constexpr Vst::ParamID kMidiOutId = 500;
constexpr Vst::ParamID kThresholdId = 101;

// addRef returns the count with the new reference included, and taking one off gives the count
// before this call: a sole owner sees addRef return 2 and gets 1. The result is a snapshot, so it
// means something only while no other thread is taking or releasing references.
uint32 refCountOf(FUnknown* obj) {
    const uint32 n = obj->addRef();
    obj->release();
    return n - 1;
}

// Linux hosts call ModuleEntry and ModuleExit; on Windows only the counted
// InitDll and ExitDll exist, which the host calls instead.
#if defined(_WIN32)
const std::vector<std::string> kEntryPoints = {"ExitDll", "GetPluginFactory", "InitDll"};
const std::vector<std::string> kInternals = {"ModuleEntry", "ModuleExit", "DllMain", "gPluginFactory",
                                             "_ZN10KorvaneVX18KorvaneVXProcessor14createInstanceEPv"};
constexpr const char* kEntryName = "InitDll";
#else
// The two lists are looked up name by name here, so their order has no effect. The Windows list of
// entry points is also compared whole with a sorted list and has to stay in alphabetical order.
const std::vector<std::string> kEntryPoints = {"ExitDll", "GetPluginFactory", "InitDll", "ModuleEntry", "ModuleExit"};
const std::vector<std::string> kInternals = {"_ZN10KorvaneVX18KorvaneVXProcessor14createInstanceEPv",
                                             "gPluginFactory"};
constexpr const char* kEntryName = "ModuleEntry";
#endif

// First in this file, so that its controllers are the first the loaded module makes.
TEST(Bundle, ControllersOnTwoThreadsAtOnceShareNoMutableState) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    IPluginFactory* factory = module->factory();
    const auto classes = kvxhost::readFactoryClasses(factory);
    // The controller is picked by position below, as classes[1], so the count has to be settled
    // first.
    ASSERT_EQ(classes.size(), 2u);
    constexpr int kThreads = 2;
    // One slot per thread: each thread writes its own element only, and the totals are read after
    // the joins, so no lock is needed.
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Vst::IEditController* controller = nullptr;
            // A thread that gets no controller returns with its slot still at 0, and the
            // comparison with 500 after the joins reports it.
            if (factory->createInstance(classes[1].cid, Vst::IEditController::iid,
                                        reinterpret_cast<void**>(&controller)) != kResultOk)
                return;
            if (controller->initialize(nullptr) == kResultOk) {
                const char16 typed[] = {u'-', u'1', u'2', u'.', u'5', 0};
                // A digit followed by a low surrogate with no high one before it is not valid
                // UTF-16. The controller must answer kResultFalse for it, not accept the leading
                // 1.
                const char16 loneSurrogate[] = {u'1', 0xDC00, 0};
                for (int i = 0; i < 500; ++i) {
                    Vst::ParamValue value = -1.0;
                    Vst::String128 text{};
                    // The three calls run in this order and stop at the first wrong answer:
                    // "-12.5" parses, the broken text is refused, and whatever value then holds is
                    // turned into text. Only the result codes are compared, so a round counts when
                    // all three are as expected.
                    const bool ok = controller->getParamValueByString(kThresholdId, const_cast<char16*>(typed), value) ==
                                        kResultTrue &&
                                    controller->getParamValueByString(kThresholdId, const_cast<char16*>(loneSurrogate),
                                                                      value) == kResultFalse &&
                                    controller->getParamStringByValue(kThresholdId, value, text) == kResultTrue;
                    if (ok) ++good[t];
                }
                // terminate pairs with a successful initialize and is skipped if that failed,
                // while the reference from createInstance is given back either way.
                controller->terminate();
            }
            controller->release();
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(good[t], 500) << t;
}

TEST(Bundle, ExportsOnlyTheEntryPoints) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    for (const std::string& name : kEntryPoints) EXPECT_TRUE(module->exportsSymbol(name.c_str())) << name;
    for (const std::string& name : kInternals) EXPECT_FALSE(module->exportsSymbol(name.c_str())) << name;
    EXPECT_EQ(module->entryName(), kEntryName);
}

#if !defined(_WIN32)
// The editor's browser runs as a helper beside the module; the module itself pulls
// no toolkit into the host.
TEST(Bundle, ShipsTheBrowserHelperBesideTheModuleAndLoadsNoToolkit) {
    // X_OK asks that the file exists and that this user may execute it, so a helper copied without
    // its execute permission fails too.
    const std::string helper = std::string(KVX_BUNDLE_PATH) + "/Contents/x86_64-linux/KorvaneVX-browser";
    EXPECT_EQ(access(helper.c_str(), X_OK), 0) << helper;
    auto module = loadBundle();
    ASSERT_TRUE(module);
    // The map covers the whole process and is read while the module is still held, so libraries
    // that came in with it are listed. A toolkit linked into the test program itself would fail
    // this check as well.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        for (const char* name : {"libgtk", "libgdk", "libwebkit", "libjavascriptcore"})
            EXPECT_EQ(line.find(name), std::string::npos) << line;
}
#endif

#if defined(_WIN32)
// The names in the module's export directory, read from the loaded image.
std::vector<std::string> exportedNames(HMODULE module) {
    // On Windows a module handle is the address at which the image is mapped, so the relative
    // addresses in its headers are simply added to it.
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    std::vector<std::string> names;
    // A zero address means that the image has no export directory; following it would read the DOS
    // header as if it were one.
    if (entry.VirtualAddress == 0) return names;
    const auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + entry.VirtualAddress);
    const auto* nameRvas = reinterpret_cast<const DWORD*>(base + dir->AddressOfNames);
    // Both counts matter: with 3 names and 5 functions the list ends up as the 3 names and two
    // "#ordinal" entries, which can't equal the expected three.
    for (DWORD i = 0; i < dir->NumberOfNames; ++i) names.emplace_back(reinterpret_cast<const char*>(base + nameRvas[i]));
    // Exports by ordinal alone would have no name: count them as unnamed.
    for (DWORD i = dir->NumberOfNames; i < dir->NumberOfFunctions; ++i) names.emplace_back("#ordinal");
    return names;
}

TEST(Bundle, ExportDirectoryHoldsExactlyTheThreeEntryPoints) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    const std::string& path = module->binaryPath();
    std::wstring widePath(path.begin(), path.end());  // the build path is ASCII
    // LoadLibraryW needs backslashes in a path, and with the same spelling it finds the image that
    // is already loaded.
    std::replace(widePath.begin(), widePath.end(), L'/', L'\\');
    // The module is loaded already: this only adds a reference to the same image.
    HMODULE image = LoadLibraryW(widePath.c_str());
    ASSERT_NE(image, nullptr) << path;
    std::vector<std::string> names = exportedNames(image);
    // The names were copied into strings of their own, so they outlive this release, which
    // balances the LoadLibraryW above.
    FreeLibrary(image);
    // Sorting makes the vector comparison independent of the order in the directory; "#ordinal"
    // entries would come first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kEntryPoints);
}
#endif

TEST(Bundle, FactoryIsSharedUntilItsLastReleaseThenBuiltAgain) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    IPluginFactory* first = module->factory();
    // The starting count is measured, not assumed, because the module object already holds a
    // reference of its own.
    const uint32 before = refCountOf(first);
    IPluginFactory* second = module->callGetPluginFactory();
    EXPECT_EQ(second, first);
    // Each GetPluginFactory call hands its caller one reference, which is why second is released
    // although it is the same object as first.
    EXPECT_EQ(refCountOf(first), before + 1);
    second->release();
    module->releaseFactory();  // the last reference: the module forgets its factory

    // first may dangle from here on and is not used again. The new pointer is not compared with it
    // either, since a new factory may land at the old address; a count of exactly 1 is what shows
    // a factory with no earlier owner.
    IPluginFactory* fresh = module->callGetPluginFactory();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(refCountOf(fresh), 1u);
    const auto classes = kvxhost::readFactoryClasses(fresh);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0].name, "KorvaneVX");
    EXPECT_EQ(classes[1].name, "KorvaneVXController");
    fresh->release();
}

TEST(Bundle, FactoryFoundAndReleasedOnManyThreadsIsFreedOnceEachTime) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    module->releaseFactory();  // the host's last reference: from here on each loop builds and frees one
    constexpr int kThreads = 4;
    constexpr int kRounds = 5000;
    std::vector<std::thread> threads;
    std::vector<int> classCounts(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&module, &classCounts, t] {
            for (int i = 0; i < kRounds; ++i) {
                // The four threads overlap at random: a call may join a factory that another
                // thread holds, or arrive just as the last reference goes and need a new one. Both
                // must yield a usable object.
                IPluginFactory* factory = module->callGetPluginFactory();
                if (!factory) return;
                // Each round adds 2, so a full run gives 10000 per thread. A null factory ends the
                // thread early and leaves its total short.
                classCounts[t] += factory->countClasses();
                factory->release();
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(classCounts[t], 2 * kRounds) << t;
    // With the threads gone, a count of 1 shows that no reference from the 20000 rounds was left
    // behind.
    IPluginFactory* last = module->callGetPluginFactory();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(refCountOf(last), 1u);
    last->release();
}

// Taking the array by reference lets N follow the size of the field. The whole field is compared,
// not just the text: expected is zero-filled and keeps its last byte zero, so leftover characters
// after the terminator fail as well.
template <size_t N>
void expectField(const char8 (&field)[N], const char* text, const char* what) {
    char expected[N] = {};
    std::strncpy(expected, text, N - 1);
    EXPECT_EQ(std::memcmp(field, expected, N), 0) << what << ": \"" << field << "\"";
}

TEST(Bundle, ClassInfosAreExact) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    IPluginFactory* f = module->factory();
    PFactoryInfo fi{};
    ASSERT_EQ(f->getFactoryInfo(&fi), kResultOk);
    expectField(fi.vendor, "KorvaneDSP", "vendor");
    EXPECT_EQ(fi.flags, 16);
    ASSERT_EQ(f->countClasses(), 2);

    FUnknownPtr<IPluginFactory2> f2(f);
    ASSERT_TRUE(f2);
    struct Expected {
        const char* category;
        const char* name;
        uint32 flags;
        const char* sub;
    };
    // The order is part of what is checked: the processor comes first and the controller second,
    // and other tests here create the controller from index 1.
    const Expected expected[2] = {{"Audio Module Class", "KorvaneVX", 1, "Fx|Dynamics"},
                                  {"Component Controller Class", "KorvaneVXController", 0, ""}};
    TUID cids[2];
    for (int32 i = 0; i < 2; ++i) {
        PClassInfo2 ci{};
        ASSERT_EQ(f2->getClassInfo2(i, &ci), kResultOk);
        // Both ids are kept beyond the loop, to show that they differ and that the processor names
        // the second as its controller.
        std::memcpy(cids[i], ci.cid, sizeof(TUID));
        EXPECT_EQ(ci.cardinality, PClassInfo::kManyInstances);
        expectField(ci.category, expected[i].category, "category");
        expectField(ci.name, expected[i].name, "name");
        EXPECT_EQ(ci.classFlags, expected[i].flags);
        expectField(ci.subCategories, expected[i].sub, "subCategories");
        // The classes leave their vendor empty; the name stands in the factory info checked above.
        expectField(ci.vendor, "", "vendor");
        expectField(ci.version, "1.1.0.0", "version");
        expectField(ci.sdkVersion, "VST 3.8.0", "sdkVersion");
    }
    EXPECT_NE(std::memcmp(cids[0], cids[1], sizeof(TUID)), 0);

    // The processor names the controller class as its controller.
    std::string error;
    auto plugin = kvxhost::PluginInstance::createFirstAudioModule(f, error);
    ASSERT_TRUE(plugin) << error;
    TUID controllerCid;
    ASSERT_EQ(plugin->component()->getControllerClassId(controllerCid), kResultOk);
    EXPECT_EQ(std::memcmp(controllerCid, cids[1], sizeof(TUID)), 0);
}

// Normalized value of a plain value, asked of the plug-in's own controller.
double normalized(kvxhost::PluginInstance& p, Vst::ParamID id, double plain) {
    // The plug-in does the conversion, so the tests can state plain values such as 5 ms without
    // repeating the parameter's range or curve.
    return p.controller()->plainParamToNormalized(id, plain);
}


TEST(Bundle, GatesADrumPatternAndTriggersOneNotePerHit) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    std::string error;
    auto plugin = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
    ASSERT_TRUE(plugin) << error;

    const kvxhost::DrumPattern pattern = kvxhost::makeDrumPattern(48000, 6, 0.5);
    kvxhost::RenderOptions options;
    // 480 samples are 10 ms at 48 kHz, so a hit spans many blocks and note offsets must come out
    // right across block borders.
    options.blockSize = 480;
    // With a release of 5 ms the gate has long closed by the time the shut stretch is measured,
    // 420 ms into each hit.
    options.settings = {{kMidiOutId, 1.0}, {kReleaseId, normalized(*plugin, kReleaseId, 5.0)}};
    kvxhost::RenderResult result;
    ASSERT_TRUE(kvxhost::renderAudio(*plugin, pattern.audio, nullptr, options, result, error)) << error;
    ASSERT_EQ(result.latencySamples, 48u);  // the default 1 ms lookahead at 48 kHz
    // The output lags the input by this many samples, so input sample n is compared with output
    // sample n + 48 throughout.
    const auto L = static_cast<size_t>(result.latencySamples);
    const auto& in = pattern.audio.channels[0];
    const auto& out = result.output.channels[0];

    std::vector<kvxhost::MidiNote> ons, offs;
    for (const auto& n : result.notes) (n.noteOn ? ons : offs).push_back(n);
    // Both counts are asserted before the loop, which uses the hit number as index into ons and
    // offs.
    ASSERT_EQ(ons.size(), pattern.hitStarts.size());
    ASSERT_EQ(offs.size(), pattern.hitStarts.size());

    for (size_t h = 0; h < pattern.hitStarts.size(); ++h) {
        const auto start = static_cast<size_t>(pattern.hitStarts[h]);
        // Open: 5..150 ms into the hit, the output is exactly the delayed input.
        for (size_t n = start + 240; n < start + 7200; ++n) ASSERT_EQ(out[n + L], in[n]) << "hit " << h << " at " << n;
        // Shut: the last 80 ms before the next hit carry only bleed, 40 dB down
        // (until the lookahead opens the gate just ahead of the next onset).
        for (size_t n = start + 20160; n + L < start + 24000; ++n) {
            // Very quiet input is skipped, as dividing by a value near zero would make the ratio
            // meaningless. Elsewhere 40 dB down is a factor of 0.01.
            if (std::fabs(in[n]) > 1e-3f) {
                ASSERT_NEAR(out[n + L] / in[n], 0.01, 1e-4) << "hit " << h << " at " << n;
            }
        }
        // The note goes out as the hit's onset leaves the lookahead, 20 ms long.
        EXPECT_GE(ons[h].sampleOffset, static_cast<int64>(start + L));
        // The note may trail the delayed onset by up to 48 samples, 1 ms, but never precede it.
        // For a hit at 24000 it must lie in 24048 to 24096, and its end 960 samples, 20 ms, later.
        EXPECT_LE(ons[h].sampleOffset, static_cast<int64>(start + L + 48));
        EXPECT_EQ(offs[h].sampleOffset, ons[h].sampleOffset + 960);
        EXPECT_EQ(ons[h].pitch, 36);
        EXPECT_EQ(ons[h].channel, 9);
        EXPECT_GT(ons[h].velocity, 0.0f);
    }
}

TEST(Bundle, StateSavedFromOneInstanceRendersIdenticallyInAnother) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    std::string error;
    auto a = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
    ASSERT_TRUE(a) << error;
    const kvxhost::DrumPattern pattern = kvxhost::makeDrumPattern(44100, 4, 0.4);
    kvxhost::RenderOptions options;
    options.settings = {{kMidiOutId, 1.0},
                        {kThresholdId, normalized(*a, kThresholdId, -30.0)},
                        {kReleaseId, normalized(*a, kReleaseId, 80.0)}};
    kvxhost::RenderResult ra;
    ASSERT_TRUE(kvxhost::renderAudio(*a, pattern.audio, nullptr, options, ra, error)) << error;
    std::vector<char> state;
    ASSERT_TRUE(a->saveComponentState(state, error)) << error;
    // The exact size is pinned, so a field added to or dropped from the saved state shows up here.
    EXPECT_EQ(state.size(), 500u);

    auto b = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
    ASSERT_TRUE(b) << error;
    ASSERT_TRUE(b->loadComponentState(state, error)) << error;
    // Loading must reach the controller as well as the processor, or an editor would show other
    // values than those heard.
    EXPECT_DOUBLE_EQ(b->controller()->getParamNormalized(kThresholdId), normalized(*a, kThresholdId, -30.0));
    kvxhost::RenderResult rb;
    // The second render gets default options with no settings, so the values set on the first
    // instance can reach it through the loaded state alone. Neither render sets a block size, so
    // both split the audio alike, and the samples are compared for exact equality.
    ASSERT_TRUE(kvxhost::renderAudio(*b, pattern.audio, nullptr, kvxhost::RenderOptions{}, rb, error)) << error;
    EXPECT_EQ(ra.output.channels, rb.output.channels);
    ASSERT_EQ(ra.notes.size(), rb.notes.size());
    for (size_t i = 0; i < ra.notes.size(); ++i) EXPECT_EQ(ra.notes[i].sampleOffset, rb.notes[i].sampleOffset);
}

TEST(Bundle, CommandLineSettingsReachOnlyWritableParameters) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    std::string error;
    auto plugin = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
    ASSERT_TRUE(plugin) << error;
    const auto parameters = kvxhost::readParameters(plugin->controller());
    struct Case {
        const char* text;
        const char* problem;  // part of the message; null: accepted
    };
    const Case cases[] = {
        {"101=0.25", nullptr},
        {"threshold=1", nullptr},
        {"900=0.5", "read-only"},
        {"901=1", "read-only"},
        {"Gain Reduction=0", "read-only"},
        {"gate open=0", "read-only"},
        {"902=0.5", "no parameter"},
        {"101=1.5", "no normalized value"},
    };
    for (const Case& c : cases) {
        kvxhost::ParameterSetting setting;
        // An empty string means that the setting was accepted. Otherwise it holds a message, of
        // which just the telling part is matched, so the rest can be reworded freely.
        const std::string problem = kvxhost::resolveSetting(c.text, parameters, setting);
        if (c.problem == nullptr)
            EXPECT_EQ(problem, "") << c.text;
        else
            EXPECT_NE(problem.find(c.problem), std::string::npos) << c.text << ": " << problem;
    }
}

TEST(Bundle, RendersRefuseFilesWhoseRateNoInterfaceRuns) {
    auto module = loadBundle();
    ASSERT_TRUE(module);
    std::string error;
    auto plugin = kvxhost::PluginInstance::createFirstAudioModule(module->factory(), error);
    ASSERT_TRUE(plugin) << error;
    kvxhost::AudioData input;
    input.channels.assign(1, std::vector<float>(256, 0.25f));
    kvxhost::RenderResult result;
    // The largest 32-bit signed integer stands for absurd rates, and 1 Hz above the limit pins the
    // border itself.
    for (const double rate : {2147483647.0, kvxhost::kMaxRenderSampleRate + 1.0}) {
        input.sampleRate = rate;
        EXPECT_FALSE(kvxhost::renderAudio(*plugin, input, nullptr, {}, result, error)) << rate;
        EXPECT_NE(error.find("sample rate"), std::string::npos) << error;
    }
    // The limit itself must still render, on the same instance that was just refused twice. 1536
    // samples for 1 ms put that limit at 1536000 Hz.
    input.sampleRate = kvxhost::kMaxRenderSampleRate;
    ASSERT_TRUE(kvxhost::renderAudio(*plugin, input, nullptr, {}, result, error)) << error;
    EXPECT_EQ(result.latencySamples, 1536u);  // 1 ms of lookahead
}

}  // namespace
