/*
 * Passes block indexes round three rings: openQueue fills freeBlocks, lockBlock takes an index
 * from it, freeBlock puts it in sentBlocks or discarded, and deliver() returns both kinds to
 * freeBlocks. The bytes stay in one buffer, where index times stride gives a block's place. One
 * queue can be open at a time, and a receiver must be set before openQueue to get queueOpened.
 */
#include "tests/host/TestDataExchangeHost.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

void TestDataExchangeHost::setReceiver(FUnknown* controller) {
    receiver = nullptr;
    if (FUnknownPtr<IDataExchangeReceiver> r(controller); r) receiver = r.get();
}

tresult PLUGIN_API TestDataExchangeHost::openQueue(IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
                                                   uint32 alignment, DataExchangeUserContextID userContextID,
                                                   DataExchangeQueueID* outID) {
    if (!processor || !outID || open || blockSize == 0 || numBlocks == 0) return kInvalidArgument;
    size = blockSize;
    count = numBlocks;
    align = alignment;
    context = userContextID;
    const uint32 a = alignment > 0 ? alignment : 1;
    // Rounds the block size up to a multiple of the alignment: 100 bytes aligned to 32 give (100 +
    // 31) / 32 * 32 = 128.
    stride = (blockSize + a - 1) / a * a;
    // The extra a bytes leave room to move the base up to an aligned address, at most a - 1 bytes
    // on.
    memory.assign(size_t(stride) * numBlocks + a, 0);
    freeBlocks.reset(numBlocks);
    sentBlocks.reset(numBlocks);
    discarded.reset(numBlocks);
    for (uint32 i = 0; i < numBlocks; ++i) freeBlocks.push(i);
    open = true;
    ++openCount;
    TBool wantsBackground = true;
    if (receiver) receiver->queueOpened(userContextID, blockSize, wantsBackground);
    background = wantsBackground != 0;
    *outID = kQueueId;
    return kResultOk;
}

tresult PLUGIN_API TestDataExchangeHost::closeQueue(DataExchangeQueueID queueID) {
    if (!open || queueID != kQueueId) return kInvalidArgument;
    // Must come before open is cleared, since deliver() does nothing on a closed queue; blocks
    // still waiting thus reach the receiver before queueClosed.
    deliver();
    open = false;
    ++closeCount;
    if (receiver) receiver->queueClosed(context);
    return kResultOk;
}

tresult PLUGIN_API TestDataExchangeHost::lockBlock(DataExchangeQueueID queueId, DataExchangeBlock* block) {
    if (!open || queueId != kQueueId || !block) return kInvalidArgument;
    uint32 index = 0;
    if (!freeBlocks.pop(index)) return kOutOfMemory;
    // Aligned inside the buffer as asked.
    auto base = reinterpret_cast<uintptr_t>(memory.data());
    const uintptr_t a = align > 0 ? align : 1;
    base = (base + a - 1) / a * a;
    block->data = reinterpret_cast<void*>(base + uintptr_t(index) * stride);
    block->size = reportedSize ? reportedSize : size;
    block->blockID = index;
    return kResultOk;
}

tresult PLUGIN_API TestDataExchangeHost::freeBlock(DataExchangeQueueID queueId, DataExchangeBlockID blockID,
                                                   TBool sendToController) {
    if (!open || queueId != kQueueId || blockID >= count) return kInvalidArgument;
    // A discarded block can't be locked again until deliver() runs, which keeps deliver() the one
    // side that pushes to freeBlocks while blocks are in use.
    return (sendToController ? sentBlocks : discarded).push(blockID) ? kResultOk : kResultFalse;
}

int TestDataExchangeHost::deliver() {
    if (!open) return 0;
    std::vector<DataExchangeBlock> blocks;
    std::vector<uint32> indexes;
    uint32 index = 0;
    while (sentBlocks.pop(index)) indexes.push_back(index);
    auto base = reinterpret_cast<uintptr_t>(memory.data());
    const uintptr_t a = align > 0 ? align : 1;
    base = (base + a - 1) / a * a;
    for (uint32 i : indexes) blocks.push_back({reinterpret_cast<void*>(base + uintptr_t(i) * stride), size, i});
    if (receiver && !blocks.empty())
        receiver->onDataExchangeBlocksReceived(context, uint32(blocks.size()), blocks.data(), background);
    // Done after the receiver returns, since a freed index may be locked and overwritten at once.
    for (uint32 i : indexes) freeBlocks.push(i);
    while (discarded.pop(index)) freeBlocks.push(index);
    return static_cast<int>(blocks.size());
}

}  // namespace kvxtest
