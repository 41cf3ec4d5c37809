#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>

#include <filesystem>
#include <string>

#include "platform/HttpsGet.h"
#include "platform/RegularFile.h"

namespace kvx::platform {
namespace {

// Closes a WinHTTP handle on every way out; declared in opening order, so the
// request closes first, then the connection, then the session.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    // Copying is disabled because two owners would close the same handle twice.
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() {
        if (handle_) WinHttpCloseHandle(handle_);
    }
    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HINTERNET handle_;
};

// Host names and paths here are ASCII: one byte per UTF-16 unit.
std::wstring widenAscii(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text) wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

// Owns a certificate context, a store or a chain.
template <typename Handle, auto Free>
class CryptoHandle {
public:
    explicit CryptoHandle(Handle handle = nullptr) : handle_(handle) {}
    CryptoHandle(const CryptoHandle&) = delete;
    CryptoHandle& operator=(const CryptoHandle&) = delete;
    ~CryptoHandle() {
        if (handle_) Free(handle_);
    }
    Handle get() const { return handle_; }
    // For API calls that write a handle into place. Use it only on an empty holder, since a handle
    // already held would be overwritten without being freed.
    Handle* out() { return &handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    Handle handle_;
};
using Certificate = CryptoHandle<PCCERT_CONTEXT, &CertFreeCertificateContext>;
using Chain = CryptoHandle<PCCERT_CHAIN_CONTEXT, &CertFreeCertificateChain>;
// CertCloseStore takes a second argument, so this wrapper gives it the one-argument form
// CryptoHandle calls.
void closeStore(HCERTSTORE store) { CertCloseStore(store, 0); }
using Store = CryptoHandle<HCERTSTORE, &closeStore>;

// A certificate authority's file is a few kilobytes.
constexpr size_t kMaxPemBytes = 1024 * 1024;

// The first certificate of a PEM file (the path is ASCII or UTF-8 narrow text).
PCCERT_CONTEXT loadPemCertificate(const std::string& path) {
    const std::filesystem::path file(std::u8string(path.begin(), path.end()));
    const FileContent content = readRegularFile(file, kMaxPemBytes);
    if (content.outcome != FileReadOutcome::read) return nullptr;
    const std::string& pem = content.bytes;
    DWORD size = 0;
    if (pem.empty() || !CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                                             nullptr, &size, nullptr, nullptr))
        return nullptr;
    std::string der(size, '\0');
    if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                              reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
        return nullptr;
    return CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), size);
}

// With an authority of the caller's own, the stack checks the server's name, dates
// and chain but not whether its root is in the system's store; this checks that the
// root is that authority.
bool rootIsAuthority(HINTERNET call, PCCERT_CONTEXT authority) {
    Certificate server;
    DWORD size = sizeof(PCCERT_CONTEXT);
    if (!WinHttpQueryOption(call, WINHTTP_OPTION_SERVER_CERT_CONTEXT, server.out(), &size) || !server) return false;
    // The authority need not be in a system store, so a temporary in-memory store offers it to the
    // chain builder as a candidate issuer.
    Store extra(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
    if (!extra || !CertAddCertificateContextToStore(extra.get(), authority, CERT_STORE_ADD_ALWAYS, nullptr))
        return false;
    CERT_CHAIN_PARA parameters{};
    parameters.cbSize = sizeof(parameters);
    Chain chain;
    if (!CertGetCertificateChain(nullptr, server.get(), nullptr, extra.get(), &parameters, 0, nullptr, chain.out()) ||
        chain.get()->cChain < 1)
        return false;
    const CERT_SIMPLE_CHAIN* simple = chain.get()->rgpChain[0];
    // An untrusted root is expected for a private authority and is masked out. Any other error
    // bit, such as an expired certificate or an incomplete chain, still rejects the server.
    const DWORD otherErrors = simple->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    if (otherErrors != 0 || simple->cElement < 1) return false;
    // Elements run from the server's certificate at index 0 up to the root, so the last one is
    // compared with the authority.
    const PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
    return CertCompareCertificate(X509_ASN_ENCODING, root->pCertInfo, authority->pCertInfo) != FALSE;
}

// The whole request's deadline. WinHTTP has no limit of its own for that, so each
// blocking call gets at most what is left, and the body loop ends once it passed.
class Deadline {
public:
    explicit Deadline(int milliseconds) : end_(GetTickCount64() + static_cast<ULONGLONG>(milliseconds)) {}

    // Gives the next blocking call on the handle at most the time left (and each
    // quiet spell its usual limit); false once the deadline has passed.
    bool limit(HINTERNET handle) const {
        const ULONGLONG now = GetTickCount64();
        if (now >= end_) return false;
        const ULONGLONG left = end_ - now;
        const auto phase = static_cast<ULONGLONG>(kHttpsPhaseTimeoutMs);
        const int spell = static_cast<int>(left < phase ? left : phase);
        WinHttpSetTimeouts(handle, spell, spell, spell, spell);
        // All of the reply's headers, however slowly they come.
        DWORD headers = static_cast<DWORD>(left);
        WinHttpSetOption(handle, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers, sizeof(headers));
        return true;
    }
    bool passed() const { return GetTickCount64() >= end_; }

private:
    const ULONGLONG end_;
};

}  // namespace

HttpResponse httpsGet(const HttpsRequest& request) {
    if (request.totalTimeoutMs <= 0) return {};
    const Deadline deadline(request.totalTimeoutMs);
    Certificate authority(request.caFile.empty() ? nullptr : loadPemCertificate(request.caFile));
    if (!request.caFile.empty() && !authority) return {};
    const std::wstring agent = widenAscii(request.userAgent);
    InternetHandle session(
        WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return {};
    WinHttpSetTimeouts(session.get(), kHttpsPhaseTimeoutMs, kHttpsPhaseTimeoutMs, kHttpsPhaseTimeoutMs,
                       kHttpsPhaseTimeoutMs);

    const std::wstring host = widenAscii(request.host);
    InternetHandle connection(WinHttpConnect(session.get(), host.c_str(), request.port, 0));
    if (!connection) return {};

    const std::wstring path = widenAscii(request.pathAndQuery);
    InternetHandle call(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                           WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!call) return {};
    if (authority) {
        DWORD flags = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
        if (!WinHttpSetOption(call.get(), WINHTTP_OPTION_SECURITY_FLAGS, &flags, sizeof(flags))) return {};
    }
    if (!deadline.limit(call.get()) ||
        !WinHttpSendRequest(call.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !deadline.limit(call.get()) || !WinHttpReceiveResponse(call.get(), nullptr))
        return {};
    if (authority && !rootIsAuthority(call.get(), authority.get())) return {};

    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (!WinHttpQueryHeaders(call.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX))
        return {};

    // The body whatever the status, in the pieces the stack reports as available.
    std::string body;
    for (;;) {
        DWORD available = 0;
        if (!deadline.limit(call.get()) || !WinHttpQueryDataAvailable(call.get(), &available) || deadline.passed())
            return {};
        if (available == 0) break;
        if (available > kHttpsBodyCap - body.size()) return {};
        const size_t start = body.size();
        body.resize(start + available);
        DWORD read = 0;
        if (!WinHttpReadData(call.get(), body.data() + start, available, &read)) return {};
        body.resize(start + read);
    }

    return completeResponse(static_cast<int32_t>(status), std::move(body));
}

}  // namespace kvx::platform
