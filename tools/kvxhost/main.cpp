// kvxhost: loads a VST 3 bundle and lists what it offers or renders an audio file through it.

#include "tools/kvxhost/EditorSession.h"
#include "tools/vst3host/module/FactoryClasses.h"
#include "tools/vst3host/OfflineRenderer.h"
#include "tools/vst3host/ParameterSettingText.h"
#include "tools/vst3host/module/PluginDescription.h"
#include "tools/vst3host/PluginInstance.h"
#include "tools/vst3host/module/Vst3Module.h"
#include "tools/vst3host/audio/WavFile.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace kvxhost;

// Exit codes let a caller tell a malformed command line (2) from work that was understood but
// failed (1); success is 0.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// The adjacent literals join into one string. The edit section depends on the same KVX_HOST_EDIT
// switch as the edit branch in main, so help and commands must change together. The lone semicolon
// after the #endif ends the declaration in both configurations.
const char* const kUsage =
    "usage: kvxhost list BUNDLE\n"
    "       kvxhost render BUNDLE IN.wav OUT.wav [--sidechain SC.wav] [--set ID_OR_TITLE=NORMALIZED ...]\n"
    "                      [--block N] [--offline]\n"
    "\n"
    "list    the bundle's classes, the buses of its first audio module and its parameters\n"
    "render  IN.wav (mono or stereo) through the plug-in at the file's sample rate into OUT.wav\n"
    "        (32-bit float), then print the latency, the MIDI notes and the output parameters.\n"
    "        --sidechain  a mono or stereo file of the same rate for the sidechain bus\n"
    "        --set        a parameter by id or title to a normalized value 0..1, applied in the\n"
    "                     first block; several may follow one --set or each have their own\n"
    "        --block      block size in samples (default 512)\n"
    "        --offline    process in offline mode (default realtime)\n"
#if KVX_HOST_EDIT
    "       kvxhost edit BUNDLE [--seconds S] [--screenshot OUT.ppm] [--input silence|hits|none]\n"
    "\n"
    "edit    the plug-in's editor in a window of its own, until it is closed (or S seconds\n"
    "        passed); edits reach the processor, whose values of the edited parameters are\n"
    "        printed at the end. --screenshot writes the window's picture at the end;\n"
    "        --input: what is processed (silence, a decaying hit every 375 ms, or no audio)\n"
#endif
    ;

// An empty problem prints the help text alone, without an error line. Output goes to stderr, so it
// doesn't mix with results on stdout; main prints the same text to stdout when help is asked for.
int usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "kvxhost: %s\n\n", problem.c_str());
    std::fputs(kUsage, stderr);
    return kUsageError;
}

// Returning the exit code lets callers report and leave in one statement, as in "return
// fail(error)".
int fail(const std::string& problem) {
    std::fprintf(stderr, "kvxhost: %s\n", problem.c_str());
    return kFailure;
}

// Names appear in table order, joined by commas without spaces: with automate and list set the
// result is "automate,list". Bits that have no table entry are skipped, and "-" stands for no
// named bit, so the printed column isn't blank.
std::string flagNames(uint32 flags, const std::vector<std::pair<uint32, const char*>>& names) {
    std::string text;
    for (const auto& [bit, name] : names) {
        if (!(flags & bit)) continue;
        if (!text.empty()) text += ',';
        text += name;
    }
    return text.empty() ? "-" : text;
}

std::string busFlagNames(uint32 flags) {
    return flagNames(flags, {{BusInfo::kDefaultActive, "default-active"}, {BusInfo::kIsControlVoltage, "control-voltage"}});
}

// The cast keeps the bit pattern and only makes the signed flags fit flagNames. The listing prints
// the raw number beside this text, so a bit without a name here can still be seen there.
std::string parameterFlagNames(int32 flags) {
    return flagNames(static_cast<uint32>(flags), {{ParameterInfo::kCanAutomate, "automate"},
                                                  {ParameterInfo::kIsReadOnly, "read-only"},
                                                  {ParameterInfo::kIsWrapAround, "wrap-around"},
                                                  {ParameterInfo::kIsList, "list"},
                                                  {ParameterInfo::kIsHidden, "hidden"},
                                                  {ParameterInfo::kIsProgramChange, "program-change"},
                                                  {ParameterInfo::kIsBypass, "bypass"}});
}

