#pragma once
// Newline-framed text over a byte stream: bytes go in as they arrive, complete lines
// come out. Used at both ends of the channel between the host and its browser helper.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webhost {

class LineBuffer {
public:
    // A peer that sends a line longer than this is broken or hostile.
    static constexpr std::size_t kMaxLine = std::size_t(64) << 20;

    // Lines of up to maxLine bytes.
    explicit LineBuffer(std::size_t maxLine = kMaxLine) : limit(maxLine) {}

    // Appends received bytes; false when a line would exceed the limit, complete or
    // not (nothing is appended; the buffer is then useless and the channel should be
    // closed).
    bool append(std::string_view bytes);
    // The next complete line without its line feed, or nullopt.
    std::optional<std::string> take();

private:
    std::size_t limit;
    std::string pending;
    std::size_t start = 0;     // first byte of pending not yet taken
    std::size_t openFrom = 0;  // first byte of the unfinished line
};

}  // namespace webhost
