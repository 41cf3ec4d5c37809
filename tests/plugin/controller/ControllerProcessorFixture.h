/*
 * Brings a controller and a processor up in the order a host would: start the controller, create
 * and initialize the processor, then connect the two. Tests act on the controller through h and
 * look at the result from two sides: the messages recorded as they leave the controller, and the
 * values decoded from the state the processor saves. TearDown drops the connection before the
 * component is terminated.
 */
#pragma once
// Controller and processor from their create functions, sharing one host context,
// connected through the host's proxies: the fixture of every test that needs both.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/processor/KorvaneVXProcessor.h"
#include "plugin/state/PairChunk.h"
#include "plugin/state/ProcessorState.h"
#include "public.sdk/source/common/memorystream.h"
#include "tests/host/ConnectionProxy.h"
#include "tests/plugin/controller/ControllerTestSupport.h"

namespace KorvaneVX::test {

class ControllerAndProcessor : public ::testing::Test {
protected:
    void SetUp() override {
        h.start();
        // owned adopts the reference that createInstance returns without adding another, so the
        // smart pointer's release balances it.
        processor = Steinberg::owned(
            static_cast<Steinberg::Vst::IAudioProcessor*>(KorvaneVXProcessor::createInstance(nullptr)));
        ASSERT_TRUE(processor);
        // A second interface of the same object, not a second object.
        component = Steinberg::FUnknownPtr<Steinberg::Vst::IComponent>(processor);
        ASSERT_EQ(component->initialize(h.host->unknownCast()), Steinberg::kResultOk);
        connect();
    }
    void TearDown() override {
        connection.reset();
        component->terminate();
    }
    void connect() {
        Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> controllerSide(h.edit);
        Steinberg::FUnknownPtr<Steinberg::Vst::IConnectionPoint> processorSide(processor);
        // The controller is side A, which is why sent() reads fromA(). Calling connect() again
        // replaces the earlier connection.
        connection.emplace(controllerSide, processorSide);
        ASSERT_EQ(connection->result(), Steinberg::kResultOk);
    }
    kvxtest::ConnectionProxy& sent() { return connection->fromA(); }
    std::vector<std::pair<std::string, Steinberg::int64>> sentMessages() {
        std::vector<std::pair<std::string, Steinberg::int64>> out;
        const auto ids = sent().messageIds();
        for (size_t i = 0; i < ids.size(); ++i) {
            // The attribute name depends on the message id. A missing attribute yields -1, so it
            // cannot pass for a genuine 0.
            const char* attribute = ids[i] == "KorvaneVX.Monitor" ? "mode" : "open";
            out.emplace_back(ids[i], sent().intAttribute(i, attribute).value_or(-1));
        }
        return out;
    }
    // The processor's stored state, as the host would hand it to the controller.
    std::vector<uint8_t> processorState() {
        auto stream = Steinberg::owned(new Steinberg::MemoryStream);
        EXPECT_EQ(component->getState(stream), Steinberg::kResultOk);
        const auto* data = reinterpret_cast<const uint8_t*>(stream->getData());
        // The bytes are copied out before the stream that owns them is released.
        return {data, data + stream->getSize()};
    }
    // The value of id in the processor's stored state.
    std::optional<float> storedValue(Steinberg::Vst::ParamID id) {
        const std::vector<uint8_t> bytes = processorState();
        std::vector<StatePair> pairs;
        // Unreadable state and an absent id both give an empty result. If a key occurred twice,
        // the first pair would count.
        if (!readProcessorState(bytes.data(), bytes.size(), pairs)) return {};
        for (const StatePair& p : pairs) {
            if (p.key == id) return pairFloat(p);
        }
        return {};
    }

    // false means a host without a run loop.
    ControllerHost h{false};
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    // Optional because it can only be made once both sides exist, and must be dropped before the
    // component terminates.
    std::optional<kvxtest::Connection> connection;
};

}  // namespace KorvaneVX::test
