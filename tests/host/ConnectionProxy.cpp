/*
 * Relays messages between two plug-in objects through one proxy per direction, keeping a reference
 * to each non-null message it forwards. A Connection gives each proxy the opposite object as
 * destination, and the proxy presents itself to its own source as the peer.
 */
#include "tests/host/ConnectionProxy.h"

#include "pluginterfaces/vst/ivstattributes.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace kvxtest {

ConnectionProxy::ConnectionProxy(IConnectionPoint* src) : source(src) {}

tresult PLUGIN_API ConnectionProxy::connect(IConnectionPoint* other) {
    if (!other || !source) return kInvalidArgument;
    if (destination) return kResultFalse;
    // Set before the source is told, so a message sent from inside its connect call already gets
    // through; a refusal takes it back.
    destination = other;
    const tresult r = source->connect(this);
    if (r != kResultOk) destination = nullptr;
    return r;
}

tresult PLUGIN_API ConnectionProxy::disconnect(IConnectionPoint* other) {
    if (!other || other != destination.get()) return kInvalidArgument;
    // The source was given this proxy as its peer, so it must be told to drop the proxy, not the
    // real destination.
    if (source) source->disconnect(this);
    destination = nullptr;
    return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
    if (!destination) return kResultFalse;
    // Logged before delivery, so the message is kept even when the destination refuses it.
    if (message) log.emplace_back(message);
    return destination->notify(message);
}

std::vector<std::string> ConnectionProxy::messageIds() const {
    std::vector<std::string> ids;
    for (const auto& m : log) {
        const char* id = m->getMessageID();
        ids.emplace_back(id ? id : "");
    }
    return ids;
}

std::optional<int64> ConnectionProxy::intAttribute(std::size_t index, const char* attribute) const {
    if (index >= log.size()) return std::nullopt;
    IAttributeList* attributes = log[index]->getAttributes();
    int64 value = 0;
    if (!attributes || attributes->getInt(attribute, value) != kResultOk) return std::nullopt;
    return value;
}

Connection::Connection(IConnectionPoint* first, IConnectionPoint* second)
    : a(first), b(second), proxyA(owned(new ConnectionProxy(first))), proxyB(owned(new ConnectionProxy(second))) {
    const tresult ra = proxyA->connect(b);
    const tresult rb = proxyB->connect(a);
    // Set even if one side refused, so disconnect still undoes the side that accepted.
    connected = true;
    connectResult = (ra == kResultOk && rb == kResultOk) ? kResultOk : kResultFalse;
}

Connection::~Connection() { disconnect(); }

void Connection::disconnect() {
    if (!connected) return;
    connected = false;
    proxyA->disconnect(b);
    proxyB->disconnect(a);
}

}  // namespace kvxtest
