#include "tresk/Main/DefaultEvents/ControllerHistoryManager.hpp"

#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

namespace tresk {

void ControllerHistoryManager::saveInHistory(const std::string& source) {
    OVAnalyticsInternals::analyticsHistoryManager(*OVAnalytics::shared())->saveSource(source);
}

}  // namespace tresk
