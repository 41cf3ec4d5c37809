#include "public.sdk/source/vst/utility/dataexchange.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/source/timer.h"
#include "kvx/SpscIndexRing.h"
#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/vst/ivstattributes.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#if SMTG_OS_LINUX
#include "kvx/TimerRunLoop.h"
#include "pluginterfaces/gui/iplugview.h"
#endif

namespace Steinberg {
namespace Vst {

namespace {

// The fallback's messages: both ends are this file's classes.
constexpr const char* kOpenedMessage = "DataExchangeHandler.QueueOpened";
constexpr const char* kClosedMessage = "DataExchangeHandler.QueueClosed";
constexpr const char* kBlocksMessage = "DataExchangeHandler.Blocks";
constexpr const char* kUserContextAttr = "userContextID";
constexpr const char* kBlockSizeAttr = "blockSize";
constexpr const char* kNumBlocksAttr = "numBlocks";
constexpr const char* kDataAttr = "data";
constexpr uint32 kFallbackIntervalMs = 1;

constexpr DataExchangeBlock kNoBlock {nullptr, 0, InvalidDataExchangeBlockID};

// Subtracting 1 flips the lowest set bit and those below it, so 32 & 31 is 0 but 48 & 47 leaves
// 32. Zero would pass that test and is excluded first.
bool isPowerOfTwo (uint32 x) { return x != 0 && (x & (x - 1)) == 0; }

// Memory from the aligned operator new[] must be released with the same alignment. It is known
// only at run time, so the deleter carries it.
struct AlignedDelete
{
	std::align_val_t alignment;
	void operator() (uint8* p) const { ::operator delete[] (p, alignment); }
};

enum class Mode : uint32 { kClosed, kHost, kFallback };

// The queue's state word: the kind of queue open in the low bits, and whether the
// audio thread is using it.
constexpr uint32 kModeMask = 3;
constexpr uint32 kInUse = 4;
static_assert (std::atomic<uint32>::is_always_lock_free, "the audio thread may not wait for a lock");

} // namespace

// Messages made while the control lock is held go out after it is let go, so the
// peer's own locks are never taken under it.
struct Outbox
{
	// The most one call makes: a re-activation closes (the last blocks, "closed")
	// and opens again ("opened").
	static constexpr int kCapacity = 3;
	IPtr<IConnectionPoint> peer;
	IPtr<IMessage> messages[kCapacity];
	int count = 0;

