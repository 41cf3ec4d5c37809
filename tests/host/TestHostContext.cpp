/*
 * Answers a plug-in's requests to its host: a name, new message and attribute list objects, and
 * the optional extensions a test has set. An extension that is not set is not offered here, so the
 * query goes on to FObject like one for an unknown interface.
 */
#include "tests/host/TestHostContext.h"

#include "kvx/Utf16.h"

#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

tresult PLUGIN_API TestHostContext::getName(String128 name) {
    if (!name) return kInvalidArgument;
    kvx::utf8ToString128("KorvaneVX Test Host", name);
    return kResultOk;
}

tresult PLUGIN_API TestHostContext::createInstance(TUID cid, TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid || !messagesAvailable) return kResultFalse;
    const FUID classId = FUID::fromTUID(cid);
    const FUID interfaceId = FUID::fromTUID(iid);
    FUnknown* made = nullptr;
    // Class and interface must name the same type; asking for a message through another interface
    // gets nothing. The caller owns the new object's first reference.
    if (classId == IMessage::iid && interfaceId == IMessage::iid)
        made = static_cast<IMessage*>(new HostMessage);
    else if (classId == IAttributeList::iid && interfaceId == IAttributeList::iid)
        made = static_cast<IAttributeList*>(new HostAttributeList);
    if (!made) return kResultFalse;
    // Counts attribute lists as well as messages, but no refused requests.
    ++created;
    *obj = made;
    return kResultOk;
}

tresult PLUGIN_API TestHostContext::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    // The macro returns from this function on a match, so the lines below see only other ids.
    QUERY_INTERFACE(iid, obj, IHostApplication::iid, IHostApplication)
    if (reaper && FUnknownPrivate::iidEqual(iid, KorvaneVX::IReaperHostApplication::iid))
        return reaper->queryInterface(iid, obj);
    // The handler answers for itself, so the reference is counted on it and not on this context.
    if (dataExchange && FUnknownPrivate::iidEqual(iid, IDataExchangeHandler::iid))
        return dataExchange->queryInterface(iid, obj);
#if SMTG_OS_LINUX
    if (runLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) return runLoop->queryInterface(iid, obj);
#endif
    return FObject::queryInterface(iid, obj);
}

}  // namespace kvxtest
