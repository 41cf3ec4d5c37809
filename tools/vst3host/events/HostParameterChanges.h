#pragma once
// The parameter changes of one block, in or out, with room for a fixed number of
// parameters and points made up front. Not reference counted: it lives as long as the
// renderer that owns it.

#include "tools/vst3host/events/HostParamValueQueue.h"

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

namespace kvxhost {

class HostParameterChanges : public Steinberg::Vst::IParameterChanges {
public:
    HostParameterChanges(Steinberg::int32 maxParameters, Steinberg::int32 maxPointsPerParameter);
    virtual ~HostParameterChanges() = default;

    void clear() { used = 0; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return used; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The queue already holding id, else a fresh one; null when every queue is taken.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID _iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    std::vector<HostParamValueQueue> queues;
    Steinberg::int32 used = 0;
};

}  // namespace kvxhost

