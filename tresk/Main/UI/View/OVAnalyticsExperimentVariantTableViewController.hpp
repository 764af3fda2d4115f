#pragma once
// The debug console's list of one experiment's variant codes, a checkmark on the current one.
// Tapping a code makes it the selected one and tells the delegate (held weakly); the screen
// neither reloads nor closes itself. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "platform/uikit/UITableViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentVariantTableViewControllerDelegate.hpp"

namespace tresk {

class OVAnalyticsExperimentVariantTableViewController : public platform::uikit::UITableViewController {
public:
    using UITableView = platform::uikit::UITableView;
    using IndexPath = platform::foundation::IndexPath;

    static constexpr const char* kCellIdentifier = "experimentsVariantCell";

    static platform::objc::Class* classObject();
    static std::shared_ptr<OVAnalyticsExperimentVariantTableViewController> make() {
        return std::make_shared<OVAnalyticsExperimentVariantTableViewController>();
    }
    OVAnalyticsExperimentVariantTableViewController();

    std::shared_ptr<OVAnalyticsExperimentVariantTableViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<OVAnalyticsExperimentVariantTableViewControllerDelegate> d) { delegate_ = std::move(d); }
    const std::vector<platform::foundation::Dictionary>& variants() const { return variants_; }
    void setVariants(std::vector<platform::foundation::Dictionary> variants) { variants_ = std::move(variants); }
    const std::string& selectedVariant() const { return selectedVariant_; }
    void setSelectedVariant(std::string variant) { selectedVariant_ = std::move(variant); }

    void viewDidLoad() override;
    long numberOfSectionsIn(UITableView&) override { return 1; }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override;
    std::shared_ptr<platform::uikit::UITableViewCell> tableViewCellForRowAt(UITableView& tableView,
                                                                           const IndexPath& indexPath) override;
    void tableViewDidSelectRowAt(UITableView& tableView, const IndexPath& indexPath) override;

private:
    /// The text "code" of the row's variant, when the row exists and has one.
    std::optional<std::string> codeAt(const IndexPath& indexPath) const;

    std::weak_ptr<OVAnalyticsExperimentVariantTableViewControllerDelegate> delegate_;
    std::vector<platform::foundation::Dictionary> variants_;
    std::string selectedVariant_;
};

}  // namespace tresk
