#pragma once
// Splitting text at a separator the way the platform's split(separator:) does: empty pieces
// are dropped.
#include <string_view>
#include <vector>

namespace platform::foundation {

inline std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

}  // namespace platform::foundation
