/*
 * Fetches the list of experiments as JSON, shows it as searchable rows and lets a tester force a
 * variant. A reply fills internalExperiments_, after which the current variants are laid over it,
 * first from the settings and then from user defaults. Tapping a row pushes the variant screen,
 * whose choice comes back through didSelectVariant. That method updates the stored setting
 * overrides, the experiment and the stored experiment list in this order, because the overrides
 * can only be worked out while the experiment still has its old variant.
 */
#include "tresk/Main/UI/View/OVAnalyticsExperimentsTableViewController.hpp"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/StringSearch.hpp"
#include "platform/foundation/URLComponents.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/DB/Defines/Defines.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentTableViewCell.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentVariantTableViewController.hpp"

namespace tresk {

using namespace platform::uikit;
using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::URL;
using platform::foundation::Value;

namespace {

using Self = OVAnalyticsExperimentsTableViewController;

// Stands for no variant. handleReply appends it to the variants an experiment offers, and
// updateSettingsWhenChangingVariant adds no settings for it.
constexpr const char* kNoneVariant = "none";

// A missing key and a value of another type both give nullopt, so callers skip a malformed entry
// with a single test.
std::optional<std::string> text(const Dictionary& dictionary, std::string_view key) {
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.isString()) return std::nullopt;
    return *found->second.asString();
}

// An empty array passes, because all_of holds when there are no elements. A reply of [] is
// therefore a valid list without experiments and raises no alert.
bool isArrayOfDictionaries(const Value& value) {
    const auto* array = value.asArray();
    return array && std::all_of(array->begin(), array->end(), [](const Value& v) { return v.isDictionary(); });
}

/// Through JSON text and back, nulls removed: only what JSON carries survives.
std::optional<Value> normalisedThroughJSON(const Value& value) {
    auto data = JSONSerialization::data(value);
    if (!data) return std::nullopt;
    auto parsed = JSONSerialization::jsonObject(data.value());
    if (!parsed) return std::nullopt;
    Value result = std::move(parsed.value());
    // What the callers build from this result goes into user defaults, which hold property-list
    // values only, and a null is not one.
    removeNSNull(result);
    return result;
}

}  // namespace

platform::objc::Class* OVAnalyticsExperimentsTableViewController::classObject() {
    // The search button sends its action as a selector, so the class has to answer
    // kSearchClickedSelector at run time. The encoding matches the handler: void result, then
    // self, the selector and one object, the sender.
    static auto* cls = platform::objc::Runtime::defineClass(
        "OVTresk.OVAnalyticsExperimentsTableViewController", UITableViewController::classObject(),
        {{kSearchClickedSelector, platform::objc::imp<void, platform::objc::id>([](platform::objc::id self, platform::objc::id sender) {
              if (auto* screen = dynamic_cast<Self*>(self)) screen->searchClicked(sender);
          }),
          "v@:@"}});
    return cls;
}

std::shared_ptr<Self> OVAnalyticsExperimentsTableViewController::make(std::optional<URL> service) {
    return std::make_shared<Self>(std::move(service));
}

// Without an app name appBundle_ stays unset. experimentsURL() then has no address to give, and
// the request ends in the alert before anything is sent.
OVAnalyticsExperimentsTableViewController::OVAnalyticsExperimentsTableViewController(std::optional<URL> service)
    : UITableViewController(classObject(), UITableViewStyle::plain),
      service_(std::move(service)),
      analyticsDefaults_(PlatformUserDefaults::ovanalytics()) {
    // The facade answers an empty name when the host configured none.
    if (auto name = OVAnalytics::appName(); !name.empty()) appBundle_ = std::move(name);
}

// --- Set-up and the request --------------------------------------------------------------------

