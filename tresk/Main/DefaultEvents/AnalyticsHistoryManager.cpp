#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"

namespace tresk {

void AnalyticsHistoryManager::saveSource(const std::string& source) {
    if (currentSource_.get() == source) return;
    previousSources_.write([](auto& sources) {
        if (sources.size() >= kMaxPreviousSources) sources.erase(sources.begin());
    });
    visitedSources_.write([&](auto& visited) { visited.insert(source); });
    // The screen being left joins the previous ones; the first save leaves the empty start there.
    const std::string leaving = currentSource_.get();
    previousSources_.write([&](auto& sources) { sources.push_back(leaving); });
    currentSource_.set(source);
}

void AnalyticsHistoryManager::saveEventID(const std::string& eventID) {
    previousEventIDs_.write([&](auto& ids) {
        if (ids.size() >= kMaxPreviousEventIDs) ids.erase(ids.begin());
        ids.push_back(eventID);
    });
}

}  // namespace tresk
