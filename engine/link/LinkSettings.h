#pragma once
// What the settings make of an instance's part in its link group.

#include <cstdint>

#include "engine/GateSettings.h"
#include "engine/link/LinkSlot.h"

// In a group and not only sending.
inline bool isLinkReceiver(const GateSettings& s) { return s.linkGroup > 0 && s.linkRole != kRoleSend; }
// In a group and not only receiving.
inline bool isLinkSender(const GateSettings& s) { return s.linkGroup > 0 && s.linkRole != kRoleReceive; }

// Extra delay of a link receiver: the maximum block raised to a multiple of 16
// plus two 16-sample blocks (48 to 4128 samples), so a sender's block is
// published before the receiver reads it whatever order the host runs them in.
int32_t linkLatencySamples(int32_t maxBlockSize);

// The group that takes effect: 1..8, else 0.
inline int32_t linkGroupInEffect(const GateSettings& s) { return s.linkGroup >= 1 && s.linkGroup <= 8 ? s.linkGroup : 0; }

// Role bits for the slot (bit 0 sends, bit 1 receives); 0 without group.
inline int32_t linkRoleBits(const GateSettings& s) {
    if (linkGroupInEffect(s) == 0) return 0;
    if (s.linkRole == kRoleReceive) return VxLink::kRoleBitReceive;
    if (s.linkRole == kRoleSend) return VxLink::kRoleBitSend;
    return VxLink::kRoleBitSend | VxLink::kRoleBitReceive;
}
