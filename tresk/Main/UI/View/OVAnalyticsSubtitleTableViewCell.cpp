/*
 * Defines a table cell that forces the subtitle style and fills its two labels from a row model.
 */
#include "tresk/Main/UI/View/OVAnalyticsSubtitleTableViewCell.hpp"

#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UILabel.hpp"

namespace tresk {

using namespace platform::uikit;

platform::objc::Class* OVAnalyticsSubtitleTableViewCell::classObject() {
    static auto* cls =
        platform::objc::Runtime::defineClass("OVTresk.OVAnalyticsSubtitleTableViewCell", UITableViewCell::classObject(), {});
    return cls;
}

// The style argument is ignored because the default style has no detail label, which setUpWith()
// writes to.
OVAnalyticsSubtitleTableViewCell::OVAnalyticsSubtitleTableViewCell(UITableViewCellStyle, std::optional<std::string> reuseIdentifier)
    : UITableViewCell(classObject(), UITableViewCellStyle::subtitle, std::move(reuseIdentifier)) {}

void OVAnalyticsSubtitleTableViewCell::setUpWith(const OVAnalyticsItemCellViewModel& item) {
    textLabel()->setText(item.title);
    detailTextLabel()->setText(item.subtitle);
    // Zero means no line limit, so with automatic row heights a long record makes its row taller
    // instead of being cut off.
    textLabel()->setNumberOfLines(0);
    detailTextLabel()->setNumberOfLines(0);
}

}  // namespace tresk
