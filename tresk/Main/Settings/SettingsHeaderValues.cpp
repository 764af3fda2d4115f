/*
 * Filters segments and experiments down to those whose text may travel in a request header. Both
 * list filters share one order-keeping helper and differ only in the test applied to each item.
 */
#include "tresk/Main/Settings/SettingsHeaderValues.hpp"

#include "platform/network/HTTPHeaderField.hpp"

namespace tresk {

namespace {

template <typename T, typename Keep>
std::vector<T> kept(const std::vector<T>& items, bool* dropped, Keep keep) {
    std::vector<T> out;
    out.reserve(items.size());
    for (const auto& item : items)
        if (keep(item)) out.push_back(item);
    // Filtering only removes items, so a size difference means a refusal: three items with one
    // refused compare 2 with 3 and give true. False is written as well, so callers need not
    // initialise the flag.
    if (dropped) *dropped = out.size() != items.size();
    return out;
}

}  // namespace

bool SettingsHeaderValues::isSendable(std::string_view text) { return platform::network::isValidHTTPHeaderValue(text); }

bool SettingsHeaderValues::isSendableExperiment(const platform::foundation::Dictionary& experiment) {
    for (const char* key : {"name", "variant"}) {
        auto found = experiment.find(key);
        // Only text is checked; a missing or non-text name or variant does not exclude the
        // experiment.
        if (found != experiment.end() && found->second.isString() && !isSendable(*found->second.asString())) return false;
    }
    return true;
}

std::vector<std::string> SettingsHeaderValues::sendableSegments(const std::vector<std::string>& segments, bool* dropped) {
    return kept(segments, dropped, [](const std::string& segment) { return isSendable(segment); });
}

std::vector<platform::foundation::Dictionary> SettingsHeaderValues::sendableExperiments(
    const std::vector<platform::foundation::Dictionary>& experiments, bool* dropped) {
    return kept(experiments, dropped, isSendableExperiment);
}

}  // namespace tresk