// Linear search; the first match wins. The result points into the caller's vector, so it holds
// only while that vector lives and isn't modified. It is null when the id is unknown, which
// callers have to check.
const ParameterDescription* parameterWithId(const std::vector<ParameterDescription>& parameters, ParamID id) {
    for (const ParameterDescription& p : parameters)
        if (p.id == id) return &p;
    return nullptr;
}

// The "?" covers ids the controller's list doesn't contain, which can happen for output parameters
// reported by the processor.
std::string titleOf(const std::vector<ParameterDescription>& parameters, ParamID id) {
    const ParameterDescription* p = parameterWithId(parameters, id);
    return p ? p->title : "?";
}

void describeSignal(const char* what, const std::string& path, const AudioData& audio) {
    std::printf("%s: %s (%d channel%s, %.0f Hz, %lld frames)\n", what, path.c_str(), audio.channelCount(),
                audio.channelCount() == 1 ? "" : "s", audio.sampleRate, static_cast<long long>(audio.frameCount()));
}

// Goes from what the module alone can tell (entry, factory, classes) to what needs a living
// instance (buses, parameters). If no audio module can be created, the classes have therefore
// already been printed when the command fails.
int listBundle(const std::string& bundle) {
    std::string error;
    auto module = Vst3Module::load(bundle, error);
    if (!module) return fail(error);
    std::printf("module: %s (entry: %s)\n", module->binaryPath().c_str(),
                module->entryName().empty() ? "none" : module->entryName().c_str());

    FactoryDescription factoryInfo;
    // Factory information is optional: when it can't be read the line is left out and the listing
    // goes on.
    if (readFactoryInfo(module->factory(), factoryInfo))
        std::printf("factory: vendor \"%s\" url \"%s\" email \"%s\" flags %d\n", factoryInfo.vendor.c_str(),
                    factoryInfo.url.c_str(), factoryInfo.email.c_str(), factoryInfo.flags);

    const std::vector<ClassDescription> classes = readFactoryClasses(module->factory());
    std::printf("classes (%zu):\n", classes.size());
    for (std::size_t i = 0; i < classes.size(); ++i) {
        const ClassDescription& c = classes[i];
        std::printf("  %zu  \"%s\"  \"%s\"  cid %s  cardinality %d\n", i, c.category.c_str(), c.name.c_str(),
                    cidToHex(c.cid).c_str(), c.cardinality);
        // The extended fields are printed only for classes whose description says it has them; the
        // others get just the first line.
        if (c.hasInfo2)
            std::printf("     subcategories \"%s\"  vendor \"%s\"  version \"%s\"  sdk \"%s\"  flags %u\n",
                        c.subCategories.c_str(), c.vendor.c_str(), c.version.c_str(), c.sdkVersion.c_str(),
                        c.classFlags);
    }

    // Declared after the module so that it is destroyed first: the instance's code lives in the
    // module's binary, which has to stay loaded until the instance is gone. renderFile keeps the
    // same order.
    auto instance = PluginInstance::createFirstAudioModule(module->factory(), error);
    if (!instance) return fail(error);

    const std::vector<BusDescription> buses = readBuses(instance->component());
    std::printf("buses (%zu):\n", buses.size());
    for (const BusDescription& b : buses)
        std::printf("  %s %-6s %d  \"%s\"  %d channel%s  %s  %s\n", b.mediaType == kAudio ? "audio" : "event",
                    b.direction == kInput ? "input" : "output", b.index, b.name.c_str(), b.channelCount,
                    b.channelCount == 1 ? "" : "s", b.busType == kMain ? "main" : "aux", busFlagNames(b.flags).c_str());

    // Buses were read from the component, parameters come from the controller: VST 3 splits the
    // plug-in into these two halves.
    const std::vector<ParameterDescription> parameters = readParameters(instance->controller());
    std::printf("parameters (%zu):\n", parameters.size());
    for (const ParameterDescription& p : parameters)
        std::printf("  %u  \"%s\"  units \"%s\"  default %.6f  steps %d  flags %d (%s)\n", p.id, p.title.c_str(),
                    p.units.c_str(), p.defaultNormalized, p.stepCount, p.flags, parameterFlagNames(p.flags).c_str());
    return 0;
}

