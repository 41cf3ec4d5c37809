#pragma once
// The host's data-exchange queue, for tests of hosts that offer one: blocks
// locked and freed on the audio thread without a lock, and those sent handed
// to the controller's receiver when the test delivers them, on the test's
// thread, as a host does on its user-interface thread.

#include <cstdint>
#include <memory>
#include <vector>

#include "base/source/fobject.h"
#include "kvx/SpscIndexRing.h"
#include "pluginterfaces/vst/ivstdataexchange.h"

namespace kvxtest {

class TestDataExchangeHost : public Steinberg::FObject, public Steinberg::Vst::IDataExchangeHandler {
public:
    // The controller whose IDataExchangeReceiver gets the blocks; null for none.
    void setReceiver(Steinberg::FUnknown* controller);
    // Hands every block sent since the last call to the receiver, oldest first,
    // in one call; the number delivered.
    int deliver();

    bool queueOpen() const { return open; }
    Steinberg::uint32 blockSize() const { return size; }
    Steinberg::uint32 numBlocks() const { return count; }
    Steinberg::uint32 alignment() const { return align; }
    Steinberg::Vst::DataExchangeUserContextID userContext() const { return context; }
    // What the receiver asked for in queueOpened.
    bool receiverWantsBackground() const { return background; }
    // Blocks reported as this many bytes from now on, as a host that hands out less
    // than was asked for; 0 for the size asked for.
    void reportBlockSize(Steinberg::uint32 bytes) { reportedSize = bytes; }
    int opens() const { return openCount; }
    int closes() const { return closeCount; }

    Steinberg::tresult PLUGIN_API openQueue(Steinberg::Vst::IAudioProcessor* processor, Steinberg::uint32 blockSize,
                                            Steinberg::uint32 numBlocks, Steinberg::uint32 alignment,
                                            Steinberg::Vst::DataExchangeUserContextID userContextID,
                                            Steinberg::Vst::DataExchangeQueueID* outID) override;
    Steinberg::tresult PLUGIN_API closeQueue(Steinberg::Vst::DataExchangeQueueID queueID) override;
    Steinberg::tresult PLUGIN_API lockBlock(Steinberg::Vst::DataExchangeQueueID queueId,
                                            Steinberg::Vst::DataExchangeBlock* block) override;
    Steinberg::tresult PLUGIN_API freeBlock(Steinberg::Vst::DataExchangeQueueID queueId,
                                            Steinberg::Vst::DataExchangeBlockID blockID,
                                            Steinberg::TBool sendToController) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IDataExchangeHandler)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    static constexpr Steinberg::Vst::DataExchangeQueueID kQueueId = 7;

    Steinberg::IPtr<Steinberg::Vst::IDataExchangeReceiver> receiver;
    std::vector<uint8_t> memory;
    kvx::SpscIndexRing freeBlocks;  // to the audio thread
    kvx::SpscIndexRing sentBlocks;  // from the audio thread
    kvx::SpscIndexRing discarded;   // from the audio thread, back to the free list on delivery
    bool open = false;
    bool background = true;
    Steinberg::uint32 size = 0, count = 0, align = 0, stride = 0;
    Steinberg::Vst::DataExchangeUserContextID context = 0;
    Steinberg::uint32 reportedSize = 0;
    int openCount = 0, closeCount = 0;
};

}  // namespace kvxtest
