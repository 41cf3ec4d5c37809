// kvxowners: who holds the memory of one instance. Makes each owner on its own, as an
// instance makes it (engine parts prepared for the rate and block size, the processor
// and the controller through their factories with a host context, set up and
// activated), and prints the heap it took and the size of the object itself.
//   kvxowners [-r RATE] [-b BLOCK]

#include "engine/multiband/AlignmentConfig.h"
#include "engine/multiband/AlignmentRings.h"
#include "engine/dsp/DelayLine.h"
#include "engine/GateEngine.h"
#include "engine/multiband/LinearPhaseCrossover.h"
#include "engine/meters/MeterRecorder.h"
#include "engine/multiband/MultibandMixer.h"
#include "engine/multiband/SpareBuffers.h"
#include "engine/link/LinkMembership.h"
#include "plugin/controller/KorvaneVXController.h"
#include "plugin/processor/KorvaneVXProcessor.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

double heapNow() {
    const struct mallinfo2 m = mallinfo2();
    return static_cast<double>(m.uordblks) + static_cast<double>(m.hblkhd);
}

void row(const char* owner, double heap, size_t object) {
    std::printf("%-44s %10.1f %10.1f\n", owner, heap / 1024.0, static_cast<double>(object) / 1024.0);
}

// Heap taken by make() and kept while its result lives.
template <typename Make>
double heapOf(Make make) {
    const double before = heapNow();
    auto kept = make();
    const double after = heapNow();
    (void)kept;
    return after - before;
}

}  // namespace

int main(int argc, char** argv) {
    double rate = 48000.0;
    int32 block = 512;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "-r") rate = std::atof(argv[i + 1]);
        else if (a == "-b") block = std::atoi(argv[i + 1]);
    }
    std::printf("one instance at %.0f Hz, maximum block %d\n", rate, block);
    std::printf("%-44s %10s %10s\n", "owner (kB)", "heap", "object");

    const int32_t capacity = alignmentRingCapacity(rate, block);
    char label[96];
    std::snprintf(label, sizeof label, "engine: alignment rings (%d samples)", capacity);
    row(label, heapOf([&] { return std::make_unique<AlignmentRings>(capacity); }), sizeof(AlignmentRings));
    row("engine: linear-phase crossover", heapOf([&] { return SpareBuffers::makeCrossover(rate); }),
        sizeof(LinearPhaseCrossover));
    row("engine: zero-latency crossover and mixer", heapOf([&] {
            auto x = std::make_unique<MultibandMixer>();
            x->prepare(rate);
            return x;
        }), sizeof(MultibandMixer));
    row("engine: two lookahead lines", heapOf([&] {
            auto x = std::make_unique<DelayLine[]>(2);
            x[0].prepare(rate, GateEngine::kMaxLookaheadMs);
            x[1].prepare(rate, GateEngine::kMaxLookaheadMs);
            return x;
        }), 2 * sizeof(DelayLine));
    row("engine: meter slices", 0.0, sizeof(MeterRecorder));
    SpareBuffers spares;
    const auto engineWith = [&](const GateSettings& s) {
        return heapOf([&] {
            auto x = std::make_unique<GateEngine>(&spares);
            x->prepare(rate, block);
            x->fitBuffers(s);
            return x;
        });
    };
    row("engine: whole, default settings", engineWith(GateSettings{}), sizeof(GateEngine));
    GateSettings linear;
    linear.multiband = true;
    linear.crossoverPhase = kPhaseLinear;
    row("engine: whole, linear-phase multiband", engineWith(linear), sizeof(GateEngine));
    GateSettings receiver;
    receiver.linkGroup = 1;
    row("engine: whole, link receiver", engineWith(receiver), sizeof(GateEngine));
    row("process: spares for this rate and size", heapOf([&] {
            auto x = std::make_unique<SpareBuffers>();
            x->addUser(rate, capacity);
            x->removeUser(rate, capacity);  // keeps no thread running; the spares are made again below
            x->addUser(rate, capacity);
            return x;
        }), sizeof(SpareBuffers));

    HostApplication host;
    // The first member of a hub makes the hub; later members take a slot and its ring.
    VxLink::LinkMembership firstMember;
    firstMember.join(0);
    row("link hub slot ring (per member)", heapOf([] {
            auto m = std::make_unique<VxLink::LinkMembership>();
            m->join(0);
            return m;
        }), sizeof(VxLink::LinkMembership));

    ProcessSetup setup{kRealtime, kSample32, block, rate};
    // An active instance holds the process's spares, which are counted above.
    FUnknown* firstUnknown = KorvaneVX::KorvaneVXProcessor::createInstance(nullptr);
    FUnknownPtr<IComponent> firstComponent(firstUnknown);
    FUnknownPtr<IAudioProcessor> firstProcessor(firstUnknown);
    firstComponent->initialize(&host);
    firstProcessor->setupProcessing(setup);
    firstComponent->setActive(true);
    {
        const double before = heapNow();
        FUnknown* unknown = KorvaneVX::KorvaneVXProcessor::createInstance(nullptr);
        FUnknownPtr<IComponent> component(unknown);
        FUnknownPtr<IAudioProcessor> processor(unknown);
        component->initialize(&host);
        processor->setupProcessing(setup);
        component->setActive(true);
        row("processor: made, initialized, set up, active", heapNow() - before,
            sizeof(KorvaneVX::KorvaneVXProcessor));
        std::printf("  of which the link hub slot ring above and the meter queue (8 blocks of 704 bytes)\n");
        component->setActive(false);
        component->terminate();
        unknown->release();
    }
    {
        const double before = heapNow();
        FUnknown* unknown = KorvaneVX::KorvaneVXController::createInstance(nullptr);
        FUnknownPtr<IEditController> controller(unknown);
        controller->initialize(&host);
        row("controller: made and initialized", heapNow() - before, sizeof(KorvaneVX::KorvaneVXController));
        controller->terminate();
        unknown->release();
    }
    firstComponent->setActive(false);
    firstComponent->terminate();
    firstUnknown->release();
    return 0;
}