struct RenderArguments {
    std::string bundle, inputPath, outputPath, sidechainPath;
    // Kept as text while parsing, because an id or title can only be resolved once the plug-in is
    // loaded and its parameters are known.
    std::vector<std::string> settings;  // "ID_OR_TITLE=NORMALIZED"
    // In samples; the parser accepts 1 to 65536.
    int32 blockSize = 512;
    bool offline = false;
};

// Empty on success, else what is wrong.
std::string parseRenderArguments(int argc, char** argv, RenderArguments& args) {
    std::vector<std::string> positional;
    // Starts at 2 because argv[0] is the program and argv[1] the command. Options and positional
    // arguments may be mixed freely; only the order among the positional ones matters.
    for (int i = 2; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--sidechain") {
            if (++i >= argc) return "--sidechain needs a file";
            args.sidechainPath = argv[i];
        } else if (arg == "--block") {
            if (++i >= argc) return "--block needs a number";
            const std::string_view text = argv[i];
            // from_chars stops at the first character that isn't part of the number, so the end
            // pointer is compared as well: "512x" parses 512 but leaves "x" and is refused. Empty
            // text and values too large for the type are caught by the error code.
            const auto parsed = std::from_chars(text.data(), text.data() + text.size(), args.blockSize);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || args.blockSize < 1 ||
                args.blockSize > 65536)
                return "--block needs a whole number from 1 to 65536";
        } else if (arg == "--set") {
            // One --set takes every following argument that contains '=' and doesn't start with
            // "--". In "--set 5=0.5 Gain=1 out.wav" it takes two settings and leaves out.wav as a
            // positional argument. The remembered size shows whether it took at least one.
            const std::size_t before = args.settings.size();
            while (i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--" &&
                   std::string_view(argv[i + 1]).find('=') != std::string_view::npos)
                args.settings.emplace_back(argv[++i]);
            if (args.settings.size() == before) return "--set needs ID_OR_TITLE=NORMALIZED";
        } else if (arg == "--offline") {
            args.offline = true;
        } else if (arg.substr(0, 2) == "--") {
            return "unknown option " + std::string(arg);
        } else {
            positional.emplace_back(arg);
        }
    }
    // Checked after the loop, since options may stand before, between or after the three paths.
    if (positional.size() != 3) return "render needs BUNDLE, IN.wav and OUT.wav";
    args.bundle = positional[0];
    args.inputPath = positional[1];
    args.outputPath = positional[2];
    return {};
}

