#pragma once
// The host context a test hands to initialize: IHostApplication that makes the
// host's messages and attribute lists, and, when the test sets them, REAPER's
// host extension, a data-exchange queue and (on Linux) a run loop, answered through queryInterface
// like a host's.

#include "tests/host/FakeReaperHost.h"
#include "tests/host/TestDataExchangeHost.h"
#include "tests/host/TestRunLoop.h"

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

namespace kvxtest {

class TestHostContext : public Steinberg::FObject, public Steinberg::Vst::IHostApplication {
public:
    void setReaperExtension(FakeReaperHost* extension) { reaper = extension; }
    // A host that offers its own data-exchange queue; null for one that does not.
    void setDataExchange(TestDataExchangeHost* handler) { dataExchange = handler; }
#if SMTG_OS_LINUX
    void setRunLoop(TestRunLoop* loop) { runLoop = loop; }
#endif
    // When false, createInstance makes nothing, as for a host out of memory.
    void setMessagesAvailable(bool available) { messagesAvailable = available; }
    int messagesCreated() const { return created; }

    Steinberg::tresult PLUGIN_API getName(Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    Steinberg::IPtr<FakeReaperHost> reaper;
    Steinberg::IPtr<TestDataExchangeHost> dataExchange;
#if SMTG_OS_LINUX
    Steinberg::IPtr<TestRunLoop> runLoop;
#endif
    bool messagesAvailable = true;
    int created = 0;
};

}  // namespace kvxtest

