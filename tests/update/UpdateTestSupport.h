#pragma once
// What the update tests share: a scratch folder, and the local version server
// that the test command starts (its folder comes in KVX_TEST_SERVER_DIR).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/HttpsGet.h"

namespace KorvaneVX::test {

// A fresh folder under the system's temporary folder, removed with the object.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // A UTF-8 path of a file in the folder (which need not exist).
    std::string file(const std::string& name) const;

private:
    std::filesystem::path root_;
};

struct LocalServer {
    std::string folder;  // in this system's path form
    uint16_t https = 0;  // the version replies
    uint16_t hold = 0;   // accepts and never answers
    uint16_t count = 0;  // accepts, counts and closes
    uint16_t closed = 0; // nothing listens
    std::string caFile;  // the certificate to trust

    // A GET of the path on one of its ports, trusting the server's certificate.
    kvx::platform::HttpResponse get(uint16_t port, const std::string& path) const;
};

// The running server, or nullptr (with a test failure) when none was started.
const LocalServer* localServer();

std::string readWholeFile(const std::string& path);

// Wine's WinHTTP never times out a TLS handshake that gets no answer (measured
// with Wine 8): the tests of that one limit cannot run there.
bool runningUnderWine();

}  // namespace KorvaneVX::test
