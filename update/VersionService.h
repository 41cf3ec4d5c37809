#pragma once
// Where the update check asks: our version service, unless the environment
// variable KORVANEVX_UPDATE_SERVICE names another ("host" or "host:port"; always
// HTTPS). The variable is read once, when the process-wide checker is made; a
// value that is not a plain host name or address with an optional port sends no
// request at all.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/HttpsGet.h"

namespace KorvaneVX {

inline constexpr const char* kVersionServiceHost = "update.korvanedsp.com";
inline constexpr const char* kVersionServiceVariable = "KORVANEVX_UPDATE_SERVICE";
inline constexpr const char* kUpdateUserAgent = "KorvaneVX-UpdateCheck/1.0";
inline constexpr const char* kVersionPathPrefix = "/api/version?product=";

struct ServiceAddress {
    std::string host;
    uint16_t port = 443;
};

// "host" or "host:port" with a host of letters, digits, dots and dashes and a
// port from 1 to 65535; nullopt for anything else.
std::optional<ServiceAddress> parseServiceAddress(std::string_view text);

// Our service, or the one the variable names; nullopt when the variable is set
// to anything unusable. Reads the environment: call it once.
std::optional<ServiceAddress> versionServiceFromEnvironment();

// One GET of the path from the service; the failure value without a service.
kvx::platform::HttpResponse requestFromVersionService(const std::optional<ServiceAddress>& service,
                                                      const std::string& pathAndQuery);

}  // namespace KorvaneVX
