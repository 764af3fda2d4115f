/*
 * Drives the toolkit's controllers, tables, pickers, gestures, controls, search bar and mail
 * composer, and checks both their callbacks and their text rendering. The helper types are
 * recorders: each implements a delegate, data source, controller or action and appends what it
 * hears to a vector, which a test compares with the expected sequence. UIDriver plays the user, so
 * what it does should reach the recorders, while the same change made through a setter should not.
 * A recorder has to be kept alive by the test as long as callbacks are expected, since the picker,
 * for one, holds its delegate weakly.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/MFMailComposeViewController.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/UIPickerView.hpp"
#include "platform/uikit/UISearchBar.hpp"
#include "platform/uikit/UIStackView.hpp"
#include "platform/uikit/UISwitch.hpp"
#include "platform/uikit/UITableViewController.hpp"
#include "platform/uikit/UITapGestureRecognizer.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform;
using namespace platform::uikit;
using platform::foundation::IndexPath;

namespace {

class UIKitToolkitTest : public ovtest::PlatformFixture {};

using Log = std::vector<std::string>;

/// Records its view loading and appearance calls as "name:call".
class LoggingController : public UIViewController {
public:
    // The log is kept by reference, so it must outlive the controller; the tests declare it first.
    // Sharing one log between controllers is what makes the interleaving of their calls visible.
    LoggingController(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void viewDidLoad() override { log_.push_back(name_ + ":load"); }
    void viewWillAppear(bool) override { log_.push_back(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_.push_back(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { log_.push_back(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { log_.push_back(name_ + ":didDisappear"); }

private:
    std::string name_;
    Log& log_;
};

/// A runtime object whose "fired:" action records the sender; each recorder has a class of its own.
struct ActionRecorder {
    // Numbers the class names, "Test.ActionRecorder1", "Test.ActionRecorder2" and so on. The
    // action captures one recorder's this, so two recorders cannot share a class.
    static std::string nextName() {
        static int count = 0;
        return "Test.ActionRecorder" + std::to_string(++count);
    }
    // Declared before target because members are initialised in that order and target is made from
    // this class. The action captures this, so a recorder must stay at its address and outlive the
    // events sent to target. The type string reads: void result, then self, the selector and one
    // object argument.
    objc::Class* cls = objc::Runtime::allocateClass(
        nextName(), objc::NSObject::classObject(),
        {{"fired:", objc::imp<void, objc::id>([this](objc::id, objc::id sender) { senders.push_back(sender); }), "v@:@"}});
    std::shared_ptr<objc::NSObject> target = std::make_shared<objc::NSObject>(cls);
    // One entry for each firing: the size counts the actions, and the last element tells which
    // object sent the latest.
    std::vector<objc::id> senders;
};

/// Rows "a", "b", ... of one section; taps are logged.
class LetterRows : public UITableViewController {
public:
    explicit LetterRows(long rows) : rows_(rows) {}
    // Registration has to come before the first dequeue. An unregistered identifier yields null,
    // which tableViewCellForRowAt would then dereference.
    void viewDidLoad() override { tableView()->registerClass<UITableViewCell>("letter"); }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return rows_; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAt(UITableView& table, const IndexPath& path) override {
        auto cell = table.dequeueReusableCell("letter", path);
        ++cellsAsked;
        // Row 0 shows "a" and row 2 shows "c" ('a' + 2), so row counts above 26 would run past
        // "z".
        cell->textLabel()->setText(std::string(1, static_cast<char>('a' + path.row)));
        // Cells are reused, so the accessory is written in both cases. Setting only the checkmark
        // would leave an old one on a cell that now serves another row.
        cell->setAccessoryType(path.row == checked ? UITableViewCellAccessoryType::checkmark : UITableViewCellAccessoryType::none);
        return cell;
    }
    void tableViewDidSelectRowAt(UITableView&, const IndexPath& path) override { taps.push_back(path.row); }

    long rows_;
    // No row has index -1, so no cell gets a checkmark unless a test picks one. A change shows
    // only in cells requested afterwards.
    long checked = -1;
    // Lets a test tell a fresh layout, which raises the count by one per row, from a repeated read
    // that asks for nothing.
    int cellsAsked = 0;
    std::vector<long> taps;
};

// A wheel with one column whose row count can be changed while a picker is attached. spins grows
// only through the delegate call, so it separates user spins from selections made in code.
class Wheel : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    long numberOfComponentsIn(UIPickerView&) override { return 1; }
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long) override { return rows; }
    std::optional<std::string> pickerViewTitleForRow(UIPickerView&, long row, long) override { return "row " + std::to_string(row); }
    void pickerViewDidSelectRow(UIPickerView&, long row, long) override { spins.push_back(row); }
    long rows = 3;
    std::vector<long> spins;
};

// Logs the whole text after each change rather than the character typed, and the cancel button as
// a plain "cancel", so one vector shows the order of both kinds of event.
class SearchLog : public UISearchBarDelegate {
public:
    void searchBarTextDidChange(UISearchBar&, const std::string& text) override { log.push_back("text:" + text); }
    void searchBarCancelButtonClicked(UISearchBar&) override { log.push_back("cancel"); }
    Log log;
};

class MailLog : public MFMailComposeViewControllerDelegate {
public:
    void mailComposeControllerDidFinishWith(MFMailComposeViewController& composer, MFMailComposeResult result,
                                            const std::optional<foundation::Error>&) override {
        results.push_back(result);
        // The delegate is the one that takes the composer off the screen. Without this the
        // presenter would still have a presented controller after send().
        composer.dismiss(true);
    }
    std::vector<MFMailComposeResult> results;
};

}  // namespace

TEST_F(UIKitToolkitTest, PushAndPopSendTheAppearanceCallsInThePlatformsOrder) {
    Log log;
    auto root = std::make_shared<LoggingController>("root", log);
    auto nav = UINavigationController::make(root);
    EXPECT_EQ(log, (Log{"root:load", "root:willAppear", "root:didAppear"}));

    log.clear();
    auto detail = std::make_shared<LoggingController>("detail", log);
    root->show(detail, root);  // inside a navigation stack, showing is pushing
    // The new controller's view is loaded only now, after the old one has been told it will
    // disappear. Both "did" calls follow both "will" calls, with the outgoing controller first.
    EXPECT_EQ(log, (Log{"root:willDisappear", "detail:load", "detail:willAppear", "root:didDisappear", "detail:didAppear"}));
    EXPECT_EQ(nav->topViewController(), detail);
    EXPECT_EQ(detail->navigationController(), nav);

    log.clear();
    EXPECT_EQ(nav->popViewController(true), detail);
    // The root gets no second "load": its view was loaded when the stack was made and is kept
    // while covered.
    EXPECT_EQ(log, (Log{"detail:willDisappear", "root:willAppear", "detail:didDisappear", "root:didAppear"}));
    EXPECT_EQ(detail->navigationController(), nullptr);

    log.clear();
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST_F(UIKitToolkitTest, AppearanceCallsGoThroughTheRuntimeSoAnExchangedImplementationSeesThem) {
    Log log;
    auto method = *UIViewController::classObject()->instanceMethod(UIViewController::kViewWillAppearSelector);
    // Saved before the replacement below, since the hook needs it to pass the call on.
    auto previous = method.implementation();
    method.setImplementation(objc::imp<void, bool>([&log, previous](objc::id self, bool animated) {
        log.push_back("hooked");
        // Forwards to the saved implementation, which ends in the controller's own override.
        // Without this line the log would hold "hooked" but no "root:willAppear".
        objc::invokeImplementation<void, bool>(previous, self, UIViewController::kViewWillAppearSelector, animated);
    }));
    auto root = std::make_shared<LoggingController>("root", log);
    auto nav = UINavigationController::make(root);
    EXPECT_EQ(log, (Log{"root:load", "hooked", "root:willAppear", "root:didAppear"}));
}

TEST_F(UIKitToolkitTest, OutsideANavigationStackShowingPresentsAndChildrenPresentFromTheirStack) {
    Log log;
    auto lone = std::make_shared<LoggingController>("lone", log);
    auto other = UIViewController::make();
    lone->show(other, lone);
    EXPECT_EQ(lone->presentedViewController(), other);

    auto root = UIViewController::make();
    auto nav = UINavigationController::make(root);
    auto alert = UIAlertController::make(std::nullopt, "Hello", UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("OK", UIAlertActionStyle::defaultStyle));
    // The root sits in a navigation stack, so the stack's controller does the presenting and both
    // of them report the alert. Tapping OK by way of the root therefore clears it from the
    // navigation controller too.
    root->present(alert, true);
    EXPECT_EQ(nav->presentedViewController(), alert);
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_TRUE(UIDriver::tapAlertButton(root, "OK"));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

TEST_F(UIKitToolkitTest, TablesAskTheirDataSourceOnLayoutAndReloadClearsTheSelectionAndReusesCells) {
    auto screen = std::make_shared<LetterRows>(3);
    auto table = screen->tableView();
    EXPECT_EQ(screen->cellsAsked, 0);  // nothing is asked before the table is laid out
    auto cells = table->visibleCells();
    ASSERT_EQ(cells.size(), 3u);
    // One request for each of the three rows. The second read of visibleCells() must leave this
    // count unchanged.
    EXPECT_EQ(screen->cellsAsked, 3);
    EXPECT_EQ(table->visibleCells().size(), 3u);
    EXPECT_EQ(screen->cellsAsked, 3);  // laid out once until reloaded

    // Selecting from code tells the delegate nothing; a tap does, after selecting.
    table->selectRow(IndexPath{0, 1}, false);
    EXPECT_TRUE(screen->taps.empty());
    EXPECT_TRUE(UIDriver::tapRow(table, IndexPath{0, 2}));
    EXPECT_EQ(screen->taps, std::vector<long>{2});
    EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 2}));
    // Valid rows are 0 to 2 in section 0 alone, so row 3 and section 1 are both out of range. A
    // refused tap must not reach the delegate either, hence the unchanged size of taps.
    EXPECT_FALSE(UIDriver::tapRow(table, IndexPath{0, 3}));
    EXPECT_FALSE(UIDriver::tapRow(table, IndexPath{1, 0}));
    EXPECT_EQ(screen->taps.size(), 1u);

    table->reloadData();
    EXPECT_EQ(table->indexPathForSelectedRow(), std::nullopt);
    auto again = table->visibleCells();
    ASSERT_EQ(again.size(), 3u);
    // Reused cells are handed out last in, first out: new row 0 gets the cell of old row 2, row 1
    // gets its own back, and row 2 gets that of old row 0. A change in the reuse order breaks this
    // check even if the rows look the same.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(again[i].second, cells[2 - i].second) << "cells come back for reuse";

    EXPECT_EQ(table->dequeueReusableCell("never-registered", IndexPath{}), nullptr);
}

TEST_F(UIKitToolkitTest, ATableControllerClearsItsSelectionWhenItAppearsAgain) {
    auto list = std::make_shared<LetterRows>(2);
    auto nav = UINavigationController::make(list);
    UIDriver::tapRow(list->tableView(), IndexPath{0, 1});
    nav->pushViewController(UIViewController::make(), true);
    EXPECT_TRUE(list->tableView()->indexPathForSelectedRow()) << "kept while covered";
    // Popping makes the list appear again, and that is when its selection is dropped; being
    // covered by the push was not enough.
    nav->popViewController(true);
    EXPECT_EQ(list->tableView()->indexPathForSelectedRow(), std::nullopt);
}

TEST_F(UIKitToolkitTest, PickersTellTheirDelegateAboutSpinsOnly) {
    auto wheel = std::make_shared<Wheel>();
    auto picker = UIPickerView::make();
    picker->setDataSource(wheel);
    picker->setDelegate(wheel);
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);  // an untouched wheel shows its first row

    // Selecting from code moves the wheel but must leave spins empty, unlike the driver's spin
    // below.
    picker->selectRow(2, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 2);
    EXPECT_TRUE(wheel->spins.empty());

    EXPECT_TRUE(UIDriver::spin(picker, 1));
    EXPECT_EQ(wheel->spins, std::vector<long>{1});
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    // With three rows the valid indexes are 0 to 2. The driver refuses 3 and -1, and the picker
    // ignores the 7 set from code, so the selection stays at 1 and spins keeps its single entry.
    EXPECT_FALSE(UIDriver::spin(picker, 3));
    EXPECT_FALSE(UIDriver::spin(picker, -1));
    picker->selectRow(7, 0, false);
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    EXPECT_EQ(wheel->spins.size(), 1u);

    wheel->rows = 0;
    // The row count is asked for again rather than remembered, so the earlier selection of row 1
    // no longer holds, and -1 stands for no row at all.
    EXPECT_EQ(picker->selectedRowInComponent(0), -1);
    wheel.reset();  // weakly held
    // The test held the last owning pointer, so the data source is gone by now. The picker has to
    // notice that and report zero components.
    EXPECT_EQ(picker->numberOfComponents(), 0);
}

TEST_F(UIKitToolkitTest, TapRecognisersFireForTheirTapCountOnTouchableViewsOnly) {
    ActionRecorder single;
    ActionRecorder twice;
    auto container = UIView::make();
    auto label = UILabel::make();
    container->addSubview(label);
    auto one = UITapGestureRecognizer::make(single.target, "fired:");
    auto two = UITapGestureRecognizer::make(twice.target, "fired:");
    two->setNumberOfTapsRequired(2);
    label->addGestureRecognizer(one);
    label->addGestureRecognizer(two);

    EXPECT_FALSE(UIDriver::tap(label)) << "labels take no touches until asked to";
    label->setUserInteractionEnabled(true);
    // A double tap fires the recogniser that requires two taps and not the single-tap one on the
    // same label.
    EXPECT_TRUE(UIDriver::tap(label, 2));
    EXPECT_TRUE(single.senders.empty());
    ASSERT_EQ(twice.senders.size(), 1u);
    // The sender is the recogniser itself, not the label it is attached to.
    EXPECT_EQ(twice.senders[0], two.get());
    EXPECT_TRUE(UIDriver::tap(label));
    EXPECT_EQ(single.senders.size(), 1u);
    // The recognisers want one and two taps, so three taps match neither and the driver reports
    // that nothing fired.
    EXPECT_FALSE(UIDriver::tap(label, 3));

    // The label's own flags stay unchanged here. A hidden ancestor, or one with interaction turned
    // off, must block touches to everything inside it.
    container->setHidden(true);
    EXPECT_FALSE(UIDriver::tap(label, 2));
    container->setHidden(false);
    container->setUserInteractionEnabled(false);
    EXPECT_FALSE(UIDriver::tap(label, 2));
    // Restored so that the failing tap below can only come from the removed recogniser.
    container->setUserInteractionEnabled(true);

    label->removeGestureRecognizer(two);
    EXPECT_EQ(two->view(), nullptr);
    EXPECT_FALSE(UIDriver::tap(label, 2));
    EXPECT_EQ(twice.senders.size(), 1u);
}

TEST_F(UIKitToolkitTest, ControlsAnswerUserActionsNotCodeAndDisabledOnesIgnoreTaps) {
    // The switch, the button and the bar item share this recorder, so the expected sizes add up
    // over the whole test: 1, 2, then 3.
    ActionRecorder recorder;
    auto aSwitch = UISwitch::make();
    aSwitch->addTarget(recorder.target, "fired:", UIControlEvents::valueChanged);
    // Turns the switch on silently, so the tap below flips it to off and causes the first recorded
    // action.
    aSwitch->setOn(true);
    EXPECT_TRUE(recorder.senders.empty());
    EXPECT_TRUE(UIDriver::tap(aSwitch));  // a tap on a switch flips it
    EXPECT_FALSE(aSwitch->isOn());
    EXPECT_EQ(recorder.senders.size(), 1u);
    aSwitch->setEnabled(false);
    EXPECT_FALSE(UIDriver::flip(aSwitch));
    EXPECT_FALSE(aSwitch->isOn());

    auto button = UIButton::make(UIButtonType::system);
    button->setTitle("Go");
    button->setTitle("Wait", UIControlState::disabled);
    button->addTarget(recorder.target, "fired:", UIControlEvents::touchUpInside);
    EXPECT_TRUE(UIDriver::tap(button));
    EXPECT_EQ(recorder.senders.size(), 2u);
    button->setEnabled(false);
    EXPECT_EQ(button->titleLabelText(), "Wait");
    EXPECT_FALSE(UIDriver::tap(button));
    EXPECT_EQ(recorder.senders.size(), 2u);
    button->setTitle(std::nullopt, UIControlState::disabled);
    EXPECT_EQ(button->titleLabelText(), "Go") << "a state without a title shows the normal one";

    auto item = UIBarButtonItem::make(UIBarButtonSystemItem::save, recorder.target, "fired:");
    EXPECT_TRUE(UIDriver::tap(item));
    EXPECT_EQ(recorder.senders.back(), item.get());
    item->setEnabled(false);
    EXPECT_FALSE(UIDriver::tap(item));
    EXPECT_EQ(recorder.senders.size(), 3u);
}

TEST_F(UIKitToolkitTest, SearchBarsReportEachKeystrokeAndTheCancelButtonToTheirDelegate) {
    auto delegate = std::make_shared<SearchLog>();
    auto bar = UISearchBar::make();
    bar->setDelegate(delegate);
    bar->setText("set from code");
    EXPECT_TRUE(delegate->log.empty());
    // Empties the bar without telling the delegate, so the typing below starts from nothing.
    bar->setText("");
    // The driver types whole characters, not bytes: "é" takes more than one byte in UTF-8 but is
    // one keystroke, giving the two entries "text:A" and "text:Aé".
    UIDriver::type(bar, "Aé");
    UIDriver::tapCancel(bar);  // no cancel button shown yet
    bar->setShowsCancelButton(true);
    UIDriver::tapCancel(bar);
    // Clearing counts as a user action, unlike setText("") above, so the delegate hears of an
    // empty text.
    bar->clear();
    EXPECT_EQ(delegate->log, (Log{"text:A", "text:Aé", "cancel", "text:"}));

    EXPECT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->isFirstResponder());
    auto other = UISearchBar::make();
    // One bar at a time is first responder: giving the role to this one takes it from the other.
    other->becomeFirstResponder();
    EXPECT_FALSE(bar->isFirstResponder());
}

TEST_F(UIKitToolkitTest, TheMailComposerTellsItsDelegateHowTheDraftEnded) {
    EXPECT_FALSE(MFMailComposeViewController::canSendMail());
    MFMailComposeViewController::setCanSendMail(true);
    EXPECT_TRUE(MFMailComposeViewController::canSendMail());

    auto presenter = UIViewController::make();
    auto delegate = std::make_shared<MailLog>();
    auto composer = MFMailComposeViewController::make();
    composer->setMailComposeDelegate(delegate);
    composer->setSubject("Subject");
    composer->setMessageBody("Body", false);
    composer->addAttachmentData({'{', '}'}, "application/json", "file.json");
    presenter->present(composer, true);
    EXPECT_EQ(ViewTreeRenderer::render(presenter), "mail: \"Subject\" \"Body\" [file.json]\n");

    composer->send();
    EXPECT_EQ(presenter->presentedViewController(), nullptr);
    // Called on a composer that has already been sent and dismissed. It still reports, so the
    // delegate ends up with two results in call order.
    composer->cancel();
    EXPECT_EQ(delegate->results, (std::vector<MFMailComposeResult>{MFMailComposeResult::sent, MFMailComposeResult::cancelled}));
}

TEST_F(UIKitToolkitTest, TheRenderingShowsWhatAUserSees) {
    auto list = std::make_shared<LetterRows>(2);
    // Has to be set before the table is first laid out, because cells are requested once and then
    // kept until a reload.
    list->checked = 1;
    list->setTitle("Letters");
    auto nav = UINavigationController::make(list);
    // An empty target is enough here because the item is only rendered, not tapped.
    list->navigationItem()->setRightBarButtonItem(UIBarButtonItem::make(UIBarButtonSystemItem::search, {}, "x"));

    auto header = UIStackView::make();
    auto label = UILabel::make();
    label->setText("Hello");
    auto aSwitch = UISwitch::make();
    aSwitch->setOn(true);
    auto hidden = UILabel::make();
    // The hidden label leaves no line in the rendering of the header, not even an empty one.
    hidden->setHidden(true);
    header->addArrangedSubview(label);
    header->addArrangedSubview(aSwitch);
    header->addArrangedSubview(hidden);
    list->tableView()->addSubview(header);
    UIDriver::tapRow(list->tableView(), IndexPath{0, 0});

    auto alert = UIAlertController::make(std::nullopt, "Careful", UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("NO", UIAlertActionStyle::defaultStyle));
    alert->addAction(UIAlertAction::make("YES", UIAlertActionStyle::defaultStyle));
    // Presented from the list but expected in the rendering of the navigation controller, which
    // does the presenting for its children.
    list->present(alert, true);

    EXPECT_EQ(ViewTreeRenderer::render(nav),
              "[Letters] right: search\n"
              "table\n"
              "  row 0: a (selected)\n"
              "  row 1: b [checkmark]\n"
              "alert: \"Careful\" [NO] [YES]\n");
    // The table's rendering lists its rows and not this added subview, so the header is rendered
    // separately.
    EXPECT_EQ(ViewTreeRenderer::render(header), "label \"Hello\"\nswitch on\n");
}