void OVAnalyticsExperimentsTableViewController::viewDidLoad() {
    UITableViewController::viewDidLoad();
    auto table = tableView();
    // Rows take their height from the cell's own constraints. The 60 below is only an estimate for
    // rows that have not been measured yet.
    table->setRowHeight(UITableView::automaticDimension);
    table->setEstimatedRowHeight(60);
    table->registerClass<OVAnalyticsExperimentTableViewCell>(kCellIdentifier);
    table->setTableFooterView(UIView::make());

    // shared_from_this() needs an existing shared owner, which a constructor does not have yet, so
    // the search bar and the button are connected here.
    auto self = std::static_pointer_cast<Self>(shared_from_this());
    searchBar_->setDelegate(std::static_pointer_cast<UISearchBarDelegate>(self));
    searchBar_->setPlaceholder("Search by ID or Name");
    searchBar_->setShowsCancelButton(true);
    searchBar_->setAutocapitalizationType(UITextAutocapitalizationType::none);

    // Kept in a member because searchClicked takes the button out of the navigation bar and
    // endSearchMode puts the same one back.
    rightItem_ = UIBarButtonItem::make(UIBarButtonSystemItem::search, std::static_pointer_cast<platform::objc::NSObject>(self),
                                       kSearchClickedSelector);
    navigationItem()->setRightBarButtonItem(rightItem_);
    // Asked for once per loaded view. Coming back from the variant screen runs viewWillAppear,
    // which does not fetch again.
    doExperimentRequest();
}

std::optional<URL> OVAnalyticsExperimentsTableViewController::experimentsURL() const {
    if (!appBundle_) return std::nullopt;
    platform::foundation::URLComponents components;
    if (service_) {
        // Only scheme, host and port are taken over from the given service, so a path or query in
        // it has no effect.
        components.setScheme(service_->scheme());
        components.setHost(service_->host());
        components.setPort(service_->port());
    } else {
        // The settings service's host, fixed in the library: a configured settings address
        // does not move it.
        components.setScheme("https");
        components.setHost(Defines::getSettingsUrl().host());
    }
    components.setPath("/info/experiments");
    // The app name is an encoded query value, so any name makes a valid address; plain names
    // are sent as they are.
    components.setQueryItems(std::vector<platform::foundation::URLQueryItem>{{"platform", "ios"}, {"app", *appBundle_}});
    return components.url();
}

void OVAnalyticsExperimentsTableViewController::doExperimentRequest() {
    auto url = experimentsURL();
    if (!url) return showAlertView();

    platform::network::URLRequest request(url, platform::network::URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    request.setHttpMethod("GET");
    request.addValue(kUserAgent, "User-Agent");
    request.addValue(OVAnalytics::languageCode(), "Language-Code");

    // Held weakly so that a slow request does not keep a closed screen alive. A reply that arrives
    // after the screen has gone is dropped.
    std::weak_ptr<Self> weakSelf = std::static_pointer_cast<Self>(shared_from_this());
    auto task = platform::network::URLSession::shared()->dataTaskWith(
        std::move(request), [weakSelf](std::optional<Data> data, platform::network::URLResponseRef,
                                       std::optional<platform::foundation::Error> error) {
            // The HTTP status is not looked at: any body that is a list of experiments counts.
            const bool failed = error.has_value();
            // The shared session calls back on a background queue, while the experiments and the
            // table are used on the main one.
            platform::dispatch::DispatchQueue::main()->async([weakSelf, data = std::move(data), failed] {
                if (auto self = weakSelf.lock()) self->handleReply(data, failed);
            });
        });
    // Tasks are created suspended, so nothing is sent before this call.
    task->resume();
}

void OVAnalyticsExperimentsTableViewController::handleReply(const std::optional<Data>& data, bool failed) {
    std::optional<Value> body;
    // A transport error, a missing body, text that is not JSON and JSON that is not a list of
    // dictionaries all leave body empty. They end in the same alert, and the experiments loaded
    // before stay untouched.
    if (!failed && data) {
        if (auto parsed = JSONSerialization::jsonObject(*data); parsed && isArrayOfDictionaries(parsed.value()))
            body = std::move(parsed.value());
    }
    if (!body) return showAlertView();

    internalExperiments_ = OVExperiment::experimentsFrom(*body->asArray());
    for (const auto& experiment : internalExperiments_) {
        // This is a copy, so the longer list has to be set back. Codes "A" and "B" become "A",
        // "B", "none". An experiment without a variants list gets none here.
        if (auto variants = experiment->variants()) {
            variants->push_back(Dictionary{{"code", Value(kNoneVariant)}});
            experiment->setVariants(std::move(variants));
        }
        // The starting value for the two merges below: an experiment that neither of them finds
        // stays at "none".
        experiment->setCurrentVariant(kNoneVariant);
    }
    mergeExperimentsFromSettings();
    mergeExperimentsFromUserDefaults();  // after the settings: a forced variant wins
    tableView()->reloadData();
}

void OVAnalyticsExperimentsTableViewController::showAlertView() {
    std::weak_ptr<Self> weakSelf = std::static_pointer_cast<Self>(shared_from_this());
    showAlert(shared_from_this(), std::nullopt, "Please check your internet connection", [weakSelf] {
        // The pop is queued on the main queue instead of running inside the alert's own callback.
        // It does nothing when the screen is gone or has no navigation controller.
        platform::dispatch::DispatchQueue::main()->async([weakSelf] {
            auto self = weakSelf.lock();
            if (!self) return;
            if (auto navigation = self->navigationController()) navigation->popViewController(true);
        });
    });
}

void OVAnalyticsExperimentsTableViewController::mergeExperimentsFromSettings() {
    auto list = OVAnalytics::internalExperiments();
    if (!list) return;
    for (const auto& entry : *list) {
        auto name = text(entry, "name");
        auto variant = text(entry, "variant");
        if (!name || !variant) continue;
        // The "name" of a settings entry is compared with the experiment's id, not with its
        // display name. Entries for experiments that the reply did not contain are ignored.
        auto found = std::find_if(internalExperiments_.begin(), internalExperiments_.end(),
                                  [&](const ExperimentRef& e) { return e->idField() == name; });
        if (found != internalExperiments_.end()) (*found)->setCurrentVariant(*variant);
    }
}

void OVAnalyticsExperimentsTableViewController::mergeExperimentsFromUserDefaults() {
    auto stored = analyticsDefaults_->objectForKey(kExperimentsKey);
    // Anything stored under the key that is not a list counts as nothing stored, and malformed
    // entries are skipped one by one. If an id occurs twice, the later entry wins, since each
    // match overwrites the variant.
    if (!stored || !stored->isArray()) return;
    for (const auto& value : *stored->asArray()) {
        const auto* entry = value.asDictionary();
        if (!entry) continue;
        auto id = text(*entry, "id");
        auto variant = text(*entry, "currentVariant");
        if (!id || !variant) continue;
        auto found = std::find_if(internalExperiments_.begin(), internalExperiments_.end(),
                                  [&](const ExperimentRef& e) { return e->idField() == id; });
        if (found != internalExperiments_.end()) (*found)->setCurrentVariant(*variant);
    }
}

// --- Rows --------------------------------------------------------------------------------------

OVAnalyticsExperimentsTableViewController::ExperimentRef OVAnalyticsExperimentsTableViewController::experimentAt(long row) const {
    const auto& shown = shownExperiments();
    // Callers get null for a row outside the shown list and have to test for it before use.
    if (row < 0 || row >= static_cast<long>(shown.size())) return nullptr;
    return shown[static_cast<std::size_t>(row)];
}

long OVAnalyticsExperimentsTableViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    return section == 0 ? static_cast<long>(shownExperiments().size()) : 0;
}

