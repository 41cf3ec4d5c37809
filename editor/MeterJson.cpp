/*
 * Turns one meter snapshot into the JSON object the page polls for: plain values for the current
 * state, one array per slice field, and a nested object for the link state. The small converters
 * choose the JSON number type from the C++ type, so a field keeps its kind from one answer to the
 * next. The record-arm state is not part of the snapshot: it is asked of the host separately and
 * passed in.
 */
#include "editor/MeterJson.h"

#include <type_traits>
#include <utility>

#include "plugin/controller/KorvaneVXController.h"
#include "plugin/meters/MeterBlock.h"

namespace KorvaneVX {
namespace {

using webhost::Json;

Json number(float value) { return Json(static_cast<double>(value)); }
// Through uint32_t a negative value keeps its bit pattern: -1 goes out as 4294967295.
Json bits(int32_t value) { return Json(static_cast<uint32_t>(value)); }
Json bits(uint32_t value) { return Json(value); }

template <typename Field>
Json column(const std::vector<MeterSlice>& slices, Field field) {
    // One element per slice in the vector's order, so an index means the same slice in every
    // column; no slices give an empty array, not null.
    Json out = Json::array();
    for (const MeterSlice& s : slices) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s.*field)>, float>) out.push_back(number(s.*field));
        else out.push_back(static_cast<uint32_t>(s.*field));
    }
    return out;
}

}  // namespace

Json meterSnapshotToJson(const MeterSnapshot& s, int32_t recordArm) {
    const uint32_t flags = s.statusFlags;
    Json link = Json::object();
    link["active"] = (flags & MeterStatus::kLinkGroupSet) != 0;
    link["clock"] = (flags & MeterStatus::kLinkClockRunning) != 0;
    link["port"] = (flags & MeterStatus::kLinkSlotHeld) != 0;
    link["members"] = bits(s.linkMembers);
    link["senders"] = bits(s.linkSenders);
    link["late"] = bits(s.linkLate);
    link["reads"] = bits(s.linkReads);

    Json m = Json::object();
    m["fresh"] = s.fresh;
    m["in"] = Json::array({number(s.inputPeakDb[0]), number(s.inputPeakDb[1])});
    m["key"] = number(s.keyPeakDb);
    m["out"] = Json::array({number(s.outputPeakDb[0]), number(s.outputPeakDb[1])});
    m["gr"] = number(s.gainReductionDb);
    m["state"] = bits(s.gateState);
    m["trig"] = bits(s.triggerCount);
    m["vel"] = bits(s.lastVelocity);
    m["flags"] = bits(flags);
    m["sc"] = s.sidechainActive;
    m["lat"] = bits(s.latencySamples);
    m["sliceSec"] = number(s.sliceSeconds);
    m["fs"] = number(s.sampleRate);
    m["sk"] = column(s.slices, &MeterSlice::keyDb);
    m["si"] = column(s.slices, &MeterSlice::inDb);
    m["so"] = column(s.slices, &MeterSlice::outDb);
    m["sg"] = column(s.slices, &MeterSlice::grDb);
    m["ss"] = column(s.slices, &MeterSlice::gateState);
    m["st"] = column(s.slices, &MeterSlice::trigger);
    m["sv"] = column(s.slices, &MeterSlice::velocity);
    // The flag marks a stopped transport, so it is inverted: a clear bit reads as playing.
    m["play"] = (flags & MeterStatus::kTransportStopped) == 0;
    // Stays signed, unlike the counts, because -1 has to reach the page as -1.
    m["arm"] = recordArm;
    m["mb"] = (flags & MeterStatus::kMultibandAudible) != 0;
    m["mbBands"] = bits(s.bandCount);
    m["bandGr"] = Json::array({number(s.bandGainReductionDb[0]), number(s.bandGainReductionDb[1]),
                               number(s.bandGainReductionDb[2])});
    m["link"] = std::move(link);
    return m;
}

int32_t queryRecordArm(const KorvaneVXController& controller) {
    IReaperHostApplication* host = controller.getReaperHost();
    const GetMediaTrackInfoValueFn trackValue = controller.getMediaTrackInfoValueFn();
    if (!host || !trackValue) return -1;
    // Parent kind 1 is the track; a null answer counts as unknown rather than as not armed.
    void* track = host->getReaperParent(1);
    if (!track) return -1;
    const double armed = trackValue(track, "I_RECARM");
    return armed >= 0.5 ? 1 : 0;  // false for NaN too
}

}  // namespace KorvaneVX