	void add (IPtr<IMessage> message)
	{
		if (message && count < kCapacity)
			messages[count++] = std::move (message);
	}
	void send ()
	{
		for (int i = 0; i < count; ++i)
		{
			if (peer)
				peer->notify (messages[i]);
		}
	}
};

struct DataExchangeHandler::Impl : ITimerCallback
#if SMTG_OS_LINUX
,                                  kvx::TimerRunLoopWatcher
#endif
{
	Impl (IAudioProcessor* p, ConfigCallback&& cb) : processor (p), callback (std::move (cb))
	{
#if SMTG_OS_LINUX
		kvx::watchTimerRunLoops (this);
#endif
	}

	// Before anything of the handler goes: no loop change reaches it afterwards.
	void unwatch ()
	{
#if SMTG_OS_LINUX
		kvx::unwatchTimerRunLoops (this);
#endif
	}

	IAudioProcessor* processor;
	ConfigCallback callback;

	// Every call but the audio thread's takes this lock: the host's calls, the
	// timer's ticks and the news of run loops, which may come on different threads.
	std::mutex control;
	IPtr<IConnectionPoint> peer;
	IPtr<FUnknown> hostContext;
	IPtr<IDataExchangeHandler> hostHandler;

	// The audio thread marks the queue in use from taking a block until it hands it
	// back; a close takes the queue away first and then waits until it is no longer
	// in use, so nothing the audio thread reads is changed or freed under it. Every
	// member below that the audio thread reads is written only while no queue is open.
	std::atomic<uint32> state {uint32 (Mode::kClosed)};
	// Audio thread only: the block being filled, and the kind of queue it came from.
	DataExchangeBlock current = kNoBlock;
	Mode taken = Mode::kClosed;

	Mode mode () const { return Mode (state.load (std::memory_order_acquire) & kModeMask); }
	// Under the control lock, the queue made ready: the audio thread may take blocks.
	void publish (Mode m) { state.fetch_or (uint32 (m), std::memory_order_release); }
	// Under the control lock: no queue from now on, and none in use once this returns.
	// The audio thread hands a block back within the call that fills it, so the
	// wait is short.
	Mode withdraw ()
	{
		const uint32 before = state.fetch_and (kInUse, std::memory_order_acq_rel);
		while (state.load (std::memory_order_acquire) & kInUse)
			std::this_thread::yield ();
		return Mode (before & kModeMask);
	}
	// Audio thread: the queue in use, and which kind it is.
	Mode enter () { return Mode (state.fetch_or (kInUse, std::memory_order_acquire) & kModeMask); }
	void leave () { state.fetch_and (~kInUse, std::memory_order_release); }

	// host queue
	DataExchangeQueueID queueId = InvalidDataExchangeQueueID;

	// fallback queue
	Config config;
	uint32 stride = 0;
	std::unique_ptr<uint8[], AlignedDelete> memory {nullptr, AlignedDelete {std::align_val_t {32}}};
	kvx::SpscIndexRing freeBlocks; // timer thread to audio thread
	kvx::SpscIndexRing sentBlocks; // audio thread to timer thread
	int64 spare = -1;               // a discarded block, kept by the audio thread for its next take
	// Null while no run loop is known: the queue is open all the same, blocks wait
	// (and, once all are taken, are lost like any block that finds no room) until
	// a loop comes and the timer carries them.
	IPtr<Timer> timer;
#if SMTG_OS_LINUX
	IPtr<Linux::IRunLoop> timerLoop; // the added loop the timer ticks on; null on the host context's own
#endif

	bool openOnHost (const Config& c)
	{
		if (!hostHandler)
			return false;
		DataExchangeQueueID id = InvalidDataExchangeQueueID;
		if (hostHandler->openQueue (processor, c.blockSize, c.numBlocks, c.alignment, c.userContextID, &id) !=
		        kResultOk ||
		    id == InvalidDataExchangeQueueID)
			return false;
		queueId = id;
		publish (Mode::kHost);
		return true;
	}

	bool openFallback (const Config& c, Outbox& out)
	{
		FUnknownPtr<IHostApplication> host (hostContext);
		if (!peer || !host)
			return false;
		const uint32 alignment = c.alignment > alignof (std::max_align_t) ? c.alignment : alignof (std::max_align_t);
		if (!isPowerOfTwo (alignment))
			return false;
		const uint64 blockStride = (uint64 (c.blockSize) + alignment - 1) / alignment * alignment;
		if (blockStride * c.numBlocks > uint64 (kMaxInt32))
			return false;
		try
		{
			memory = std::unique_ptr<uint8[], AlignedDelete> (
			    new (std::align_val_t {alignment}) uint8[blockStride * c.numBlocks](),
			    AlignedDelete {std::align_val_t {alignment}});
			freeBlocks.reset (c.numBlocks);
			sentBlocks.reset (c.numBlocks);
		}
		catch (const std::bad_alloc&)
		{
			memory.reset ();
			return false;
		}
		for (uint32 i = 0; i < c.numBlocks; ++i)
			freeBlocks.push (i);
		config = c;
		stride = static_cast<uint32> (blockStride);
		spare = -1;
		try
		{
			makeTimer ();
		}
		catch (...)
		{
			// Open without a timer; the next loop change tries again.
		}
		publish (Mode::kFallback);
		out.add (newMessage (kOpenedMessage));
		return true;
	}

	// A timer on the host context's own loop where it offers one, else on the loop
	// added last; none while there is none.
	void makeTimer ()
	{
#if SMTG_OS_LINUX
		FUnknownPtr<Linux::IRunLoop> own (hostContext);
		IPtr<Linux::IRunLoop> loop = own ? IPtr<Linux::IRunLoop> (own.getInterface ()) : kvx::currentTimerRunLoop ();
		if (!loop)
			return;
		const kvx::TimerRunLoopScope scope (loop);
		timer = owned (Timer::create (this, kFallbackIntervalMs));
		timerLoop = timer && !own ? loop : nullptr;
#else
		timer = owned (Timer::create (this, kFallbackIntervalMs));
#endif
	}

	void stopTimer ()
	{
		if (timer)
			timer->stop ();
		timer = nullptr;
#if SMTG_OS_LINUX
		timerLoop = nullptr;
#endif
	}

#if SMTG_OS_LINUX
	// A loop came or went: an open fallback leaves a loop that is gone and takes
	// the one that is there.
	void timerRunLoopsChanged () override
	{
		try
		{
			std::lock_guard<std::mutex> lock (control);
			if (mode () != Mode::kFallback)
				return;
			if (timer && timerLoop && !kvx::isTimerRunLoopAdded (timerLoop))
				stopTimer ();
			if (!timer)
				makeTimer ();
		}
		catch (...)
		{
			// No timer now; the next change tries again.
		}
	}
#endif

	void close (Outbox& out)
	{
		const Mode m = withdraw ();
		if (m == Mode::kHost)
		{
			hostHandler->closeQueue (queueId);
			queueId = InvalidDataExchangeQueueID;
		}
		else if (m == Mode::kFallback)
		{
			stopTimer ();
			// What was sent before the close still arrives, memory permitting.
			try
			{
				deliverWaiting (out);
				out.add (newMessage (kClosedMessage));
			}
			catch (...)
			{
			}
			memory.reset ();
			freeBlocks.reset (0);
			sentBlocks.reset (0);
		}
	}

	IPtr<IMessage> newMessage (const char* id)
	{
		FUnknownPtr<IHostApplication> host (hostContext);
		if (!host || !peer)
			return nullptr;
		void* made = nullptr;
		TUID iid;
		IMessage::iid.toTUID (iid);
		if (host->createInstance (iid, iid, &made) != kResultOk || !made)
			return nullptr;
		IPtr<IMessage> message = owned (static_cast<IMessage*> (made));
		message->setMessageID (id);
		if (!message->getAttributes ())
			return nullptr;
		message->getAttributes ()->setInt (kUserContextAttr, config.userContextID);
		message->getAttributes ()->setInt (kBlockSizeAttr, config.blockSize);
		return message;
	}

	// Every block sent since the last tick, oldest first, in one message.
	void deliverWaiting (Outbox& out)
	{
		std::vector<uint32> waiting;
		uint32 index = 0;
		while (sentBlocks.pop (index))
			waiting.push_back (index);
		if (waiting.empty ())
			return;
		std::vector<uint8> bytes;
		try
		{
			bytes.resize (size_t (config.blockSize) * waiting.size ());
		}
		catch (const std::bad_alloc&)
		{
			bytes.clear ();
		}
		if (!bytes.empty ())
		{
			for (size_t i = 0; i < waiting.size (); ++i)
				std::memcpy (bytes.data () + i * config.blockSize, memory.get () + size_t (waiting[i]) * stride,
				             config.blockSize);
		}
		for (uint32 i : waiting)
			freeBlocks.push (i);
		if (bytes.empty () || !peer)
			return;
		IPtr<IMessage> message = newMessage (kBlocksMessage);
		if (!message)
			return;
		message->getAttributes ()->setInt (kNumBlocksAttr, int64 (waiting.size ()));
		message->getAttributes ()->setBinary (kDataAttr, bytes.data (), uint32 (bytes.size ()));
		out.add (std::move (message));
	}

	// Runs work under the control lock; the messages it makes go out to the peer it
	// found there once the lock is let go.
	template <typename Work>
	void underControl (Work&& work)
	{
		Outbox out;
		{
			std::lock_guard<std::mutex> lock (control);
			out.peer = peer;
			work (out);
		}
		out.send ();
	}

	void onTimer (Timer*) override
	{
		try
		{
			underControl ([this] (Outbox& out) {
				if (mode () == Mode::kFallback)
					deliverWaiting (out);
			});
		}
		catch (...)
		{
			// What could not be carried is lost, like a block that found no room.
		}
	}

	DataExchangeBlock fallbackBlock ()
	{
		uint32 index = 0;
		// A discarded block is used up before the ring is asked, so spare is empty whenever
		// current is set and a later discard overwrites nothing.
		if (spare >= 0)
		{
			index = uint32 (spare);
			spare = -1;
		}
		else if (!freeBlocks.pop (index))
			return kNoBlock;
		return {memory.get () + size_t (index) * stride, config.blockSize, index};
	}
};

DataExchangeHandler::DataExchangeHandler (IAudioProcessor* processor, ConfigCallback&& callback)
: impl (std::make_unique<Impl> (processor, std::move (callback)))
{
}

DataExchangeHandler::~DataExchangeHandler () noexcept
{
	impl->unwatch ();
	// No audio thread runs any more: a block it kept goes back before the queue closes.
	discardCurrentBlock ();
	impl->underControl ([this] (Outbox& out) { impl->close (out); });
}

void DataExchangeHandler::onConnect (IConnectionPoint* other, FUnknown* hostContext)
{
	impl->underControl ([&] (Outbox& out) {
		// A queue still open belongs to the old connection.
		impl->close (out);
		impl->peer = other;
		impl->hostContext = hostContext;
		impl->hostHandler = nullptr;
		if (FUnknownPtr<IDataExchangeHandler> offered (hostContext); offered)
			impl->hostHandler = offered.get ();
	});
}

void DataExchangeHandler::onDisconnect (IConnectionPoint* /*other*/)
{
	impl->underControl ([this] (Outbox& out) {
		impl->close (out);
		impl->peer = nullptr;
		impl->hostHandler = nullptr;
	});
}

void DataExchangeHandler::onActivate (const ProcessSetup& setup, TBool forceUseMessageHandling)
{
	impl->underControl ([&] (Outbox& out) {
		impl->close (out);
		// Out of memory means no queue: the meters stop, the audio does not.
		try
		{
			Config config;
			if (impl->callback && impl->callback (config, setup) && config.blockSize != 0 && config.numBlocks != 0 &&
			    (forceUseMessageHandling || !impl->openOnHost (config)))
				impl->openFallback (config, out);
		}
		catch (...)
		{
			Outbox dropped;
			impl->close (dropped);
		}
	});
}

void DataExchangeHandler::onDeactivate ()
{
	impl->underControl ([this] (Outbox& out) { impl->close (out); });
}

DataExchangeBlock DataExchangeHandler::getCurrentOrNewBlock ()
{
	Impl& q = *impl;
	if (q.current.blockID != InvalidDataExchangeBlockID)
		return q.current;
	const Mode m = q.enter ();
	DataExchangeBlock block = kNoBlock;
	if (m == Mode::kHost)
	{
		if (q.hostHandler->lockBlock (q.queueId, &block) != kResultOk)
			block = kNoBlock;
		else if (block.blockID != InvalidDataExchangeBlockID && !block.data)
		{
			// Locked but unusable: straight back.
			q.hostHandler->freeBlock (q.queueId, block.blockID, false);
			block = kNoBlock;
		}
	}
	else if (m == Mode::kFallback)
		block = q.fallbackBlock ();
	if (block.blockID == InvalidDataExchangeBlockID || !block.data)
	{
		q.leave ();
		return kNoBlock;
	}
	q.current = block;
	q.taken = m;
	return block;
}

bool DataExchangeHandler::sendCurrentBlock ()
{
	Impl& q = *impl;
	const DataExchangeBlock block = q.current;
	if (block.blockID == InvalidDataExchangeBlockID)
		return false;
	q.current = kNoBlock;
	// The queue it came from is still there: a close waits for the leave below.
	bool sent = false;
	if (q.taken == Mode::kHost)
		sent = q.hostHandler->freeBlock (q.queueId, block.blockID, true) == kResultOk;
	else if (q.taken == Mode::kFallback)
		sent = q.sentBlocks.push (block.blockID);
	q.leave ();
	return sent;
}

bool DataExchangeHandler::discardCurrentBlock ()
{
	Impl& q = *impl;
	const DataExchangeBlock block = q.current;
	if (block.blockID == InvalidDataExchangeBlockID)
		return false;
	q.current = kNoBlock;
	bool given = false;
	if (q.taken == Mode::kHost)
		given = q.hostHandler->freeBlock (q.queueId, block.blockID, false) == kResultOk;
	else if (q.taken == Mode::kFallback)
	{
		q.spare = block.blockID;
		given = true;
	}
	q.leave ();
	return given;
}

//------------------------------------------------------------------------

DataExchangeReceiverHandler::DataExchangeReceiverHandler (IDataExchangeReceiver* r) : receiver (r) {}

bool DataExchangeReceiverHandler::onMessage (IMessage* msg)
{
	if (!msg || !msg->getMessageID ())
		return false;
	const char* id = msg->getMessageID ();
	const bool opened = std::strcmp (id, kOpenedMessage) == 0;
	const bool closed = std::strcmp (id, kClosedMessage) == 0;
	const bool blocks = std::strcmp (id, kBlocksMessage) == 0;
	if (!opened && !closed && !blocks)
		return false;
	IAttributeList* attributes = msg->getAttributes ();
	// From here on a malformed message is still reported as handled: its id belongs to this queue,
	// so no one else should interpret it.
	if (!receiver || !attributes)
		return true;
	int64 context = 0;
	int64 blockSize = 0;
	// The ranges are checked before the values are narrowed to 32 bits.
	if (attributes->getInt (kUserContextAttr, context) != kResultOk ||
	    attributes->getInt (kBlockSizeAttr, blockSize) != kResultOk || context < 0 || context > kMaxInt32 ||
	    blockSize <= 0 || blockSize > kMaxInt32)
		return true;
	const auto userContext = static_cast<DataExchangeUserContextID> (context);
	if (opened)
	{
		// Messages arrive on the thread that delivers them; the wish is noted, not served.
		TBool background = false;
		receiver->queueOpened (userContext, uint32 (blockSize), background);
		return true;
	}
	if (closed)
	{
		receiver->queueClosed (userContext);
		return true;
	}
	int64 count = 0;
	const void* data = nullptr;
	uint32 size = 0;
	// The byte count must match exactly: 3 blocks of 100 bytes are accepted only with 300 bytes of
	// data.
	if (attributes->getInt (kNumBlocksAttr, count) != kResultOk || count <= 0 ||
	    attributes->getBinary (kDataAttr, data, size) != kResultOk || !data ||
	    uint64 (size) != uint64 (count) * uint64 (blockSize))
		return true;
	// The message's data is const while a block's pointer is not, so the receiver gets a copy. It
	// lasts only until this method returns, and so do the pointers handed out.
	std::vector<uint8> copy;
	std::vector<DataExchangeBlock> list;
	try
	{
		copy.assign (static_cast<const uint8*> (data), static_cast<const uint8*> (data) + size);
		list.resize (static_cast<size_t> (count));
	}
	catch (const std::bad_alloc&)
	{
		return true;
	}
	// The ids are positions within this message, not the sender's block indexes.
	for (size_t i = 0; i < list.size (); ++i)
		list[i] = {copy.data () + i * size_t (blockSize), uint32 (blockSize), DataExchangeBlockID (i)};
	receiver->onDataExchangeBlocksReceived (userContext, uint32 (count), list.data (), false);
	return true;
}

} // namespace Vst
} // namespace Steinberg
