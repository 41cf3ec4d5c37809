// The HTTPS request against the local server: replies, failures, the body cap
// and the time limits; then whole checks through it.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>

#include "tests/update/UpdateCheckerRig.h"
#include "update/UpdateFiles.h"

#if !defined(_WIN32)
#include <curl/curl.h>
#include <openssl/crypto.h>
#endif

namespace KorvaneVX {
namespace {

using Clock = std::chrono::steady_clock;
using kvx::platform::HttpResponse;

// Exercises the HTTPS request against the shared local server, first on its own and then as the
// request function of a whole version check. Each test that needs the server returns at once on a
// null pointer, since localServer() has by then recorded the failure. The transport tests look at
// ok, status, body and elapsed time; the last test hands the same get to a CheckerRig, so real
// replies pass through the worker into the status and the cache file. The key goes into the query
// unescaped, so keys have to be plain URL text.
std::string product(const std::string& key) { return "/api/version?product=" + key; }

TEST(HttpsGet, RepliesAndTheBodyCap) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    struct Case {
        const char* key;
        bool ok;
        int32_t status;
        size_t bodyBytes;
    };
    // A 404 or 500 is not ok but keeps its status and body, and malformed content is still ok
    // because the request does not parse it. At 65536 bytes the body arrives whole; one byte more
    // fails the request instead of cutting the body short.
    const Case cases[] = {
        {"good", true, 200, 0},        {"status404", false, 404, 15},    {"status500", false, 500, 6},
        {"body65536", true, 200, 65536}, {"body65537", false, 0, 0},     {"malformed", true, 200, 20},
    };
    for (const Case& c : cases) {
        const HttpResponse response = server->get(server->https, product(c.key));
        EXPECT_EQ(response.ok, c.ok) << c.key;
        EXPECT_EQ(response.status, c.status) << c.key;
        // Zero in the table means that the size is not compared, not that the body must be empty.
        if (c.bodyBytes) {
            EXPECT_EQ(response.body.size(), c.bodyBytes) << c.key;
        }
        if (!c.status) {
            EXPECT_EQ(response.body, "") << c.key;
        }
    }
}

TEST(HttpsGet, SendsThePathAsGivenWithOurAgent) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    // %41 would decode to A, so the echo shows whether the path was decoded or re-encoded on its
    // way.
    const HttpResponse response = server->get(server->https, "/echo?product=korvanevx&x=%41");
    ASSERT_TRUE(response.ok);
    EXPECT_EQ(response.body, R"({"agent": "KorvaneVX-UpdateCheck/1.0", "path": "/echo?product=korvanevx&x=%41"})");
}

TEST(HttpsGet, FailuresGiveStatusZeroWithinTheTimeLimits) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    struct Case {
        const char* what;
        uint16_t port;
        const char* path;
        double maxSeconds;
    };
    // Each phase gives up after 5 s without progress; the slack is for loaded machines.
    const Case cases[] = {
        {"connection refused", server->closed, "/good", 3},
        {"silent after connecting", server->hold, "/good", 12},
        {"body stalls", server->https, "/slowbody", 12},
    };
    for (const Case& c : cases) {
        if (c.port == server->hold && test::runningUnderWine()) {
            std::cout << "[ SKIPPED  ] " << c.what << ": Wine's handshake has no time limit\n";
            continue;
        }
        const auto start = Clock::now();
        const HttpResponse response = server->get(c.port, c.path);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // For the stalled body this also demands that a status already received, and any part of
        // the body, are given up.
        EXPECT_FALSE(response.ok) << c.what;
        EXPECT_EQ(response.status, 0) << c.what;
        EXPECT_EQ(response.body, "") << c.what;
        EXPECT_LT(seconds, c.maxSeconds) << c.what;
    }
}

// A service that never falls quiet long enough for a phase's limit still gets
// the whole request's deadline, in the headers and in the body; a quick answer
// is not hurt by it.
TEST(HttpsGet, TheWholeRequestEndsAtItsDeadline) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    // Shorter than the 5 s limit of a phase, so the trickling cases can only end in time through
    // this deadline. Their lower bound of 2.5 s shows that they did not fail early for another
    // reason.
    constexpr int kDeadlineMs = 3000;
    struct Case {
        const char* path;
        int32_t status;
        double minSeconds, maxSeconds;  // slack for loaded machines
    };
    const Case cases[] = {
        {"/tricklebody", 0, 2.5, 9},
        {"/trickleheaders", 0, 2.5, 9},
        {"/good", 200, 0, 3},
    };
    for (const Case& c : cases) {
        // Converted to std::string because comparing two const char* would compare addresses.
        if (c.path == std::string("/trickleheaders") && test::runningUnderWine()) {
            std::cout << "[ SKIPPED  ] " << c.path << ": Wine's WinHTTP has no limit for the headers as a whole\n";
            continue;
        }
        kvx::platform::HttpsRequest request{"127.0.0.1", server->https, c.path, "t", server->caFile};
        request.totalTimeoutMs = kDeadlineMs;
        const auto start = Clock::now();
        const HttpResponse response = kvx::platform::httpsGet(request);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.ok, c.status == 200) << c.path;
        if (!c.status) {
            EXPECT_EQ(response.body, "") << c.path;
        }
        EXPECT_GE(seconds, c.minSeconds) << c.path;
        EXPECT_LT(seconds, c.maxSeconds) << c.path;
    }
    // Zero allows no time at all, not unlimited time: even the path that answers 200 above fails.
    kvx::platform::HttpsRequest noTime{"127.0.0.1", server->https, "/good", "t", server->caFile};
    noTime.totalTimeoutMs = 0;
    EXPECT_EQ(kvx::platform::httpsGet(noTime).status, 0);
}

