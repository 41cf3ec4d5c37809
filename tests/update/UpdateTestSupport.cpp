/*
 * Gives the update tests temporary folders, whole-file reads and access to a local HTTPS server.
 * The server is found through an environment variable that names its folder; a ports.txt there
 * lists the ports, and cert.pem is the certificate that requests trust. This is read once, on the
 * first call of localServer, so the server must have written its files by then. Paths travel as
 * UTF-8 strings and become filesystem paths only at the point of use.
 */
#include "tests/update/UpdateTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "update/VersionService.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace KorvaneVX::test {
namespace {

std::filesystem::path utf8Path(const std::string& text) {
    // The char8_t string tells the path that the text is UTF-8; a plain string would be read in
    // the system's own code page on Windows.
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The server folder as this program sees it: under Wine the build machine's
// files appear on drive Z.
std::string serverFolder() {
    const char* folder = std::getenv("KVX_TEST_SERVER_DIR");
    if (!folder || !*folder) return {};
    std::string path = folder;
#if defined(_WIN32)
    // For example, /tmp/srv becomes Z:\tmp\srv. A path that does not start with a slash is taken
    // to be a Windows path already.
    if (!path.empty() && path[0] == '/') {
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        path = "Z:" + path;
    }
#endif
    return path;
}

LocalServer readServer() {
    LocalServer server;
    server.folder = serverFolder();
    if (server.folder.empty()) return server;
    std::istringstream lines(readWholeFile(server.folder + "/ports.txt"));
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        // Lines have the form https=8443. Those without an equals sign and unknown names are
        // passed over, and a port that is never named stays 0.
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const auto port = static_cast<uint16_t>(std::atoi(line.c_str() + equals + 1));
        if (key == "https") server.https = port;
        if (key == "hold") server.hold = port;
        if (key == "count") server.count = port;
        if (key == "closed") server.closed = port;
    }
    server.caFile = server.folder + "/cert.pem";
    return server;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
    // The serial number separates folders made in one process, even under the same name.
    static std::atomic<int> serial{0};
    std::error_code error;
    const auto base = std::filesystem::temp_directory_path(error);
    root_ = base / ("kvx-update-" + name + "-" + std::to_string(std::rand()) + "-" + std::to_string(++serial));
    // Leftovers under the same name are cleared first, so the folder starts empty. The error-code
    // forms keep these calls from throwing on file system errors.
    std::filesystem::remove_all(root_, error);
    std::filesystem::create_directories(root_, error);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string ScratchFolder::file(const std::string& name) const {
    const std::u8string path = (root_ / utf8Path(name)).u8string();
    return std::string(path.begin(), path.end());
}

kvx::platform::HttpResponse LocalServer::get(uint16_t port, const std::string& path) const {
    kvx::platform::HttpsRequest request;
    request.host = "127.0.0.1";
    request.port = port;
    request.pathAndQuery = path;
    request.userAgent = kUpdateUserAgent;
    request.caFile = caFile;
    return kvx::platform::httpsGet(request);
}

const LocalServer* localServer() {
    static const LocalServer server = readServer();
    // Port 0 covers both an unset variable and a missing or incomplete ports.txt. Each call then
    // adds a failure, so a test must stop on nullptr.
    if (server.https == 0) {
        ADD_FAILURE() << "the local version server is not running (KVX_TEST_SERVER_DIR, started by ctest)";
        return nullptr;
    }
    return &server;
}

std::string readWholeFile(const std::string& path) {
    // Binary mode keeps line ends as they are. A file that cannot be opened reads as empty text.
    std::ifstream in(utf8Path(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool runningUnderWine() {
#if defined(_WIN32)
    // Wine's ntdll exports wine_get_version and the one in Windows does not, so the lookup tells
    // them apart.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

}  // namespace KorvaneVX::test
