#pragma once
// Host-side event list of one block with a fixed capacity made up front, so a
// plug-in adding events during process never makes the host allocate.

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstevents.h"

#include <vector>

namespace kvxtest {

class EventList : public Steinberg::FObject, public Steinberg::Vst::IEventList {
public:
    explicit EventList(Steinberg::int32 capacity = 1024);

    void clear();
    const std::vector<Steinberg::Vst::Event>& events() const { return list; }

    Steinberg::int32 PLUGIN_API getEventCount() override;
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    // kResultFalse when the list is full.
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IEventList)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    std::vector<Steinberg::Vst::Event> list;
    std::size_t capacity;
};

}  // namespace kvxtest