std::shared_ptr<UITableViewCell> OVAnalyticsExperimentsTableViewController::tableViewCellForRowAt(UITableView& tableView,
                                                                                                  const IndexPath& indexPath) {
    // The cast gives null when the table hands back a cell of another class, and the row then
    // becomes a plain empty cell instead of a crash.
    auto cell = std::dynamic_pointer_cast<OVAnalyticsExperimentTableViewCell>(tableView.dequeueReusableCell(kCellIdentifier, indexPath));
    auto experiment = experimentAt(indexPath.row);
    if (!cell || !experiment) return UITableViewCell::make(UITableViewCellStyle::defaultStyle, std::nullopt);

    cell->idLabel()->setText("ID: " + experiment->idField().value_or("None"));
    // Both parts are needed: an experiment with a name but no status also shows "Name: None".
    if (experiment->name() && experiment->status()) {
        cell->nameLabel()->setText("Name: " + *experiment->name() + " (" + *experiment->status() + ")");
    } else {
        cell->nameLabel()->setText("Name: None");
    }
    cell->variantLabel()->setText("Variant: " + experiment->currentVariant().value_or("unknown"));
    return cell;
}

void OVAnalyticsExperimentsTableViewController::tableViewDidSelectRowAt(UITableView&, const IndexPath& indexPath) {
    searchBar_->resignFirstResponder();
    auto experiment = experimentAt(indexPath.row);
    // Without variants there is nothing to choose from, and without a current variant nothing to
    // mark, so such a row does not open the next screen.
    if (!experiment || !experiment->variants() || !experiment->currentVariant()) return;
    auto navigation = navigationController();
    if (!navigation) return;
    auto variants = OVAnalyticsExperimentVariantTableViewController::make();
    // The experiment itself is not passed on. didSelectVariant finds it again through the table's
    // selected row.
    variants->setDelegate(std::static_pointer_cast<OVAnalyticsExperimentVariantTableViewControllerDelegate>(
        std::static_pointer_cast<Self>(shared_from_this())));
    variants->setVariants(*experiment->variants());
    variants->setSelectedVariant(*experiment->currentVariant());
    navigation->pushViewController(variants, true);
}

