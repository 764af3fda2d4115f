/*
 * Turns the provider's debug records into titled sections of display rows and joins them into one
 * text for copying. The constructor does the whole conversion, so later reads see the same
 * snapshot; the date formatter is created lazily and shared by a record's title and its details.
 */
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewModel.hpp"

namespace tresk {

namespace {

const char* titleOf(AppStoreEventDebugRecordType type) {
    switch (type) {
        case AppStoreEventDebugRecordType::emitted: return "Emitted transactions";
        case AppStoreEventDebugRecordType::handled: return "Handled transactions";
        case AppStoreEventDebugRecordType::tracked: return "Tracked transactions";
    }
    // Reached only by a value outside the three enumerators; it also gives the compiler a return
    // on that path.
    return "";
}

}  // namespace

OVAnalyticsRevenueEventsViewModel::OVAnalyticsRevenueEventsViewModel(const AppStoreEventDebugRecordsProvider& eventsProvider)
    : isValidDataSource_(true) {
    const auto records = eventsProvider.allDebugRecords();
    // The fixed list of types sets the section order, whatever order the records come in.
    for (auto type : kAllAppStoreEventDebugRecordTypes) {
        auto found = records.find(type);
        if (found != records.end() && !found->second.empty()) {
            items_.push_back(buildRegularSection(titleOf(type), found->second));
        } else {
            // A type with no entry and a type with an empty list look alike: a zero count and one
            // placeholder row that the count leaves out.
            items_.push_back(Section{std::string(titleOf(type)) + " (0 items)", {{"No items found", ""}}});
        }
    }
}

OVAnalyticsRevenueEventsViewModel::Section OVAnalyticsRevenueEventsViewModel::buildRegularSection(
    const std::string& title, const std::vector<AppStoreEventDebugRecord>& records) const {
    Section section;
    const auto& formatter = dateFormatter();
    for (const auto& record : records) {
        section.list.push_back({formatter.stringFromDate(record.date) + " " + record.name, record.convertInfoToString(formatter)});
    }
    // "items" stays plural for a single row, as testers know it.
    section.title = title + " (" + std::to_string(section.list.size()) + " items)";
    return section;
}

std::optional<std::string> OVAnalyticsRevenueEventsViewModel::textToCopy() const {
    if (!isValidDataSource_ || items_.empty()) return std::nullopt;
    std::string text;
    for (const auto& section : items_) {
        // An empty tracked section becomes "\nTracked transactions (0 items)\n\nNo items found
        // \n"; the blank before the last line break is the separator before an empty subtitle.
        text += "\n" + section.title + "\n\n";
        for (std::size_t i = 0; i < section.list.size(); ++i) {
            if (i > 0) text += "\n";
            text += section.list[i].title + " " + section.list[i].subtitle;
        }
        text += "\n";
    }
    if (text.empty()) return std::nullopt;
    return text;
}

const platform::foundation::DateFormatter& OVAnalyticsRevenueEventsViewModel::dateFormatter() const {
    // `dateFormatter_` is mutable so that this const getter can fill it.
    if (!dateFormatter_) {
        dateFormatter_ = std::make_unique<platform::foundation::DateFormatter>();
        dateFormatter_->setDateFormat(kDateFormat);
    }
    return *dateFormatter_;
}

}  // namespace tresk
