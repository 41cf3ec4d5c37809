/*
 * Keeps the audio and event buses of a component and answers the host's questions about them. The
 * add functions append to the lists inherited from Component, and a bus's position there is the
 * index by which the arrangement calls address it, so the order of adding matters. The accepted
 * process setup is stored for derived classes to read.
 */
#include "public.sdk/source/vst/vstaudioeffect.h"

namespace Steinberg {
namespace Vst {

AudioEffect::AudioEffect ()
{
	// These values hold until setupProcessing accepts a setup, so processSetup is readable from
	// construction on.
	processSetup.processMode = kRealtime;
	processSetup.symbolicSampleSize = kSample32;
	processSetup.maxSamplesPerBlock = 1024;
	processSetup.sampleRate = 44100.0;
}

AudioBus* AudioEffect::addAudioInput (const TChar* name, SpeakerArrangement arr, BusType busType,
                                      int32 flags)
{
	auto* bus = new AudioBus (name, busType, flags, arr);
	// False hands the reference from new over to the list without adding another; the returned
	// pointer is therefore borrowed and must not be released by the caller.
	audioInputs.push_back (IPtr<Bus> (bus, false));
	return bus;
}

AudioBus* AudioEffect::addAudioOutput (const TChar* name, SpeakerArrangement arr, BusType busType,
                                       int32 flags)
{
	auto* bus = new AudioBus (name, busType, flags, arr);
	audioOutputs.push_back (IPtr<Bus> (bus, false));
	return bus;
}

EventBus* AudioEffect::addEventInput (const TChar* name, int32 channels, BusType busType, int32 flags)
{
	auto* bus = new EventBus (name, busType, flags, channels);
	eventInputs.push_back (IPtr<Bus> (bus, false));
	return bus;
}

EventBus* AudioEffect::addEventOutput (const TChar* name, int32 channels, BusType busType, int32 flags)
{
	auto* bus = new EventBus (name, busType, flags, channels);
	eventOutputs.push_back (IPtr<Bus> (bus, false));
	return bus;
}

tresult PLUGIN_API AudioEffect::setBusArrangements (SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts)
{
	if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
		return kInvalidArgument;
	// Both counts are tested before the first bus is touched, so a refusal leaves no half-applied
	// layout. Giving fewer is fine: with two inputs and numIns 1, the second keeps its
	// arrangement.
	if (numIns > static_cast<int32> (audioInputs.size ()) ||
	    numOuts > static_cast<int32> (audioOutputs.size ()))
		return kResultFalse;
	for (int32 i = 0; i < numIns; ++i)
	{
		// The list holds plain Bus pointers; an entry that is no AudioBus is passed over without
		// changing the result.
		if (auto* bus = FCast<AudioBus> (audioInputs[static_cast<size_t> (i)].get ()))
			bus->setArrangement (inputs[i]);
	}
	for (int32 i = 0; i < numOuts; ++i)
	{
		if (auto* bus = FCast<AudioBus> (audioOutputs[static_cast<size_t> (i)].get ()))
			bus->setArrangement (outputs[i]);
	}
	return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement (BusDirection dir, int32 index,
                                                   SpeakerArrangement& arr)
{
	BusList* list = getBusList (kAudio, dir);
	if (!list || index < 0 || index >= static_cast<int32> (list->size ()))
		return kInvalidArgument;
	auto* bus = FCast<AudioBus> (list->at (static_cast<size_t> (index)).get ());
	if (!bus)
		return kResultFalse;
	arr = bus->getArrangement ();
	return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize (int32 symbolicSampleSize)
{
	return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing (ProcessSetup& setup)
{
	// A virtual call: a derived class that accepts more sample sizes there widens what is accepted
	// here as well.
	if (canProcessSampleSize (setup.symbolicSampleSize) != kResultTrue)
		return kResultFalse;
	processSetup = setup;
	return kResultOk;
}

} // namespace Vst
} // namespace Steinberg
