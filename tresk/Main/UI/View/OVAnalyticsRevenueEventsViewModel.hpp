#pragma once
// What the revenue debug screen lists: the transaction debug records as three sections
// (emitted, handled, tracked), each row a record's date and state over its details, and the
// whole list as text to copy. Built once from a snapshot of the records; a model without a
// records provider is empty and has nothing to copy. Main thread only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/DateFormatter.hpp"
#include "tresk/Main/UI/View/OVAnalyticsItemCellViewModel.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecordsProvider.hpp"

namespace tresk {

class OVAnalyticsRevenueEventsViewModel {
public:
    struct Section {
        std::string title;
        std::vector<OVAnalyticsItemCellViewModel> list;
    };

    /// Dates as the tester reads them, in the device's zone; the calendar year ("yyyy"), since
    /// the week-based year is wrong around New Year.
    static constexpr const char* kDateFormat = "dd.MM.yyyy HH:mm:ss.SSS";

    /// The empty model: no sections, nothing to copy.
    OVAnalyticsRevenueEventsViewModel() = default;
    /// Reads the provider's records once and builds the three sections.
    explicit OVAnalyticsRevenueEventsViewModel(const AppStoreEventDebugRecordsProvider& eventsProvider);

    const std::vector<Section>& items() const { return items_; }
    bool isValidDataSource() const { return isValidDataSource_; }
    /// Every section's title and rows; none for the empty model.
    std::optional<std::string> textToCopy() const;
    /// Made on first use.
    const platform::foundation::DateFormatter& dateFormatter() const;

private:
    Section buildRegularSection(const std::string& title, const std::vector<AppStoreEventDebugRecord>& records) const;

    std::vector<Section> items_;
    bool isValidDataSource_ = false;
    mutable std::unique_ptr<platform::foundation::DateFormatter> dateFormatter_;
};

}  // namespace tresk
