#pragma once
// Steinberg::Timer for SDKs that lack it: a repeating timer whose callback runs
// on the thread that created it. On Linux it ticks on the host's run loop (see
// kvx/TimerRunLoop.h), and where no run loop is known no timer can be made; on
// Windows it is a thread timer, served by that thread's message loop.

#include "base/source/fobject.h"

namespace Steinberg {

class Timer;

class ITimerCallback
{
public:
	virtual ~ITimerCallback () {}
	virtual void onTimer (Timer* timer) = 0;
};

class Timer : public FObject
{
public:
	// A running timer with one reference for the caller, or nullptr when no timer
	// can be made (no callback, no run loop, or the loop refused it).
	static Timer* create (ITimerCallback* callback, uint32 intervalMilliseconds);

	// No callback after this returns. Releasing the last reference stops it too.
	virtual void stop () = 0;

	OBJ_METHODS (Timer, FObject)
};

} // namespace Steinberg
