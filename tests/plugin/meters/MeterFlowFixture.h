#pragma once
// A processor and a controller connected in the test host, with meter blocks
// carried either by the host's own data-exchange queue or, for a host without
// one, by the fallback's messages sent from its timer; deliver() lets what was
// sent reach the controller the way each host would.

#include <gtest/gtest.h>

#include <optional>

#include "plugin/ProcessorMessages.h"
#include "plugin/processor/KorvaneVXProcessor.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/host/ProcessBlock.h"
#include "tests/host/TestDataExchangeHost.h"
#include "tests/plugin/controller/ControllerTestSupport.h"

namespace KorvaneVX::test {

enum class Carrier { kHostQueue, kMessages };

inline const char* carrierName(Carrier c) { return c == Carrier::kHostQueue ? "HostQueue" : "Messages"; }

class MeterFlow {
public:
    // receiver: who gets the host queue's blocks; the controller when null.
    explicit MeterFlow(Carrier via, Steinberg::FUnknown* receiver = nullptr) : h(true), carrier(via) {
        if (carrier == Carrier::kHostQueue) {
            queue = Steinberg::owned(new kvxtest::TestDataExchangeHost);
            queue->setReceiver(receiver ? receiver : h.edit.get());
            h.host->setDataExchange(queue);
        }
        h.start();
        processor = Steinberg::owned(new KorvaneVXProcessor);
        component = processor.get();
        EXPECT_EQ(component->initialize(h.host->unknownCast()), Steinberg::kResultOk);
        Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> controllerSide(h.edit);
        connection.emplace(controllerSide, static_cast<Steinberg::Vst::IConnectionPoint*>(processor.get()));
        EXPECT_EQ(connection->result(), Steinberg::kResultOk);
    }
    ~MeterFlow() {
        if (active) component->setActive(false);
        connection.reset();
        component->terminate();
    }
    MeterFlow(const MeterFlow&) = delete;
    MeterFlow& operator=(const MeterFlow&) = delete;

    void start(double sampleRate = 48000.0, Steinberg::int32 maxBlock = 512) {
        Steinberg::Vst::ProcessSetup s{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, sampleRate};
        ASSERT_EQ(processor->setupProcessing(s), Steinberg::kResultOk);
        ASSERT_EQ(component->setActive(true), Steinberg::kResultOk);
        active = true;
    }
    void stop() {
        component->setActive(false);
        active = false;
    }
    void openEditor(bool open) { h.controller->sendEditorOpen(open); }

    // What waits reaches the receiver: the host queue hands it over; the fallback's
    // 1 ms timer ticks on the host's loop.
    void deliver() {
        if (queue) {
            queue->deliver();
            return;
        }
#if SMTG_OS_LINUX
        h.loop->advance(2);
#elif SMTG_OS_WINDOWS
        kvxtest::serveTimerTicks(1, 1000);
#endif
    }

    ControllerHost h;
    Carrier carrier;
    Steinberg::IPtr<kvxtest::TestDataExchangeHost> queue;
    Steinberg::IPtr<KorvaneVXProcessor> processor;
    Steinberg::Vst::IComponent* component = nullptr;
    std::optional<kvxtest::Connection> connection;
    bool active = false;
};

}  // namespace KorvaneVX::test
