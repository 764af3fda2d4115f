#pragma once
// A row of the revenue debug list: a title over a detail text, both wrapping over as many
// lines as they need. Always of the subtitle style, whatever style it is asked for.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UITableViewCell.hpp"
#include "tresk/Main/UI/View/OVAnalyticsItemCellViewModel.hpp"

namespace tresk {

class OVAnalyticsSubtitleTableViewCell : public platform::uikit::UITableViewCell {
public:
    static platform::objc::Class* classObject();
    /// The only way to make the cell (the table does it for the registered identifier).
    static std::shared_ptr<OVAnalyticsSubtitleTableViewCell> make(platform::uikit::UITableViewCellStyle style,
                                                                  std::optional<std::string> reuseIdentifier) {
        return std::make_shared<OVAnalyticsSubtitleTableViewCell>(style, std::move(reuseIdentifier));
    }
    OVAnalyticsSubtitleTableViewCell(platform::uikit::UITableViewCellStyle style, std::optional<std::string> reuseIdentifier);

    void setUpWith(const OVAnalyticsItemCellViewModel& item);
};

}  // namespace tresk
