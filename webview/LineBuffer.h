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

    // Appends received bytes; false once a line exceeds kMaxLine (the buffer is then
    // useless and the channel should be closed).
    bool append(std::string_view bytes);
    // The next complete line without its line feed, or nullopt.
    std::optional<std::string> take();

private:
    std::string pending;
    std::size_t start = 0;  // first byte of pending not yet taken
};

}  // namespace webhost
