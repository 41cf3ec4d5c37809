// The processor's part in linking: initialize joins the hub of its project
// (REAPER's current project, else the process-wide key 0), a settings rebuild
// writes group and roles into its slot, terminate and destruction leave, and
// process stays free of allocation with linking on.

#include "tests/plugin/processor/ProcessorTestSupport.h"

#include <memory>
#include <vector>

#include "engine/link/LinkHubRegistry.h"
#include "tests/support/AllocCounter.h"

namespace KorvaneVX::test {
namespace {

using kvxtest::FakeReaperHost;
using kvxtest::ProcessBlock;

// Must convert the pointer exactly as the processor does for its project key, or the tests would
// look up a different hub from the one the processor joined.
uint64 keyOf(const void* project) { return static_cast<uint64>(reinterpret_cast<uintptr_t>(project)); }

// Only the address of project is used, as its identity. Two variables alive at the same time give
// two different projects.
IPtr<FakeReaperHost> reaperIn(void* project) {
    auto reaper = owned(new FakeReaperHost);
    reaper->setParent(3, project);
    return reaper;
}

// Reads the slots one after another, so the count is exact only while no instance joins or leaves;
// these tests do both on the same thread.
int32 usedSlots(const VxLink::Hub& hub) {
    int32 n = 0;
    for (const VxLink::LinkSlot& s : hub.slots) n += s.used.load() ? 1 : 0;
    return n;
}

TEST(ProcessorLink, InstancesJoinTheHubOfTheirProjectAndShareHubZeroWithoutTheExtension) {
    int projectA = 0, projectB = 0;
    auto reaperA = reaperIn(&projectA);
    auto reaperB = reaperIn(&projectB);
    // Construction initializes each processor, so all five have joined their hubs by the time the
    // checks run.
    HostedProcessor a1(reaperA), a2(reaperA), b1(reaperB);
    HostedProcessor plain1, plain2;

    const auto hubOf = [](HostedProcessor& p) { return p.concrete().linkHubMembership().hub(); };
    ASSERT_NE(hubOf(a1), nullptr);
    EXPECT_EQ(hubOf(a1), hubOf(a2));
    // The shared pointer returned here is a temporary that lasts to the end of the statement. The
    // processors keep the hub alive, so the lookup finds theirs instead of making another.
    EXPECT_EQ(hubOf(a1), VxLink::acquireLinkHub(keyOf(&projectA)).get());
    EXPECT_EQ(hubOf(b1), VxLink::acquireLinkHub(keyOf(&projectB)).get());
    EXPECT_NE(hubOf(a1), hubOf(b1));
    EXPECT_EQ(hubOf(plain1), hubOf(plain2));
    EXPECT_EQ(hubOf(plain1), VxLink::acquireLinkHub(0).get());
    EXPECT_NE(hubOf(plain1), hubOf(a1));
    // Two members give two slots: the lookups above reach the hub without taking one.
    EXPECT_EQ(usedSlots(*hubOf(a1)), 2);
    EXPECT_EQ(usedSlots(*hubOf(b1)), 1);
    // Hub 0 is shared by the whole process, so this count also relies on earlier tests having left
    // no instance in it.
    EXPECT_EQ(usedSlots(*hubOf(plain1)), 2);
    EXPECT_NE(a1.concrete().linkHubMembership().slot(), a2.concrete().linkHubMembership().slot());
}

TEST(ProcessorLink, TerminateAndDestructionLeaveAndTheLastLeaveEndsTheHub) {
    int project = 0;
    auto reaper = reaperIn(&project);
    auto host = owned(new kvxtest::TestHostContext);
    host->setReaperExtension(reaper);
    // Weak on purpose: a shared pointer held by the test would keep the hub alive, and expired
    // could not show that the last member left.
    std::weak_ptr<VxLink::Hub> hub;
    {
        auto stays = std::make_unique<HostedProcessor>(reaper);
        hub = VxLink::acquireLinkHub(keyOf(&project));

        // Destroyed without terminate, as a failing host might.
        auto dropped = owned(new KorvaneVXProcessor);
        ASSERT_EQ(dropped->initialize(host->unknownCast()), kResultOk);
        EXPECT_EQ(usedSlots(*hub.lock()), 2);
        // Drops the last reference, so the destructor runs with no terminate before it and has to
        // give back the slot itself.
        dropped = nullptr;
        EXPECT_EQ(usedSlots(*hub.lock()), 1);

        // With the other instance gone this is the last member, so its terminate must end the hub
        // as well as clear its own pointer and slot.
        ASSERT_EQ(stays->component().terminate(), kResultOk);
        EXPECT_EQ(stays->concrete().linkHubMembership().hub(), nullptr);
        EXPECT_EQ(stays->concrete().linkHubMembership().slot(), -1);
        EXPECT_TRUE(hub.expired());

        // Initialized again, it joins a fresh hub.
        ASSERT_EQ(stays->component().initialize(host->unknownCast()), kResultOk);
        EXPECT_NE(stays->concrete().linkHubMembership().hub(), nullptr);
        // The old weak pointer refers to the hub that ended. It is pointed at the new one so that
        // the check after the scope covers destruction as the last leave.
        hub = VxLink::acquireLinkHub(keyOf(&project));
    }
    EXPECT_TRUE(hub.expired());
}

TEST(ProcessorLink, SettingsRebuildWritesGroupAndRolesIntoTheSlotAndTerminateClearsThem) {
    HostedProcessor p;
    const VxLink::LinkMembership& member = p.concrete().linkHubMembership();
    ASSERT_GE(member.slot(), 0);
    // Keeps the hub alive through terminate. Without it, slot would dangle and the final checks
    // would read freed memory.
    std::shared_ptr<VxLink::Hub> hub = VxLink::acquireLinkHub(0);
    const VxLink::LinkSlot& slot = hub->slots[member.slot()];
    // Copied now because slot() no longer gives this index once terminate has run.
    const int32 index = member.slot();

    ProcessBlock block({2}, {2}, 64);
    // Roles are stored as separate bits, so send and receive sets both. Group 0 means not linked
    // and clears the bits too: {0, kRoleSend} must leave 0, not the send bit.
    const struct {
        int32 group, role;
        int32 slotGroup, roleBits;
    } cases[] = {{3, kRoleReceive, 3, VxLink::kRoleBitReceive},
                 {8, kRoleSendReceive, 8, VxLink::kRoleBitSend | VxLink::kRoleBitReceive},
                 {8, kRoleSend, 8, VxLink::kRoleBitSend},
                 {0, kRoleSend, 0, 0}};
    for (const auto& c : cases) {
        applyParams(p.audio(), block,
                    {{kLinkGroup, normalizedFor(kLinkGroup, [&](GateSettings& s) { s.linkGroup = c.group; })},
                     {kLinkRole, normalizedFor(kLinkRole, [&](GateSettings& s) { s.linkRole = c.role; })}});
        EXPECT_EQ(slot.group.load(), c.slotGroup) << c.group << "/" << c.role;
        EXPECT_EQ(slot.roleBits.load(), c.roleBits) << c.group << "/" << c.role;
    }
    // The last case left group 0. A non-zero group is set first, so that the clearing by terminate
    // can be seen.
    applyParams(p.audio(), block, {{kLinkGroup, normalizedFor(kLinkGroup, [](GateSettings& s) { s.linkGroup = 2; })}});
    ASSERT_EQ(slot.group.load(), 2);
    ASSERT_EQ(p.component().terminate(), kResultOk);
    EXPECT_FALSE(hub->slots[index].used.load());
    EXPECT_EQ(hub->slots[index].group.load(), 0);
}

TEST(ProcessorLink, WithEverySlotTakenAnInstanceHoldsTheHubWithoutSlotAndStillReportsTheLinkLatency) {
    int project = 0;
    auto reaper = reaperIn(&project);
    // One membership for each slot fills the hub before the processor joins. They stay alive to
    // the end of the test, so no slot comes free in between.
    std::vector<VxLink::LinkMembership> others(VxLink::kHubSlotCount);
    for (VxLink::LinkMembership& m : others) m.join(keyOf(&project));
    HostedProcessor p(reaper);
    p.start(48000.0, 512);
    EXPECT_EQ(p.concrete().linkHubMembership().hub(), others[0].hub());
    EXPECT_EQ(p.concrete().linkHubMembership().slot(), -1);

    ProcessBlock block({2}, {2}, 512);
    applyParams(p.audio(), block,
                {{kLinkGroup, normalizedFor(kLinkGroup, [](GateSettings& s) { s.linkGroup = 1; })},
                 {kLinkRole, normalizedFor(kLinkRole, [](GateSettings& s) { s.linkRole = kRoleReceive; })}});
    // 48 of lookahead plus 512 + 32 for the link, the same as with a slot: the reported value
    // follows the settings, not whether a slot was found.
    EXPECT_EQ(p.audio().getLatencySamples(), 48u + 544u);
    EXPECT_EQ(block.run(p.audio(), 4, 512), 4);
    // The other members never set a group, so a non-zero value here would mean that the instance
    // without a slot had written into someone else's.
    for (const VxLink::LinkSlot& s : others[0].hub()->slots) EXPECT_EQ(s.group.load(), 0);
}

// A sender's burst opens a receiver's gate only when both are in one hub and
// group and the transport plays; the receiver's own key stays below threshold.
TEST(ProcessorLink, ASendersKeyOpensTheReceiversGateOnlyInTheSameHubAndGroupWhilePlaying) {
    int otherProject = 0;
    auto otherReaper = reaperIn(&otherProject);
    // The first case opens the gate; each of the others changes one condition, so a failure points
    // at that condition.
    const struct {
        const char* name;
        bool otherProjectReceiver;
        int32 receiverGroup;
        bool playing;
        bool opens;
    } cases[] = {
        {"same hub 0 and group", false, 1, true, true},
        {"receiver in another project", true, 1, true, false},
        {"receiver in another group", false, 2, true, false},
        {"transport stopped", false, 1, false, false},
    };
    const auto group = [](int32 g) { return normalizedFor(kLinkGroup, [g](GateSettings& s) { s.linkGroup = g; }); };
    const auto role = [](int32 r) { return normalizedFor(kLinkRole, [r](GateSettings& s) { s.linkRole = r; }); };
    for (const auto& c : cases) {
        // New processors for each case, so neither gate state nor hub membership carries over from
        // the one before.
        HostedProcessor sender;
        // With a null extension the receiver falls into hub 0, where the sender is; otherReaper
        // puts it into another project's hub.
        HostedProcessor receiver(c.otherProjectReceiver ? otherReaper.get() : nullptr);
        sender.start(48000.0, 256);
        receiver.start(48000.0, 256);
        ProcessBlock sendBlock({2}, {2}, 256), receiveBlock({2}, {2}, 256);
        for (ProcessBlock* b : {&sendBlock, &receiveBlock}) {
            if (!c.playing) b->context().state &= ~ProcessContext::kPlaying;
        }
        applyParams(sender.audio(), sendBlock, {{kLinkGroup, group(1)}, {kLinkRole, role(kRoleSend)}});
        applyParams(receiver.audio(), receiveBlock,
                    {{kLinkGroup, group(c.receiverGroup)}, {kLinkRole, role(kRoleReceive)}});
        int32 openBefore = 0, openDuring = 0;
        // 60 blocks of 256 are 320 ms at 48 kHz. The burst fills blocks 20 to 29, samples 5120 to
        // 7679, and the 30 blocks after it leave time for a delayed opening to show.
        for (int32 i = 0; i < 60; ++i) {
            sendBlock.next(256);
            receiveBlock.next(256);
            fillSine(sendBlock, 0, 2, i >= 20 && i < 30 ? 0.5 : 0.0, 220.0, int64{i} * 256);
            // An amplitude of 0.001 is -60 dB: a signal is present, but too quiet to open the gate
            // by itself.
            fillSine(receiveBlock, 0, 2, 0.001, 220.0, int64{i} * 256);
            // The sender runs first, so what it publishes for this block is there when the
            // receiver runs.
            ASSERT_EQ(sender.audio().process(sendBlock.data()), kResultOk);
            ASSERT_EQ(receiver.audio().process(receiveBlock.data()), kResultOk);
            // A block that reports no value for the parameter counts as closed. The number of open
            // blocks may therefore be too low, which is why the check below asks only whether
            // there were any.
            const bool open = receiveBlock.outputParameters().lastValue(kGateOpen).value_or(0.0) > 0.5;
            (i < 20 ? openBefore : openDuring) += open ? 1 : 0;
        }
        EXPECT_EQ(openBefore, 0) << c.name;
        EXPECT_EQ(openDuring > 0, c.opens) << c.name;
    }
}

TEST(ProcessorLink, ProcessAllocatesNothingWhileLinkedAndChangingGroups) {
    HostedProcessor sender, receiver;
    sender.start(48000.0, 256);
    receiver.start(48000.0, 256);
    ProcessBlock sendBlock({2}, {2}, 256), receiveBlock({2}, {2}, 256);
    const auto group = [](int32 g) { return normalizedFor(kLinkGroup, [g](GateSettings& s) { s.linkGroup = g; }); };
    const double receive = normalizedFor(kLinkRole, [](GateSettings& s) { s.linkRole = kRoleReceive; });
    applyParams(sender.audio(), sendBlock, {{kLinkGroup, group(1)}});
    applyParams(receiver.audio(), receiveBlock, {{kLinkGroup, group(1)}, {kLinkRole, receive}});
    // Created after the set-up and the first parameter changes, so their allocations are not
    // counted.
    kvxtest::AllocCounter counter;
    for (int32 i = 0; i < 200; ++i) {
        sendBlock.next(256);
        receiveBlock.next(256);
        // Two loud blocks in every eight keep the key rising and falling, so the count covers more
        // than a steady state.
        fillSine(sendBlock, 0, 2, i % 8 < 2 ? 0.5 : 0.0, 220.0, int64{i} * 256);
        // Halfway through, the receiver moves to group 2 and away from the sender, which puts a
        // settings rebuild inside the counted stretch. The counter is already running, so this add
        // must not allocate either.
        if (i == 100) receiveBlock.inputParameters().add(kLinkGroup, 0, group(2));
        EXPECT_EQ(sender.audio().process(sendBlock.data()), kResultOk);
        EXPECT_EQ(receiver.audio().process(receiveBlock.data()), kResultOk);
    }
    EXPECT_EQ(counter.count(), 0);
}

}  // namespace
}  // namespace KorvaneVX::test
