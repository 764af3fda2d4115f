#pragma once
// The navigation history of this process: the screen the user is on, the three before it,
// every screen seen, and the ids of the last ten stored events. Memory only. Each field has its
// own lock; a save is a sequence of single-field steps (screens are saved on the main thread,
// event ids on the analytics queue, and both are read by whichever thread logs an event).
#include <set>
#include <string>
#include <vector>

#include "tresk/Main/HelperClasses/Protected.hpp"

namespace tresk {

class AnalyticsHistoryManager {
public:
    static constexpr std::size_t kMaxPreviousSources = 3;
    static constexpr std::size_t kMaxPreviousEventIDs = 10;

    /// Makes `source` the current screen; saving the current screen again changes nothing.
    void saveSource(const std::string& source);
    void saveEventID(const std::string& eventID);

    std::vector<std::string> previousSources() const { return previousSources_.get(); }
    void setPreviousSources(std::vector<std::string> sources) { previousSources_.set(std::move(sources)); }
    std::vector<std::string> previousEventIDs() const { return previousEventIDs_.get(); }
    void setPreviousEventIDs(std::vector<std::string> ids) { previousEventIDs_.set(std::move(ids)); }
    std::string currentSource() const { return currentSource_.get(); }
    std::set<std::string> visitedSources() const { return visitedSources_.get(); }
    bool hasVisited(const std::string& source) const {
        return visitedSources_.read([&](const auto& visited) { return visited.count(source) > 0; });
    }

private:
    Protected<std::vector<std::string>> previousSources_;
    Protected<std::vector<std::string>> previousEventIDs_;
    Protected<std::string> currentSource_;
    Protected<std::set<std::string>> visitedSources_;
};

}  // namespace tresk
