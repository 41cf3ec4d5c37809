#pragma once
// Connection of two plug-in objects the way hosts make it: each side's peer is
// a proxy that forwards its messages to the other side. The proxies keep every
// message they forwarded, so tests can see what was sent and in which order.

#include "base/source/fobject.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <optional>
#include <string>
#include <vector>

namespace kvxtest {

class ConnectionProxy : public Steinberg::FObject, public Steinberg::Vst::IConnectionPoint {
public:
    explicit ConnectionProxy(Steinberg::Vst::IConnectionPoint* source);

    // Makes this proxy the source's peer and destination its target.
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* destination) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* destination) override;
    // Forwards to the destination; kResultFalse when not connected.
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    const std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>>& messages() const { return log; }
    std::vector<std::string> messageIds() const;
    // Integer attribute of the message at index, if it has one.
    std::optional<Steinberg::int64> intAttribute(std::size_t index, const char* attribute) const;
    void clearMessages() { log.clear(); }

    DEFINE_INTERFACES
        DEF_INTERFACE(Steinberg::Vst::IConnectionPoint)
    END_DEFINE_INTERFACES(Steinberg::FObject)
    REFCOUNT_METHODS(Steinberg::FObject)

private:
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> source;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> destination;
    std::vector<Steinberg::IPtr<Steinberg::Vst::IMessage>> log;
};

// Connects a and b both ways through two proxies; disconnects when destroyed.
class Connection {
public:
    Connection(Steinberg::Vst::IConnectionPoint* a, Steinberg::Vst::IConnectionPoint* b);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // kResultOk when both sides accepted the connection.
    Steinberg::tresult result() const { return connectResult; }
    void disconnect();
    // What a sent to b, and what b sent to a.
    ConnectionProxy& fromA() { return *proxyA; }
    ConnectionProxy& fromB() { return *proxyB; }

private:
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> a;
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> b;
    Steinberg::IPtr<ConnectionProxy> proxyA;
    Steinberg::IPtr<ConnectionProxy> proxyB;
    Steinberg::tresult connectResult = Steinberg::kResultFalse;
    bool connected = false;
};

}  // namespace kvxtest

