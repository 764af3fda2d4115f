// The settings answer parser over any status, header values and body. A settings success is a
// non-empty dictionary without nulls.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "FuzzInput.hpp"
#include "tresk/Main/AnalyticsSenders/SettingsResponseParser.hpp"

using platform::foundation::Value;
using tresk::OVSettingsRequestSettingsData;
using tresk::SettingsResponseParser;

namespace {

// Walks the value depth first through array items and dictionary values and stops at the first
// null. An empty array or dictionary holds none.
bool holdsNull(const Value& value) {
    if (value.isNull()) return true;
    if (auto* array = value.asArray())
        for (const auto& item : *array)
            if (holdsNull(item)) return true;
    if (auto* dictionary = value.asDictionary())
        for (const auto& [key, item] : *dictionary)
            if (holdsNull(item)) return true;
    return false;
}

}  // namespace

// Checks the success rule on two routes: the whole parser, then its header and body steps called
// directly.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto answer = ovfuzz::readAnswer(std::string_view(reinterpret_cast<const char*>(data), size));
    platform::network::HTTPURLResponse response(platform::foundation::URL::fromString("https://settings.example/v1"),
                                                answer.status, answer.headers);
    SettingsResponseParser parser;
    auto result = parser.parseHttpResponse(response, answer.body);
    // No result, or a result of another kind, is a valid outcome; just a settings result has to
    // keep the rule.
    if (result && result->kind == OVSettingsRequestSettingsData::Kind::settings) {
        if (result->dictionary.empty() || holdsNull(Value(result->dictionary))) std::abort();
    }
    auto headers = SettingsResponseParser::parseResponseHeaderOf(response);
    // Calling the body step directly tests it for any status, even when the whole parse above gave
    // no settings.
    auto body = SettingsResponseParser::handleResponseData(answer.body, headers);
    if (body && (body->dictionary.empty() || holdsNull(Value(body->dictionary)))) std::abort();
    return 0;
}
