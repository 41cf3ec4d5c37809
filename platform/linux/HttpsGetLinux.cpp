#include <curl/curl.h>
#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>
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

// Keeps the module that holds this code loaded for the rest of the process.
// A worker that ends while the process exits would otherwise drop the last
// reference to the module of a host that unloaded it, and unload it while the
// exiting thread may still run the module's own exit code.
void keepModuleLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&keepModuleLoaded), &info) && info.dli_fname)
        dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);  // never closed: kept on purpose
}

// A host may quit while the detached worker is inside a request. The TLS
// library then frees its global state in an exit handler of its own whenever
// the host set it up before us (our request to keep the state only counts when
// we are first), and a worker that goes on would run on freed state. So the
// requests pass a gate that our own exit handler closes, ahead of the library's:
// it asks a running request to stop, waits a little for it to leave libcurl and
// the TLS library, and from then on lets no request in. The handler also runs
// when the module is unloaded, which no request outlives (the worker keeps the
// module loaded): then nothing waits.
class ExitGate {
public:
    // False once the gate is closed; then the request must not touch libcurl
    // or the TLS library at all.
    bool enter() {
        pthread_mutex_lock(&lock_);
        const bool open = !closed_;
        if (open) ++inside_;
        pthread_mutex_unlock(&lock_);
        if (!open) keepModuleLoaded();  // the process is exiting
        return open;
    }

    // After the request's libcurl handle is gone. The thread's own state in the
    // TLS library goes now too, while the library is still whole: the thread's
    // end would free it later, maybe beside the library's exit handler.
    void leave(bool usedTls) {
        pthread_mutex_lock(&lock_);
        if (usedTls && !abandoned_) OPENSSL_thread_stop();
        --inside_;
        const bool exiting = closed_;
        pthread_cond_broadcast(&left_);
        pthread_mutex_unlock(&lock_);
        if (exiting) keepModuleLoaded();
    }

    void close() {
        pthread_mutex_lock(&lock_);
        if (!closed_) {
            closed_ = true;
            stop_.store(true, std::memory_order_relaxed);
            // libcurl looks at the stop at least about once a second in every
            // phase (it polls for at most that long between its progress calls).
            timespec deadline{};
            clock_gettime(CLOCK_MONOTONIC, &deadline);
            deadline.tv_sec += kExitWaitSeconds;
            while (inside_ > 0) {
                if (pthread_cond_clockwait(&left_, &lock_, CLOCK_MONOTONIC, &deadline) == ETIMEDOUT) break;
            }
            // Past the deadline the request is left to itself; it no longer
            // touches the TLS library on its way out.
            abandoned_ = inside_ > 0;
        }
        pthread_mutex_unlock(&lock_);
    }

    bool stopRequested() const { return stop_.load(std::memory_order_relaxed); }

private:
    static constexpr time_t kExitWaitSeconds = 2;

    // Plain C library objects, set up without code and never torn down: the
    // gate is used from exit handlers, in whatever order they run.
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t left_ = PTHREAD_COND_INITIALIZER;
    int inside_ = 0;
    bool closed_ = false;
    bool abandoned_ = false;
    std::atomic<bool> stop_{false};
};

constinit ExitGate exitGate;

// Closes the gate as the process exits, or as the module is unloaded. Static
// objects of ours rather than atexit: the C++ runtime ties their destructors to
// this module whatever wraps the C library's atexit.
struct GateCloser {
    GateCloser() = default;
    GateCloser(const GateCloser&) = delete;
    GateCloser& operator=(const GateCloser&) = delete;
    ~GateCloser() { exitGate.close(); }
};

// Made as the module loads: ahead of the TLS library's own handler whenever the
// host set the library up before loading us, so a host that quits while the
// first request is still setting up finds it stopped in time.
const GateCloser closerFromLoad;

// A request in its pass through the gate; leaves it when the pass ends, after
// everything declared later.
class GatePass {
public:
    GatePass() : admitted_(exitGate.enter()) {}
    ~GatePass() {
        if (admitted_) exitGate.leave(usedTls);
    }
    GatePass(const GatePass&) = delete;
    GatePass& operator=(const GatePass&) = delete;

    bool admitted() const { return admitted_; }
    bool usedTls = false;

private:
    const bool admitted_;
};

// Aborts the transfer once the gate closes.
int stopWhenExiting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return exitGate.stopRequested() ? 1 : 0;
}

// Once per process, on the first request, whichever thread makes it (the
// function-local static runs it exactly once; the TLS library's and libcurl's
// global set-ups are themselves thread-safe in the versions we build against).
// The TLS library is set up first and told to keep its global state until the
// process ends: by default it frees its tables and locks in an exit handler.
// This only holds when we are the first in the process to set it up; libcurl's
// own set-up then finds it ready. Otherwise the exit gate keeps requests out of
// the library before its handler runs: the gate's handler is registered again
// here (a second closer), after any handler the library registered, so that it
// runs first also when the host set the library up after loading us.
bool globalInitDone() {
    static const bool done = [] {
        if (OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr) != 1 || curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            return false;
        static const GateCloser closerAfterSetUp;
        return true;
    }();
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
    if (request.totalTimeoutMs <= 0) return {};  // libcurl would read 0 as no limit
    GatePass pass;
    if (!pass.admitted()) return {};
    pass.usedTls = globalInitDone();
    if (!pass.usedTls) return {};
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
    // And the whole transfer, so that an answer trickled in a byte at a time ends
    // too. Exiting still stops it sooner (the progress callback below).
    set = set && curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.totalTimeoutMs)) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!request.caFile.empty()) set = set && curl_easy_setopt(c, CURLOPT_CAINFO, request.caFile.c_str()) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &appendCapped) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_WRITEDATA, &body) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &stopWhenExiting) == CURLE_OK;
    set = set && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    if (!set || curl_easy_perform(c) != CURLE_OK) return {};

    long status = 0;
    if (curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status <= 0 || status > 999) return {};
    return completeResponse(static_cast<int32_t>(status), std::move(body));
}

}  // namespace kvx::platform
