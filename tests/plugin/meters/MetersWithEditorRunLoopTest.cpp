// Meters in a host that has no data-exchange queue and hands out its run loop
// only with an editor: through the editor's plug frame, and in some hosts also
// through the component handler once an editor was made. The processor is
// activated before any editor exists, and editors and activation come and go in
// any order; the meters reach the controller whenever an editor is open.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "plugin/processor/KorvaneVXProcessor.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/host/TestPlugFrame.h"
#include "tests/host/ProcessBlock.h"
#include "tests/plugin/controller/ControllerTestSupport.h"
#include "tests/plugin/processor/ProcessorTestSupport.h"

#if SMTG_OS_LINUX

namespace KorvaneVX::test {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

enum class Step {
    kActivate,
    kDeactivate,
    kOpenEditor,   // createView, then the frame with the loop
    kCloseEditor,  // the frame taken back, the view released
    kMetersMove,   // a sine played now shows on the controller's meters
    kNoTimerLeft,  // nothing of the plug-in ticks on the host's loop
};

class EditorRunLoopHost {
public:
    explicit EditorRunLoopHost(bool handlerOffersLoop) : offerOnHandler(handlerOffersLoop) {
        loop = owned(new kvxtest::TestRunLoop);
        frame = owned(new kvxtest::TestPlugFrame);
        frame->runLoop = loop;
        h.start();
        processor = owned(static_cast<IAudioProcessor*>(KorvaneVXProcessor::createInstance(nullptr)));
        component = FUnknownPtr<IComponent>(processor);
        EXPECT_EQ(component->initialize(h.host->unknownCast()), kResultOk);
        FUnknownPtr<IConnectionPoint> controllerSide(h.edit);
        FUnknownPtr<IConnectionPoint> processorSide(processor);
        connection.emplace(controllerSide, processorSide);
        EXPECT_EQ(connection->result(), kResultOk);
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(processor->setupProcessing(setup), kResultOk);
    }
    ~EditorRunLoopHost() {
        run(Step::kCloseEditor);
        if (active) component->setActive(false);
        connection.reset();
        component->terminate();
    }

    void run(Step step) {
        switch (step) {
            case Step::kActivate:
                ASSERT_EQ(component->setActive(true), kResultOk);
                active = true;
                break;
            case Step::kDeactivate:
                ASSERT_EQ(component->setActive(false), kResultOk);
                active = false;
                break;
            case Step::kOpenEditor:
                ASSERT_FALSE(view);
                // Such a host makes its editor object, which knows the loop, before it asks for the view.
                if (offerOnHandler) h.handler->setRunLoop(loop);
                view = owned(h.edit->createView(ViewType::kEditor));
                ASSERT_TRUE(view);
                ASSERT_EQ(view->setFrame(frame), kResultTrue);
                break;
            case Step::kCloseEditor:
                if (!view) break;
                view->setFrame(nullptr);
                view = nullptr;
                break;
            case Step::kMetersMove: {
                h.controller->takeMeterSnapshot();  // what came before counts for nothing
                block.run(*processor, 8, 512, [this](kvxtest::ProcessBlock& b, int32) {
                    fillSine(b, 0, 2, 0.5, 441.0, played);
                    played += 512;
                }, [](kvxtest::ProcessBlock&, int32) {});
                loop->advance(5);
                const MeterSnapshot s = h.controller->takeMeterSnapshot();
                EXPECT_TRUE(s.fresh);
                EXPECT_NEAR(s.inputPeakDb[0], 20.0 * std::log10(0.5), 1.0);
                EXPECT_GT(s.slices.size(), 0u);
                break;
            }
            case Step::kNoTimerLeft: EXPECT_EQ(loop->timerCount(), 0); break;
        }
    }

    ControllerHost h{false};  // the host context offers no run loop
    bool offerOnHandler;
    IPtr<kvxtest::TestRunLoop> loop;
    IPtr<kvxtest::TestPlugFrame> frame;
    IPtr<IAudioProcessor> processor;
    IPtr<IComponent> component;
    std::optional<kvxtest::Connection> connection;
    IPtr<IPlugView> view;
    kvxtest::ProcessBlock block{{2}, {2}, 512};
    int64 played = 0;
    bool active = false;
};

struct Scenario {
    const char* name;
    bool handlerOffersLoop;
    std::vector<Step> steps;
};

TEST(MetersWithEditorRunLoop, ReachTheControllerWhateverTheOrderOfActivationAndEditors) {
    using S = Step;
    const Scenario scenarios[] = {
        {"activated at load, editor opened later", false, {S::kActivate, S::kOpenEditor, S::kMetersMove}},
        {"editor closed and opened again",
         false,
         {S::kActivate, S::kOpenEditor, S::kMetersMove, S::kCloseEditor, S::kNoTimerLeft, S::kOpenEditor,
          S::kMetersMove}},
        {"switched off and on with the editor open",
         false,
         {S::kActivate, S::kOpenEditor, S::kMetersMove, S::kDeactivate, S::kActivate, S::kMetersMove}},
        {"switched off and on with the editor closed",
         false,
         {S::kActivate, S::kOpenEditor, S::kCloseEditor, S::kDeactivate, S::kActivate, S::kOpenEditor,
          S::kMetersMove}},
        {"editor open before activation", false, {S::kOpenEditor, S::kActivate, S::kMetersMove}},
        {"loop also on the handler: activated first",
         true,
         {S::kActivate, S::kOpenEditor, S::kMetersMove, S::kCloseEditor, S::kDeactivate, S::kActivate,
          S::kOpenEditor, S::kMetersMove}},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        EditorRunLoopHost host(scenario.handlerOffersLoop);
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            host.run(scenario.steps[i]);
        }
    }
}

}  // namespace
}  // namespace KorvaneVX::test

#endif  // SMTG_OS_LINUX
