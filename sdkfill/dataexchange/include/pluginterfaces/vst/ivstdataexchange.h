#pragma once
// The data-exchange interfaces for SDKs that lack them: the host's queue of
// fixed-size blocks from the audio processor to its edit controller, and the
// controller's receiving side. Declared from their published interface ids
// and method order; binary-compatible with hosts that offer them.

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vsttypes.h"

#include "pluginterfaces/base/falignpush.h"

namespace Steinberg {
namespace Vst {

typedef uint32 DataExchangeQueueID;
typedef uint32 DataExchangeBlockID;
typedef uint32 DataExchangeUserContextID;

static SMTG_CONSTEXPR DataExchangeQueueID InvalidDataExchangeQueueID = kMaxInt32;
static SMTG_CONSTEXPR DataExchangeBlockID InvalidDataExchangeBlockID = kMaxInt32;

struct DataExchangeBlock
{
	void* data;
	uint32 size;
	DataExchangeBlockID blockID;
};

// Host side, offered by the host context.
class IDataExchangeHandler : public FUnknown
{
public:
	virtual tresult PLUGIN_API openQueue (IAudioProcessor* processor, uint32 blockSize, uint32 numBlocks,
	                                      uint32 alignment, DataExchangeUserContextID userContextID,
	                                      DataExchangeQueueID* outID) = 0;
	virtual tresult PLUGIN_API closeQueue (DataExchangeQueueID queueID) = 0;
	// Audio thread: a free block of the queue, or a failure when none is free.
	virtual tresult PLUGIN_API lockBlock (DataExchangeQueueID queueId, DataExchangeBlock* block) = 0;
	// Audio thread: gives the block back, sent on to the controller or not.
	virtual tresult PLUGIN_API freeBlock (DataExchangeQueueID queueId, DataExchangeBlockID blockID,
	                                      TBool sendToController) = 0;

	static const FUID iid;
};

DECLARE_CLASS_IID (IDataExchangeHandler, 0x36D551BD, 0x6FF54F08, 0xB48E830D, 0x8BD5A03B)

// Controller side.
class IDataExchangeReceiver : public FUnknown
{
public:
	virtual void PLUGIN_API queueOpened (DataExchangeUserContextID userContextID, uint32 blockSize,
	                                     TBool& dispatchOnBackgroundThread) = 0;
	virtual void PLUGIN_API queueClosed (DataExchangeUserContextID userContextID) = 0;
	virtual void PLUGIN_API onDataExchangeBlocksReceived (DataExchangeUserContextID userContextID,
	                                                      uint32 numBlocks, DataExchangeBlock* blocks,
	                                                      TBool onBackgroundThread) = 0;

	static const FUID iid;
};

DECLARE_CLASS_IID (IDataExchangeReceiver, 0x45A759DC, 0x84FA4907, 0xABCB6175, 0x2FC786B6)

} // namespace Vst
} // namespace Steinberg

#include "pluginterfaces/base/falignpop.h"
