/*
 * Chooses the host and port for the version request and sends it. An unset variable gives the
 * built-in host, while a set one is parsed strictly. A value that fails to parse does not fall
 * back to the built-in host: it yields no address, and the request function then returns a default
 * response without using the network.
 */
#include "update/VersionService.h"

#include <cstdlib>

namespace KorvaneVX {
namespace {

bool isHostByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

std::optional<ServiceAddress> versionServiceFromEnvironment() {
    const char* value = std::getenv(kVersionServiceVariable);
    // Only an unset variable lands here; one set to an empty text goes on to the parser and is
    // refused for its empty host.
    if (!value) return ServiceAddress{kVersionServiceHost, 443};
    return parseServiceAddress(value);
}

std::optional<ServiceAddress> parseServiceAddress(std::string_view text) {
    const size_t colon = text.find(':');
    const std::string_view host = text.substr(0, colon);
    if (host.empty() || host.size() > 253) return std::nullopt;
    for (const char c : host) {
        if (!isHostByte(c)) return std::nullopt;
    }
    ServiceAddress address{std::string(host), 443};
    if (colon == std::string_view::npos) return address;
    const std::string_view port = text.substr(colon + 1);
    // Five digits keep the value at 99999 or less, so the sum below cannot overflow before the
    // range test.
    if (port.empty() || port.size() > 5) return std::nullopt;
    uint32_t value = 0;
    for (const char c : port) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    address.port = static_cast<uint16_t>(value);
    return address;
}

kvx::platform::HttpResponse requestFromVersionService(const std::optional<ServiceAddress>& service,
                                                      const std::string& pathAndQuery) {
    if (!service) return {};
    kvx::platform::HttpsRequest request;
    request.host = service->host;
    request.port = service->port;
    request.pathAndQuery = pathAndQuery;
    request.userAgent = kUpdateUserAgent;
    return kvx::platform::httpsGet(request);
}

}  // namespace KorvaneVX