// --- Forcing a variant -------------------------------------------------------------------------

void OVAnalyticsExperimentsTableViewController::didSelectVariant(const std::string& variant) {
    auto selected = tableView()->indexPathForSelectedRow();  // the row that opened the variants
    if (!selected) return;
    // The row is an index into the list shown now, so that list must be the same as when the row
    // was tapped.
    auto experiment = experimentAt(selected->row);
    if (!experiment || !experiment->idField()) return;
    const std::string id = *experiment->idField();

    analyticsDefaults_->setBool(true, kChangedExperimentVariantKey);
    updateSettingsWhenChangingVariant(*experiment, variant);  // still with the old variant
    experiment->setCurrentVariant(variant);
    // Reloading clears the table's selection, which is why the row was read at the top. Another
    // call before a new row is tapped finds no selection and returns.
    tableView()->reloadData();
    if (auto navigation = navigationController()) navigation->popViewController(true);
    // Has to follow setCurrentVariant, because the experiment is written out with the variant it
    // holds at that moment.
    addExperimentToUserDefaults(*experiment);

    // The manager reads what was just stored; it gives no variant for "none".
    auto manager = OVAnalyticsInternals::experimentsManager(*OVAnalytics::shared());
    if (!manager) return;
    // Participation is logged only when the manager reports a variant for this id, and with that
    // variant rather than the one passed in.
    if (auto running = manager->experimentVariantFor(id))
        manager->trackExperimentParticipationOnceName(id, Dictionary{{"name", Value(id)}, {"variant", Value(*running)}});
}

Dictionary OVAnalyticsExperimentsTableViewController::settingsWithSelectedVariant() {
    // A stored value of another type is treated like a missing one, so callers start from an empty
    // dictionary.
    auto stored = analyticsDefaults_->objectForKey(kSettingsWithSelectedVariantKey);
    if (stored && stored->isDictionary()) return *stored->asDictionary();
    return {};
}

// Takes the old variant's settings out of the stored overrides, then lays the new variant's over
// them. Say the overrides and old variant A both hold {"a": {"x": 1}, "b": 5}, and variant B holds
// {"b": 7}. Changing from A to B erases "a", as an equal dictionary, keeps the scalar "b" and then
// overwrites it, which leaves {"b": 7}. Changing from A to "none" leaves {"b": 5}.
void OVAnalyticsExperimentsTableViewController::updateSettingsWhenChangingVariant(const OVExperiment& experiment,
                                                                                const std::string& variant) {
    Dictionary overrides = settingsWithSelectedVariant();
    std::optional<Value> normalised;
    // Overrides were stored from settings normalised in the same way, so the equality tests below
    // compare like with like.
    if (experiment.settings()) normalised = normalisedThroughJSON(Value(*experiment.settings()));
    if (!normalised || !normalised->isDictionary()) {
        // Without usable settings there is nothing to remove or add. The overrides are written
        // back as read, or as an empty dictionary when none were stored.
        analyticsDefaults_->setObject(Value(std::move(overrides)), kSettingsWithSelectedVariantKey);
        return;
    }
    const Dictionary& byVariant = *normalised->asDictionary();

    if (const auto& old = experiment.currentVariant()) {
        auto oldSettings = byVariant.find(*old);
        if (oldSettings != byVariant.end() && oldSettings->second.isDictionary()) {
            const Dictionary& previous = *oldSettings->second.asDictionary();
            // The loop walks a copy because it erases from overrides, and erasing the current
            // element would invalidate the iterator of a loop over overrides itself.
            const Dictionary snapshot = overrides;
            for (const auto& [key, value] : snapshot) {
                auto before = previous.find(key);
                if (before == previous.end()) continue;
                // Only list-of-dictionary and dictionary settings leave with their variant; a
                // scalar setting of the old variant stays in the overrides, as the console has
                // always done.
                const bool sameLists = isArrayOfDictionaries(value) && isArrayOfDictionaries(before->second) &&
                                       value == before->second;
                // Equality is required, not just the same key: an override that differs from the
                // old variant's value may come from another experiment and has to stay.
                const bool sameDictionaries = value.isDictionary() && before->second.isDictionary() && value == before->second;
                if (sameLists || sameDictionaries) overrides.erase(key);
            }
        }
    }

    if (variant != kNoneVariant) {
        auto newSettings = byVariant.find(variant);
        if (newSettings != byVariant.end() && newSettings->second.isDictionary()) {
            // The new variant wins over an override already stored under the same key. Keys it
            // does not mention are left alone.
            for (const auto& [key, value] : *newSettings->second.asDictionary()) overrides.insert_or_assign(key, value);
        }
    }
    analyticsDefaults_->setObject(Value(std::move(overrides)), kSettingsWithSelectedVariantKey);
}