TEST(HttpsGet, CertificateIsVerified) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    const auto request = [server](const std::string& host, const std::string& caFile) {
        return kvx::platform::HttpsRequest{host, server->https, std::string("/good"), std::string("t"), caFile};
    };
    // The system does not trust the test certificate.
    EXPECT_EQ(kvx::platform::httpsGet(request("127.0.0.1", "")).status, 0);
    // Trusted, but not issued for that name.
    EXPECT_EQ(kvx::platform::httpsGet(request("localhost", server->caFile)).status, 0);
    // The control case: same port and path with the right name and certificate, so the two
    // failures above come from trust and from the name alone.
    EXPECT_EQ(kvx::platform::httpsGet(request("127.0.0.1", server->caFile)).status, 200);
}

#if !defined(_WIN32)
// The request sets up the TLS library itself, before libcurl, so that its state
// outlives the process's exit handlers; that only helps when libcurl runs on
// that same library. The set-up runs on the worker, beside whatever the host's
// threads do, which libcurl allows when it says its global set-up is thread-safe.
TEST(HttpsGet, LibcurlRunsOnTheTlsLibraryWeSetUp) {
    const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(curl, nullptr);
    EXPECT_NE(curl->features & CURL_VERSION_THREADSAFE, 0);
    // Building a std::string from a null pointer is undefined, so this has to stop the test first.
    ASSERT_NE(curl->ssl_version, nullptr);
    const std::string tls = curl->ssl_version;
    // libcurl names its TLS backend as name/version, so another backend fails the comparison as
    // surely as another OpenSSL version does.
    const std::string ours = std::string("OpenSSL/") + OpenSSL_version(OPENSSL_VERSION_STRING);
    EXPECT_EQ(tls, ours);
}
#endif

TEST(VersionCheckOverHttps, AnswersBecomeStatusAndCache) {
    const test::LocalServer* server = test::localServer();
    if (!server) return;
    struct Case {
        const char* key;
        bool available;
        const char* version;
        const char* url;
        const char* notes;
        int32_t cachedStatus;  // 0: nothing cached
    };
    // The literal part is 19 bytes long, so 481 letters bring the expected notes to exactly 500
    // bytes.
    const std::string longNotes = "<b>New</b> [31mred " + std::string(500 - 19, 'y');
    // A 200 is cached even when its content is unusable, and so is a 404; a 500 or an oversized
    // body leaves no cache. Bad links cost the offer only its URL, not the update itself.
    const Case cases[] = {
        {"good", true, "1.2.0", "HTTPS://Example.org/get?x=1", "Faster. Fewer bugs. More", 200},
        {"status404", false, "", "", "", 404},
        {"status500", false, "", "", "", 0},
        {"body65537", false, "", "", "", 0},
        {"malformed", false, "", "", "", 200},
        {"trailing", false, "", "", "", 200},
        {"badversion", false, "", "", "", 200},
        {"numberversion", false, "", "", "", 200},
        {"badlinks", true, "9.0", "", "x", 200},
        {"dirtynotes", true, "9.0", "", longNotes.c_str(), 200},
    };
    for (const Case& c : cases) {
        // The checker asks once in its lifetime, so each reply needs a rig of its own.
        test::CheckerRig rig([server](const std::string& path) { return server->get(server->https, path); });
        UpdateConfig config = rig.config();
        config.productId = c.key;
        rig.checker().configure(config);
        // The worker sets the status and writes the cache, so both are read only after it has
        // ended.
        rig.joinWorkers();
        const UpdateStatus status = rig.checker().currentStatus();
        EXPECT_TRUE(status.checked) << c.key;
        EXPECT_EQ(status.updateAvailable, c.available) << c.key;
        if (c.available) {
            EXPECT_EQ(status.latestVersion, c.version) << c.key;
            EXPECT_EQ(status.downloadUrl, c.url) << c.key;
            EXPECT_EQ(status.notes, c.notes) << c.key;
        }
        UpdateCacheRecord cached;
        // A missing file reads as empty text, which must not parse as a record.
        const bool isCached = readUpdateCache(test::readWholeFile(rig.cachePath()), cached);
        EXPECT_EQ(isCached, c.cachedStatus != 0) << c.key;
        if (isCached) {
            EXPECT_EQ(cached.status, c.cachedStatus) << c.key;
        }
    }
}

}  // namespace
}  // namespace KorvaneVX
