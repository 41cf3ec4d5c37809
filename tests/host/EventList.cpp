/*
 * Stores one block's events in the order added, refusing more once the reserved capacity is used
 * up; clear empties the list for reuse.
 */
#include "tests/host/EventList.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

EventList::EventList(int32 maxEvents) : capacity(maxEvents > 0 ? static_cast<std::size_t>(maxEvents) : 0) {
    list.reserve(capacity);
}

void EventList::clear() { list.clear(); }

int32 PLUGIN_API EventList::getEventCount() { return static_cast<int32>(list.size()); }

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e) {
    if (index < 0 || index >= getEventCount()) return kInvalidArgument;
    e = list[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult PLUGIN_API EventList::addEvent(Event& e) {
    // Staying within the reserved capacity keeps push_back from reallocating; a capacity of zero
    // or less refuses every event.
    if (list.size() >= capacity) return kResultFalse;
    list.push_back(e);
    return kResultOk;
}

}  // namespace kvxtest
