/*
 * Collects received bytes in one string and hands out lines by moving a read offset, so taking a
 * line does not shift the rest.
 */
#include "webview/LineBuffer.h"

namespace webhost {

bool LineBuffer::append(std::string_view bytes) {
    // Erasing waits until at least half is consumed, so no more bytes are moved than were already
    // taken.
    if (start > 0 && start * 2 >= pending.size()) {
        pending.erase(0, start);
        start = 0;
    }
    pending.append(bytes);
    // Only the unfinished tail can still grow; bytes arrive in small reads.
    const std::size_t lastFeed = pending.rfind('\n');
    const std::size_t tailStart = lastFeed == std::string::npos || lastFeed < start ? start : lastFeed + 1;
    return pending.size() - tailStart <= kMaxLine;
}

std::optional<std::string> LineBuffer::take() {
    const std::size_t lineFeed = pending.find('\n', start);
    if (lineFeed == std::string::npos) return std::nullopt;
    std::string line = pending.substr(start, lineFeed - start);
    start = lineFeed + 1;
    if (start == pending.size()) {
        pending.clear();
        start = 0;
    }
    return line;
}

}  // namespace webhost
