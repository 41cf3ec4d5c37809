#pragma once
// DataExchangeHandler and DataExchangeReceiverHandler for SDKs that lack them.
//
// The processor side opens a queue of fixed-size blocks when it is activated:
// on the host's IDataExchangeHandler when the host context offers one, else on
// a fallback of its own that carries the blocks to the connected controller in
// messages. The audio thread only takes a free block, fills it and hands it
// back (lock-free, no allocation), within the same process call: a close (by
// deactivation, disconnection or a new connection) waits until the block taken
// is back before it frees what the audio thread used. In the fallback a 1 ms
// timer sends what waits, oldest first, and never the audio thread. The timer
// runs on the thread that activated the processor, on Linux on the host's run
// loop; where no loop is known yet (hosts that hand theirs out only with an
// editor), the queue opens all the same and its timer starts once a loop is
// added. The controller side turns those messages into calls of its
// IDataExchangeReceiver.

#include <cstdint>
#include <functional>
#include <memory>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstdataexchange.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace Steinberg {
namespace Vst {

class DataExchangeHandler
{
public:
	struct Config
	{
		uint32 blockSize {0};
		uint32 numBlocks {0};
		uint32 alignment {32};
		DataExchangeUserContextID userContextID {0};
	};
	// Asked when the queue opens; false opens none.
	using ConfigCallback = std::function<bool (Config& config, const ProcessSetup& setup)>;

	DataExchangeHandler (IAudioProcessor* processor, ConfigCallback&& callback);
	~DataExchangeHandler () noexcept;
	DataExchangeHandler (const DataExchangeHandler&) = delete;
	DataExchangeHandler& operator= (const DataExchangeHandler&) = delete;

	// The peer the fallback sends to, and the host context asked for the host's handler;
	// a queue still open closes first.
	void onConnect (IConnectionPoint* other, FUnknown* hostContext);
	// Closes the queue and forgets the peer and the host's handler.
	void onDisconnect (IConnectionPoint* other);
	// Opens the queue; with forceUseMessageHandling the fallback even where the host offers one.
	void onActivate (const ProcessSetup& setup, TBool forceUseMessageHandling = false);
	void onDeactivate ();

	// Audio thread. The block being filled, or a new one; its id is the invalid
	// block id and its data null when the queue is closed or no block is free.
	DataExchangeBlock getCurrentOrNewBlock ();
	// Audio thread. Sends the current block; false when there is none or the queue refused it.
	bool sendCurrentBlock ();
	// Audio thread. Gives the current block back unsent.
	bool discardCurrentBlock ();

	struct Impl;

private:
	std::unique_ptr<Impl> impl;
};

class DataExchangeReceiverHandler
{
public:
	explicit DataExchangeReceiverHandler (IDataExchangeReceiver* receiver);
	// True when the message belongs to the fallback queue (and was handled);
	// false leaves it to the caller.
	bool onMessage (IMessage* msg);

private:
	IDataExchangeReceiver* receiver;
};

} // namespace Vst
} // namespace Steinberg
