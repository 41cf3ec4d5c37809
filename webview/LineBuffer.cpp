#include "webview/LineBuffer.h"

namespace webhost {

bool LineBuffer::append(std::string_view bytes) {
    if (start > 0 && start * 2 >= pending.size()) {
        pending.erase(0, start);
        openFrom -= start;
        start = 0;
    }
    // Each line is measured once, as its bytes arrive: the cost of an append stays that
    // of its bytes, however long the unfinished line before it is.
    std::size_t carried = pending.size() - openFrom;  // of the unfinished line
    std::size_t lineStart = 0;
    std::size_t lastFeed = std::string_view::npos;
    for (;;) {
        const std::size_t feed = bytes.find('\n', lineStart);
        const std::size_t end = feed == std::string_view::npos ? bytes.size() : feed;
        if (carried + (end - lineStart) > limit) return false;
        if (feed == std::string_view::npos) break;
        carried = 0;
        lastFeed = feed;
        lineStart = feed + 1;
    }
    const std::size_t before = pending.size();
    pending.append(bytes);
    if (lastFeed != std::string_view::npos) openFrom = before + lastFeed + 1;
    return true;
}

std::optional<std::string> LineBuffer::take() {
    const std::size_t lineFeed = pending.find('\n', start);
    if (lineFeed == std::string::npos) return std::nullopt;
    std::string line = pending.substr(start, lineFeed - start);
    start = lineFeed + 1;
    if (start == pending.size()) {
        pending.clear();
        start = 0;
        openFrom = 0;
    }
    return line;
}

}  // namespace webhost
