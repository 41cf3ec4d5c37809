#include <curl/curl.h>
#include <openssl/ssl.h>

#include <memory>

#include "platform/HttpsGet.h"

namespace kvx::platform {
namespace {

struct CurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

size_t appendCapped(char* data, size_t size, size_t count, void* user) {
    auto& body = *static_cast<std::string*>(user);
    const size_t bytes = size * count;
    // A short count makes the transfer fail, which is what an oversized reply is.
    if (bytes > kHttpsBodyCap - body.size()) return 0;
    body.append(data, bytes);
    return bytes;
}

// Once per process, on the first request, whichever thread makes it (the
// function-local static runs it exactly once; the TLS library's and libcurl's
// global set-ups are themselves thread-safe in the versions we build against).
// The TLS library is set up first and told to keep its global state until the
// process ends: by default it frees its tables and locks in an exit handler,
// and a host may quit while the detached worker is inside a request, which
// would then run on freed state. This only holds when we are the first in the
// process to set it up; libcurl's own set-up then finds it ready.
bool globalInitDone() {
    static const bool done = OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1 &&
                             curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return done;
}

std::string urlOf(const HttpsRequest& request) {
    const bool ipv6 = request.host.find(':') != std::string::npos;
    std::string url = "https://";
    url += ipv6 ? "[" + request.host + "]" : request.host;
    url += ':';
    url += std::to_string(request.port);
    url += request.pathAndQuery;
    return url;
}

}  // namespace

HttpResponse httpsGet(const HttpsRequest& request) {
    if (!globalInitDone()) return {};
    std::unique_ptr<CURL, CurlCleanup> curl(curl_easy_init());
    if (!curl) return {};
    CURL* c = curl.get();
    std::string body;
    const std::string url = urlOf(request);
    constexpr long kQuietSeconds = kHttpsPhaseTimeoutMs / 1000;

    bool set = curl_easy_setopt(c, CURLOPT_URL, url.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK;
    // Like the Windows stack's default: redirects are followed, never to a weaker scheme.
    set = set && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_USERAGENT, request.userAgent.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    // No signals from a worker thread (the resolver times out without them).
    set = set && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    // Resolving, connecting and the handshake; then at least a byte in every
    // quiet spell of that length while sending and receiving.
    set = set && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kHttpsPhaseTimeoutMs)) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, kQuietSeconds) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!request.caFile.empty()) set = set && curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendCapped) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    if (!set || curl_easy_perform(c) != CURLE_OK) return {};

    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 || status > 999) return {};
    return completeResponse(static_cast<int32_t>(status), std::move(body));
}

}  // namespace kvx::platform
