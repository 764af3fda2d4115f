#include "tresk/Main/DefaultEvents/ControllerHistoryManager.hpp"

#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"
#include "tresk/Main/OVAnalytics.hpp"

namespace tresk {

void ControllerHistoryManager::saveInHistory(const std::string& source) {
    OVAnalytics::shared()->analyticsHistoryManager()->saveSource(source);
}

}  // namespace tresk
