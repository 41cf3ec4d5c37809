#pragma once
// Host-side parameter changes of one block: a fixed number of queues with a
// fixed number of points each, made up front so a process call never makes the
// host allocate. Points keep the order they were added in, so a test can build
// any queue it needs; a test can derive and override to hand out odd queues.

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <optional>
#include <vector>

namespace kvxtest {

class ParamValueQueue : public Steinberg::FObject, public Steinberg::Vst::IParamValueQueue {
public:
    explicit ParamValueQueue(Steinberg::int32 maxPoints);
    // Empties the queue and gives it a parameter.
    void reset(Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override;
    Steinberg::int32 PLUGIN_API getPointCount() override;
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    // kResultFalse (index -1) when the queue is full.
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IParamValueQueue)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    struct Point {
        Steinberg::int32 offset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID paramId = Steinberg::Vst::kNoParamId;
    std::vector<Point> points;
    std::size_t capacity;
};

class ParameterChanges : public Steinberg::FObject, public Steinberg::Vst::IParameterChanges {
public:
    explicit ParameterChanges(Steinberg::int32 maxQueues = 64, Steinberg::int32 maxPointsPerQueue = 64);
    ~ParameterChanges() override;
    ParameterChanges(const ParameterChanges&) = delete;
    ParameterChanges& operator=(const ParameterChanges&) = delete;

    // Removes every queue.
    void clear();
    // Appends a point to the queue of id, adding the queue when needed; false when full.
    bool add(Steinberg::Vst::ParamID id, Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value);
    // The queue of id, or null.
    ParamValueQueue* find(Steinberg::Vst::ParamID id) const;
    // The value of the last point of id's queue, if there is one.
    std::optional<Steinberg::Vst::ParamValue> lastValue(Steinberg::Vst::ParamID id) const;

    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    // The existing queue of id or a new one; null (index -1) when all queues are used.
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IParameterChanges)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    std::vector<ParamValueQueue*> queues;  // owned, all made up front
    Steinberg::int32 used = 0;
};

}  // namespace kvxtest