void OVAnalyticsExperimentsTableViewController::addExperimentToUserDefaults(const OVExperiment& experiment) {
    Array list;
    // Starts from the stored list so that choices made for other experiments survive. A stored
    // value that is not a list is replaced.
    if (auto stored = analyticsDefaults_->objectForKey(kExperimentsKey); stored && stored->isArray()) list = *stored->asArray();
    auto same = std::find_if(list.begin(), list.end(), [&](const Value& entry) {
        const auto* dictionary = entry.asDictionary();
        return dictionary && text(*dictionary, "id") == experiment.idField();
    });
    // The old entry goes before the new one is appended, so a repeated choice for an experiment
    // does not pile up entries. The experiment moves to the end of the list.
    if (same != list.end()) list.erase(same);
    list.emplace_back(experiment.toDictionary());

    // When the list cannot be turned into JSON, the previously stored one stays as it was.
    if (auto normalised = normalisedThroughJSON(Value(std::move(list)))) analyticsDefaults_->setObject(*normalised, kExperimentsKey);
    // Posted also when nothing could be stored.
    platform::foundation::NotificationCenter::defaultCenter()->post(kChangedExperimentVariantNotification);
}

// --- Search ------------------------------------------------------------------------------------

bool OVAnalyticsExperimentsTableViewController::matches(const OVExperiment& experiment, const std::string& text) {
    // Empty text matches everything, and an experiment lacking a name or an id stays visible in
    // every search. Otherwise one hit is enough: "exp" finds the id "EXP-12" whatever the name is.
    if (text.empty() || !experiment.name() || !experiment.idField()) return true;
    return platform::foundation::localizedCaseInsensitiveContains(*experiment.name(), text) ||
           platform::foundation::localizedCaseInsensitiveContains(*experiment.idField(), text);
}

void OVAnalyticsExperimentsTableViewController::searchClicked(platform::objc::id) {
    isSearching_ = true;
    navigationItem()->setRightBarButtonItem(nullptr);
    // The bar has to be in the navigation item before it is asked for focus below, since a view
    // outside a window cannot become first responder.
    navigationItem()->setTitleView(searchBar_);
    // Begins with the full list, the same result that matches() gives for an empty search text.
    searchResults_ = internalExperiments_;
    searchBar_->becomeFirstResponder();
}

void OVAnalyticsExperimentsTableViewController::searchBarTextDidChange(UISearchBar&, const std::string& text) {
    searchResults_.clear();
    // Filters the full list each time rather than the previous results, so deleting a character
    // brings rows back.
    std::copy_if(internalExperiments_.begin(), internalExperiments_.end(), std::back_inserter(searchResults_),
                 [&](const ExperimentRef& experiment) { return matches(*experiment, text); });
    tableView()->reloadData();
}

void OVAnalyticsExperimentsTableViewController::searchBarCancelButtonClicked(UISearchBar&) {
    // The search state has to be reset before the reload, so that the table asks for its rows in
    // the new state.
    endSearchMode();
    tableView()->reloadData();
}

void OVAnalyticsExperimentsTableViewController::endSearchMode() {
    searchBar_->setText("");
    isSearching_ = false;
    navigationItem()->setRightBarButtonItem(rightItem_);
    navigationItem()->setTitleView(nullptr);
}

void OVAnalyticsExperimentsTableViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    // Tapping a row takes the focus from the search bar. If the search is still open when the
    // screen returns, the tester can go on typing.
    if (isSearching_) searchBar_->becomeFirstResponder();
}

}  // namespace tresk
