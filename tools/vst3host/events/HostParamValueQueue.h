#pragma once
// The points of one parameter within one block, with a capacity fixed up front so that
// nothing is allocated while a block is processed. Owned by its HostParameterChanges,
// not reference counted.

#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <vector>

namespace kvxhost {

class HostParamValueQueue : public Steinberg::Vst::IParamValueQueue {
public:
    explicit HostParamValueQueue(Steinberg::int32 capacity);
    virtual ~HostParamValueQueue() = default;

    void reset(Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID id() const { return parameterId; }
    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return parameterId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return count; }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // Points are kept in offset order; a point at an offset already held replaces it.
    // When full, the point replaces the last one, so the block's final value is kept.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID _iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID parameterId = 0;
    std::vector<Point> points;
    Steinberg::int32 count = 0;
};

}  // namespace kvxhost