// Runs from cheap checks to expensive work: audio files are read before the plug-in is loaded,
// settings are resolved before rendering, and the output file is written only after the render has
// succeeded.
int renderFile(const RenderArguments& args) {
    std::string error;
    AudioData input;
    if (!readAudioFile(args.inputPath, input, error)) return fail(error);
    AudioData sidechain;
    // An empty path means no sidechain was asked for; the renderer then gets a null pointer
    // instead of an empty signal.
    const bool haveSidechain = !args.sidechainPath.empty();
    if (haveSidechain && !readAudioFile(args.sidechainPath, sidechain, error)) return fail(error);

    auto module = Vst3Module::load(args.bundle, error);
    if (!module) return fail(error);
    auto instance = PluginInstance::createFirstAudioModule(module->factory(), error);
    if (!instance) return fail(error);
    const std::vector<ParameterDescription> parameters = readParameters(instance->controller());

    RenderOptions options;
    options.blockSize = args.blockSize;
    options.processMode = args.offline ? kOffline : kRealtime;
    // The first setting that can't be resolved ends the run before any audio is processed. It
    // counts as a failure rather than a usage error, as the answer depends on this plug-in's
    // parameters.
    for (const std::string& text : args.settings) {
        ParameterSetting setting;
        const std::string problem = resolveSetting(text, parameters, setting);
        if (!problem.empty()) return fail(problem);
        options.settings.push_back(setting);
    }

    describeSignal("input", args.inputPath, input);
    if (haveSidechain) describeSignal("sidechain", args.sidechainPath, sidechain);
    // Echoes the resolved id and title, so the user can see which parameter each setting actually
    // matched.
    for (const ParameterSetting& s : options.settings)
        std::printf("set: %u \"%s\" = %.6f\n", s.id, titleOf(parameters, s.id).c_str(), s.normalized);

    RenderResult result;
    if (!renderAudio(*instance, input, haveSidechain ? &sidechain : nullptr, options, result, error)) return fail(error);
    if (!writeWavFile(args.outputPath, result.output, error)) return fail(error);

    std::printf("block size: %d, mode: %s\n", options.blockSize, args.offline ? "offline" : "realtime");
    std::printf("latency: %u samples\n", result.latencySamples);
    std::printf("notes (%zu):\n", result.notes.size());
    // The bracketed number is the velocity on the MIDI scale: 0.5 gives 63.5, which lround takes
    // away from zero to 64.
    for (const MidiNote& n : result.notes)
        std::printf("  %lld  %-3s  channel %d  pitch %d  velocity %.4f (%ld)\n", static_cast<long long>(n.sampleOffset),
                    n.noteOn ? "on" : "off", n.channel, n.pitch, static_cast<double>(n.velocity),
                    std::lround(static_cast<double>(n.velocity) * 127.0));
    // Warns that the note list above is incomplete; nothing is printed when no event was lost.
    if (result.droppedEvents > 0)
        std::printf("  (%lld output events did not fit a block's list and were lost)\n",
                    static_cast<long long>(result.droppedEvents));
    std::printf("output parameters (%zu):\n", result.outputParameters.size());
    for (const OutputParameter& p : result.outputParameters) {
        std::printf("  %u  \"%s\"  %.6f", p.id, titleOf(parameters, p.id).c_str(), p.value);
        // The lookup may give null for an id outside the controller's list, hence the test before
        // stepCount is read. A step count of 1 marks a two-state parameter in VST 3, the kind for
        // which a count of switch-ons has a meaning.
        const ParameterDescription* d = parameterWithId(parameters, p.id);
        if (d && d->stepCount == 1) std::printf("  (switched on %lld times)", static_cast<long long>(p.timesSwitchedOn));
        std::printf("\n");
    }
    describeSignal("output", args.outputPath, result.output);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without a command there is no particular problem to name, so only the help text appears.
    if (argc < 2) return usage("");
    const std::string_view command = argv[1];
    if (command == "-h" || command == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "list") {
        if (argc != 3) return usage("list needs exactly one BUNDLE");
        return listBundle(argv[2]);
    }
    if (command == "render") {
        RenderArguments args;
        // Parsing problems go through usage, with help text and code 2; errors from renderFile
        // itself give code 1.
        const std::string problem = parseRenderArguments(argc, argv, args);
        if (!problem.empty()) return usage(problem);
        return renderFile(args);
    }
#if KVX_HOST_EDIT
    if (command == "edit") {
        EditOptions options;
        for (int i = 2; i < argc; ++i) {
            const std::string_view arg = argv[i];
            // An option that comes last, without its value, fails this test and the similar ones
            // below, and ends in the branch for unknown options, which prints the edit synopsis.
            if (arg == "--seconds" && i + 1 < argc) {
                char* end = nullptr;
                options.seconds = std::strtod(argv[++i], &end);
                // strtod leaves end at the first character it can't use, so "5s" is refused.
                // Writing the range check as a negated >= also refuses NaN, for which every
                // ordered comparison is false.
                if (*end != 0 || !(options.seconds >= 0)) return usage("--seconds needs a number");
            } else if (arg == "--screenshot" && i + 1 < argc) {
                options.screenshot = argv[++i];
            } else if (arg == "--input" && i + 1 < argc) {
                options.input = argv[++i];
                if (options.input != "silence" && options.input != "hits" && options.input != "none")
                    return usage("--input is silence, hits or none");
            } else if (arg.substr(0, 2) == "--" || !options.bundle.empty()) {
                return usage("edit takes BUNDLE [--seconds S] [--screenshot OUT.ppm] [--input silence|hits|none]");
            } else {
                options.bundle = arg;
            }
        }
        // Options alone get through the loop, so the bundle's presence has to be tested
        // separately.
        if (options.bundle.empty()) return usage("edit needs a BUNDLE");
        return runEditor(options);
    }
#endif
    return usage("unknown command " + std::string(command));
}
