#pragma once
// One synchronous HTTPS GET with the limits a background check needs: every phase
// (resolving, connecting, sending, each wait for data) gives up after a quiet
// spell, the whole request after a deadline however its answer trickles in, and
// the body is capped. Certificates are always verified.

#include <cstdint>
#include <string>

namespace kvx::platform {

inline constexpr int kHttpsPhaseTimeoutMs = 5000;
// Room for every phase at its limit and a slow body: the request gives up after
// this, so its thread always ends.
inline constexpr int kHttpsTotalTimeoutMs = 30000;
inline constexpr size_t kHttpsBodyCap = 65536;

struct HttpsRequest {
    std::string host;
    uint16_t port = 443;
    std::string pathAndQuery;  // sent as given, beginning with '/'
    std::string userAgent;
    // A PEM file with a certificate authority of the caller's own to trust (tests
    // use it for their local server); every other check stays. Empty: the
    // system's trusted roots only.
    std::string caFile;
    // The whole request's deadline, from the call on; tests shorten it.
    int totalTimeoutMs = kHttpsTotalTimeoutMs;
};

struct HttpResponse {
    bool ok = false;      // a 2xx status arrived and the whole body was read within the cap
    int32_t status = 0;   // 0 for every failure of the request, whatever arrived before it
    std::string body;
};

// Never retries.
HttpResponse httpsGet(const HttpsRequest& request);

// The answer for a status and its whole body: ok for 2xx.
HttpResponse completeResponse(int32_t status, std::string body);

}  // namespace kvx::platform
