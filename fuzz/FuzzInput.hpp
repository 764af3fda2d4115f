#pragma once
// Shared by the fuzz targets: the text form of an HTTP answer ("STATUS\nName: value\n...\n\nbody")
// and a throw-away sandbox root made once per process.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"
#include "platform/network/HTTPURLResponse.hpp"

namespace ovfuzz {

struct HTTPAnswer {
    long status = 200;
    platform::network::HeaderFields headers;
    std::optional<platform::foundation::Data> body;  ///< none when the text has no blank line
};

inline HTTPAnswer readAnswer(std::string_view text) {
    HTTPAnswer answer;
    auto nextLine = [&text]() {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    bool more = !text.empty();
    std::string status(nextLine());
    answer.status = std::strtol(status.c_str(), nullptr, 10);
    while (more && !text.empty()) {
        auto line = nextLine();
        if (line.empty()) {
            answer.body = platform::foundation::Data(text.begin(), text.end());
            break;
        }
        auto colon = line.find(':');
        std::string_view name = line.substr(0, colon);
        std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        answer.headers.emplace_back(std::string(name), std::string(value));
    }
    return answer;
}

/// A fresh temporary folder, the same one for the whole process.
inline const std::filesystem::path& temporaryRoot() {
    static const std::filesystem::path root = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }();
    return root;
}

}  // namespace ovfuzz
