#pragma once
// The events of one block, in or out, with a capacity fixed up front. Events beyond it
// are refused and counted. Not reference counted: it lives as long as its owner.

#include "pluginterfaces/vst/ivstevents.h"

#include <vector>

namespace kvxhost {

class HostEventList : public Steinberg::Vst::IEventList {
public:
    explicit HostEventList(Steinberg::int32 capacity);
    virtual ~HostEventList() = default;

    void clear() { count = 0; }
    // Events refused since construction because the list was full.
    Steinberg::int64 droppedCount() const { return dropped; }

    Steinberg::int32 PLUGIN_API getEventCount() override { return count; }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index, Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID _iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<Steinberg::Vst::Event> events;
    Steinberg::int32 count = 0;
    Steinberg::int64 dropped = 0;
};

}  // namespace kvxhost

