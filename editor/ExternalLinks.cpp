#include "editor/ExternalLinks.h"

#include <algorithm>
#include <string_view>

#include "platform/ExternalUrl.h"

namespace KorvaneVX {

bool isOpenableUrl(const std::string& url) {
    const std::string_view text(url);
    if (!text.starts_with("https://") && !text.starts_with("http://")) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as below
        // 0x20.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool openUrlWithShell(const std::string& url) {
    return isOpenableUrl(url) && kvx::platform::openUrlExternally(url);
}

}  // namespace KorvaneVX
