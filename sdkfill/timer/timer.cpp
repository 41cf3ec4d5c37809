#include "base/source/timer.h"

#include "kvx/TimerRunLoop.h"

#include <atomic>
#include <utility>

#if SMTG_OS_LINUX
#include "pluginterfaces/gui/iplugview.h"
#elif SMTG_OS_WINDOWS
#include <windows.h>

#include <map>
#include <mutex>
#endif

namespace Steinberg {

#if SMTG_OS_LINUX
namespace {

class RunLoopTimer;

// What the run loop sees. Kept apart from the Timer so that a run loop which
// holds its own reference can never call back into a destroyed timer: the timer
// cuts the link when it stops.
class TickHandler : public FObject, public Linux::ITimerHandler
{
public:
	explicit TickHandler (RunLoopTimer* t) : owner (t) {}
	void detach () { owner.store (nullptr, std::memory_order_release); }
	void PLUGIN_API onTimer () SMTG_OVERRIDE;

	OBJ_METHODS (TickHandler, FObject)
	DEFINE_INTERFACES
		DEF_INTERFACE (Linux::ITimerHandler)
	END_DEFINE_INTERFACES (FObject)
	REFCOUNT_METHODS (FObject)

private:
	// A host may stop a timer on another thread than the one its loop ticks on.
	std::atomic<RunLoopTimer*> owner;
};

class RunLoopTimer : public Timer
{
public:
	RunLoopTimer (ITimerCallback* cb, IPtr<Linux::IRunLoop> loop)
	: callback (cb), runLoop (std::move (loop)), handler (owned (new TickHandler (this)))
	{
	}
	~RunLoopTimer () override { stop (); }

	bool start (uint32 milliseconds)
	{
		if (runLoop->registerTimer (handler, milliseconds) == kResultTrue)
			return true;
		handler->detach ();
		runLoop = nullptr;
		return false;
	}

	void stop () SMTG_OVERRIDE
	{
		callback.store (nullptr, std::memory_order_release);
		if (!runLoop)
			return;
		handler->detach ();
		runLoop->unregisterTimer (handler);
		runLoop = nullptr;
	}

	void fire ()
	{
		if (ITimerCallback* cb = callback.load (std::memory_order_acquire))
			cb->onTimer (this);
	}

private:
	std::atomic<ITimerCallback*> callback;
	IPtr<Linux::IRunLoop> runLoop;
	IPtr<TickHandler> handler;
};

void PLUGIN_API TickHandler::onTimer ()
{
	RunLoopTimer* timer = owner.load (std::memory_order_acquire);
	if (!timer)
		return;
	// The callback may stop or release its timer; both must outlive this call.
	IPtr<TickHandler> keepHandler (this);
	IPtr<RunLoopTimer> keepTimer (timer);
	keepTimer->fire ();
}

} // namespace

Timer* Timer::create (ITimerCallback* callback, uint32 intervalMilliseconds)
{
	if (!callback)
		return nullptr;
	IPtr<Linux::IRunLoop> loop = kvx::currentTimerRunLoop ();
	if (!loop)
		return nullptr;
	auto* timer = new RunLoopTimer (callback, loop);
	if (!timer->start (intervalMilliseconds))
	{
		timer->release ();
		return nullptr;
	}
	return timer;
}

#elif SMTG_OS_WINDOWS

namespace {

// A thread timer: Windows posts its ticks to the creating thread's message
// queue, and the host's message loop there calls tick.
class ThreadTimer : public Timer
{
public:
	explicit ThreadTimer (ITimerCallback* cb) : callback (cb) {}
	~ThreadTimer () override { stop (); }

	bool start (uint32 milliseconds)
	{
		id = SetTimer (nullptr, 0, milliseconds, &ThreadTimer::tick);
		if (id == 0)
			return false;
		std::lock_guard<std::mutex> lock (registry ().mutex);
		registry ().timers[id] = this;
		return true;
	}

	void stop () SMTG_OVERRIDE
	{
		callback = nullptr;
		if (id == 0)
			return;
		KillTimer (nullptr, id);
		std::lock_guard<std::mutex> lock (registry ().mutex);
		registry ().timers.erase (id);
		id = 0;
	}

private:
	struct Registry
	{
		std::mutex mutex;
		std::map<UINT_PTR, ThreadTimer*> timers;
	};
	static Registry& registry ()
	{
		static Registry r;
		return r;
	}

	static void CALLBACK tick (HWND, UINT, UINT_PTR timerId, DWORD)
	{
		IPtr<ThreadTimer> timer;
		{
			std::lock_guard<std::mutex> lock (registry ().mutex);
			auto it = registry ().timers.find (timerId);
			if (it == registry ().timers.end ())
				return;
			timer = it->second; // the callback may stop or release it
		}
		if (timer->callback)
			timer->callback->onTimer (timer);
	}

	ITimerCallback* callback;
	UINT_PTR id = 0;
};

} // namespace

Timer* Timer::create (ITimerCallback* callback, uint32 intervalMilliseconds)
{
	if (!callback)
		return nullptr;
	auto* timer = new ThreadTimer (callback);
	if (!timer->start (intervalMilliseconds))
	{
		timer->release ();
		return nullptr;
	}
	return timer;
}

#else

Timer* Timer::create (ITimerCallback* /*callback*/, uint32 /*intervalMilliseconds*/)
{
	return nullptr;
}

#endif

} // namespace Steinberg
