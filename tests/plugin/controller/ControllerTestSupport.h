#pragma once
// A controller as a host holds it: made through the factory's create function,
// initialised with the test host's context, with a recording component handler,
// and (on Linux, when asked for) the host's run loop with a clock the test moves.
// On Windows the controller's timer is always the thread's own; its ticks come
// through the thread's messages, which the test serves.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "plugin/controller/KorvaneVXController.h"
#include "pluginterfaces/base/ustring.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/host/RecordingComponentHandler.h"
#include "tests/host/TestHostContext.h"
#include "tests/host/TestRunLoop.h"
#include "tests/host/ThreadMessages.h"

namespace KorvaneVX::test {

// A host's stream over bytes, positioned at their start.
inline Steinberg::IPtr<Steinberg::MemoryStream> streamOf(const std::vector<uint8_t>& bytes) {
    auto stream = Steinberg::owned(new Steinberg::MemoryStream);
    Steinberg::int32 written = 0;
    stream->write(const_cast<uint8_t*>(bytes.data()), Steinberg::int32(bytes.size()), &written);
    stream->seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
    return stream;
}

class ControllerHost {
public:
    explicit ControllerHost(bool withRunLoop) {
        host = Steinberg::owned(new kvxtest::TestHostContext);
#if SMTG_OS_LINUX
        if (withRunLoop) {
            loop = Steinberg::owned(new kvxtest::TestRunLoop);
            loop->setClockListener([this](Steinberg::uint64 ms) { nowNs = kClockStartNs + int64_t(ms) * 1000000; });
            host->setRunLoop(loop);
        }
#else
        (void)withRunLoop;
#endif
        Steinberg::FUnknown* made = KorvaneVXController::createInstance(nullptr);
        edit = Steinberg::owned(static_cast<Steinberg::Vst::IEditController*>(made));
        controller = static_cast<KorvaneVXController*>(edit.get());
        controller->setSteadyClock([this] { return nowNs; });
        handler = Steinberg::owned(new kvxtest::RecordingComponentHandler);
    }
    ~ControllerHost() {
        if (initialized) edit->terminate();
    }
    ControllerHost(const ControllerHost&) = delete;
    ControllerHost& operator=(const ControllerHost&) = delete;

    // Initialises with the host context and sets the component handler.
    void start() {
        ASSERT_EQ(edit->initialize(host->unknownCast()), Steinberg::kResultOk);
        initialized = true;
        edit->setComponentHandler(handler);
    }
    void stop() {
        edit->terminate();
        initialized = false;
    }

    // Lets a pending latency restart reach the host: the run loop moves on; on
    // Windows the clock passes the deadline and one timer tick is served. Without
    // any timer the restart came at once already.
    void settleLatencyRestart() {
#if SMTG_OS_LINUX
        if (loop) loop->advance(500);
#elif SMTG_OS_WINDOWS
        nowNs += 1000000000;
        kvxtest::serveTimerTicks(1);
#endif
    }

    int restarts() const { return handler->count(kvxtest::RecordingComponentHandler::Kind::RestartComponent); }

    std::string text(Steinberg::Vst::ParamID id, double normalized) {
        Steinberg::Vst::String128 s{};
        EXPECT_EQ(edit->getParamStringByValue(id, normalized, s), Steinberg::kResultTrue);
        std::string out;
        for (const Steinberg::char16* c = s; *c != 0; ++c) out.push_back(static_cast<char>(*c));
        return out;
    }

    static constexpr int64_t kClockStartNs = 5000000000;
    int64_t nowNs = kClockStartNs;
    Steinberg::IPtr<kvxtest::TestHostContext> host;
#if SMTG_OS_LINUX
    Steinberg::IPtr<kvxtest::TestRunLoop> loop;
#endif
    Steinberg::IPtr<Steinberg::Vst::IEditController> edit;
    KorvaneVXController* controller = nullptr;
    Steinberg::IPtr<kvxtest::RecordingComponentHandler> handler;
    bool initialized = false;
};

}  // namespace KorvaneVX::test
