// The setting that points the check at another service.

#include <gtest/gtest.h>

#include "update/VersionService.h"

namespace KorvaneVX {
namespace {

// The setting is a host with an optional port, 443 by default. Anything beyond that form, such as
// a scheme, user, path, space or bracketed IPv6 address, is refused rather than trimmed away.
// Ports run from 1 to 65535, so both 0 and 65536 fail.
TEST(VersionService, AddressSetting) {
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"127.0.0.1:8443", true, "127.0.0.1", 8443},
        {"updates.example.org", true, "updates.example.org", 443},
        {"a-b.c:1", true, "a-b.c", 1},
        {"h:65535", true, "h", 65535},
        {"", false, "", 0},
        {":443", false, "", 0},
        {"h:", false, "", 0},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:44a", false, "", 0},
        {"h:443:1", false, "", 0},
        {"user@h", false, "", 0},
        {"h/path", false, "", 0},
        {"https://h", false, "", 0},
        {"h h", false, "", 0},
        {"[::1]:443", false, "", 0},
    };
    for (const Case& c : cases) {
        const auto address = parseServiceAddress(c.text);
        ASSERT_EQ(address.has_value(), c.ok) << c.text;
        // A refused text has no host or port to compare; the empty values in its row are only
        // fillers.
        if (!address) continue;
        EXPECT_EQ(address->host, c.host) << c.text;
        EXPECT_EQ(address->port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace KorvaneVX
