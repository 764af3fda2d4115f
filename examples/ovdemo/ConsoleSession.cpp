/*
 * Drives the library's debug console through the simulated UI and prints what its screens show.
 * The live view tree is read on the main thread and turned into a list of labelled closures; `act`
 * picks one by part of its label for the script, and `walk` picks one by number for a person. The
 * calling thread then waits in `settle` so that queued replies can change the screens before they
 * are read again. The constructor puts the canned service and the printing log backend in place
 * before it pushes the console, and the destructor closes the screens before it takes them out
 * again.
 */
#include "ConsoleSession.hpp"

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLProtocol.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/uikit/MFMailComposeViewController.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "platform/uikit/UIPickerView.hpp"
#include "platform/uikit/UISearchBar.hpp"
#include "platform/uikit/UIStackView.hpp"
#include "platform/uikit/UISwitch.hpp"
#include "platform/uikit/UITableView.hpp"
#include "platform/uikit/UITapGestureRecognizer.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "tresk/OVTresk.hpp"

namespace ovdemo {

using namespace platform::uikit;

namespace {

void say(const std::string& line) {
    std::printf("ovdemo: %s\n", line.c_str());
    std::fflush(stdout);
}

// Returns once the block has run, so callers capture locals by reference and read the results
// afterwards. It is called from the host's thread while the main thread runs its loop. Code
// already inside a block calls State's methods directly instead of nesting another call, which
// would wait on the thread it occupies.
void onMain(const std::function<void()>& block) { platform::dispatch::DispatchQueue::main()->sync(block); }

/// Prints the screen indented under a heading.
void print(const std::string& heading, const std::string& rendering) {
    std::printf("ovdemo: console: %s\n", heading.c_str());
    std::istringstream lines(rendering);
    for (std::string line; std::getline(lines, line);) std::printf("    %s\n", line.c_str());
    std::fflush(stdout);
}

// --- The host's stand-ins for what the console reaches outside the library --------------------

/// The experiments the stand-in service lists for this app.
constexpr const char* kExperiments =
    R"([{"id":"onboarding","name":"Onboarding","status":"active","variants":[{"code":"short"},{"code":"long"}],)"
    R"("settings":{"long":{"greeting":"hello from the long onboarding"}}},)"
    R"({"id":"paywall","name":"Paywall","status":"paused","variants":[{"code":"a"},{"code":"b"}]}])";

class ExperimentsLoad final : public platform::network::URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Delivers the whole reply before returning, in the order a URL protocol's client expects:
    // response, body, finish.
    void startLoading() override {
        client()->urlProtocolDidReceiveResponse(
            *this, std::make_shared<platform::network::HTTPURLResponse>(request().url(), 200,
                                                                        platform::network::HeaderFields{{"Content-Type", "application/json"}}));
        const std::string body = kExperiments;
        client()->urlProtocolDidLoadData(*this, platform::foundation::Data(body.begin(), body.end()));
        client()->urlProtocolDidFinishLoading(*this);
    }
    // Nothing is left to cancel, because `startLoading` has already handed over everything.
    void stopLoading() override {}
};

/// Answers the console's experiments list on the device, whatever host it asks.
class ExperimentsService final : public platform::network::URLProtocolClass {
public:
    bool canInitWithRequest(const platform::network::URLRequest& request) const override {
        // Compares the exact path, so a longer path such as /info/experiments/1 is left to others,
        // as is a request without a URL.
        return request.url() && request.url()->path() == "/info/experiments";
    }
    std::shared_ptr<platform::network::URLProtocol> makeProtocol(
        platform::network::URLRequest request, std::shared_ptr<platform::network::URLProtocolClient> client) const override {
        return std::make_shared<ExperimentsLoad>(std::move(request), std::move(client));
    }
};

/// The device's system log, shown on the demo's output.
class PrintedSystemLog final : public platform::oslog::SystemLogBackend {
public:
    void write(const platform::oslog::LogEntry& entry) override {
        std::printf("ovdemo: system log [%s]: %s\n", entry.subsystem.c_str(), entry.message.c_str());
        std::fflush(stdout);
    }
};

// --- Acting on the screens -----------------------------------------------------------------------

struct Action {
    // Shown to the person and also searched by `act`, so a change to this wording must be matched
    // in `playScript`.
    std::string label;
    // Holds its view by shared pointer, so the view outlives a change of screen. Run it on the
    // main thread.
    std::function<void()> run;
};

/// Whether a label is copied by a double tap.
bool copiesOnDoubleTap(const UIView& view) {
    for (const auto& recognizer : view.gestureRecognizers()) {
        auto tap = std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer);
        if (tap && tap->numberOfTapsRequired() == 2) return true;
    }
    return false;
}

std::string barItemName(const UIBarButtonItem& item) {
    if (item.title()) return *item.title();
    // A title wins over the system kind. An item with neither is treated as `done`, which has no
    // case of its own and so reads "bar button".
    switch (item.systemItem().value_or(UIBarButtonSystemItem::done)) {
        case UIBarButtonSystemItem::save: return "save (copy all)";
        case UIBarButtonSystemItem::search: return "search";
        default: return "bar button";
    }
}

/// What a person can do on the view tree below `view`, in screen order.
void collectViewActions(const std::shared_ptr<UIView>& view, std::string& lastLabel, std::vector<Action>& actions) {
    // A hidden view takes everything below it out of the list. Each kind of control handled below
    // returns at once, so its inner views are not offered as actions of their own.
    if (!view || view->isHidden()) return;
    if (auto aSwitch = std::dynamic_pointer_cast<UISwitch>(view)) {
        // A switch has no text here, so it borrows that of the label met last in the walk.
        // `lastLabel` is passed by reference through the recursion for this, and the caption must
        // therefore come before its switch in subview order. The on or off state is that of the
        // moment the list was built.
        actions.push_back({"flip \"" + lastLabel + "\" (" + (aSwitch->isOn() ? "on" : "off") + ")", [aSwitch] { UIDriver::flip(aSwitch); }});
        return;
    }
    if (auto button = std::dynamic_pointer_cast<UIButton>(view)) {
        actions.push_back({"tap \"" + button->titleLabelText().value_or("") + "\"", [button] { UIDriver::tap(button); }});
        return;
    }
    if (auto label = std::dynamic_pointer_cast<UILabel>(view)) {
        lastLabel = label->text().value_or("");
        if (copiesOnDoubleTap(*label)) {
            // Only the first line names the action. Without a newline `find` gives npos, and
            // `substr` then keeps the whole text.
            std::string text = lastLabel.substr(0, lastLabel.find('\n'));
            actions.push_back({"double-tap \"" + text + "\" (copies its value)", [label] { UIDriver::tap(label, 2); }});
        }
        return;
    }
    if (auto table = std::dynamic_pointer_cast<UITableView>(view)) {
        for (const auto& [path, cell] : table->visibleCells()) {
            std::string text;
            // A row is named after the first label in its cell that has text. The predicate
            // accepts nothing but labels, which is what makes the static cast below valid. A cell
            // without such a label is still listed, with nothing after the colon.
            auto first = UIDriver::find(cell, [](const UIView& v) {
                const auto* label = dynamic_cast<const UILabel*>(&v);
                return label && label->text() && !label->text()->empty();
            });
            if (first) text = *std::static_pointer_cast<UILabel>(first)->text();
            actions.push_back({"tap row " + std::to_string(path.section) + "." + std::to_string(path.row) + ": " + text.substr(0, text.find('\n')),
                               [table, path = path] { UIDriver::tapRow(table, path); }});
        }
        return;
    }
    for (const auto& subview : view->subviews()) collectViewActions(subview, lastLabel, actions);
}

}  // namespace

struct ConsoleSession::State {
    std::shared_ptr<ExperimentsService> experiments = std::make_shared<ExperimentsService>();
    std::shared_ptr<platform::oslog::SystemLogBackend> previousSystemLog;
    std::shared_ptr<tresk::MessageLogger> previousLibraryLog;
    std::shared_ptr<UIWindow> window;
    // Null when the window had no root, and the same object as `navigation` when the host already
    // had a navigation controller. The destructor compares the two to decide whether to put it
    // back.
    std::shared_ptr<UIViewController> previousRoot;
    std::shared_ptr<UINavigationController> navigation;

    // All on the main thread.
    std::shared_ptr<UIViewController> top() const { return navigation->topViewController(); }
    std::shared_ptr<UIPickerView> wheel() const {
        // The country wheel sits on the key window, above the screens.
        for (const auto& view : window->subviews()) {
            if (auto picker = UIDriver::find<UIPickerView>(view)) return picker;
        }
        return nullptr;
    }
    std::string rendering() const {
        std::string text = ViewTreeRenderer::render(navigation);
        if (auto picker = wheel()) text += "(on the window) " + ViewTreeRenderer::render(std::static_pointer_cast<UIView>(picker));
        return text;
    }
    // Builds the list anew from the current screen, so positions in it hold only until something
    // changes. An alert or a mail sheet on top hides everything beneath it: only its own actions
    // are returned, as a person could reach nothing else.
    std::vector<Action> actions() const {
        std::vector<Action> list;
        auto presented = navigation->presentedViewController();
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(presented)) {
            for (const auto& button : alert->actions())
                list.push_back({"alert: tap \"" + button->title() + "\"", [alert, title = button->title()] { alert->triggerAction(title); }});
            return list;
        }
        if (auto mail = std::dynamic_pointer_cast<MFMailComposeViewController>(presented)) {
            list.push_back({"mail: send", [mail] { mail->send(); }});
            list.push_back({"mail: cancel", [mail] { mail->cancel(); }});
            return list;
        }
        auto top = this->top();
        // A disabled item is left out, so a search for its label finds nothing.
        if (auto item = top->navigationItem()->rightBarButtonItem(); item && item->isEnabled())
            list.push_back({"bar: " + barItemName(*item), [item] { UIDriver::tap(item); }});
        if (auto picker = wheel()) {
            // The selected row is read when the action runs, not when the list is built.
            list.push_back({"wheel: next row", [picker] { UIDriver::spin(picker, picker->selectedRowInComponent(0) + 1); }});
            list.push_back({"tap the screen (closes the wheel)", [top] { UIDriver::tap(top->view()); }});
        }
        std::string lastLabel;
        collectViewActions(top->view(), lastLabel, list);
        return list;
    }
    /// Lets replies handed to the main queue (the experiments list) arrive.
    void settle() {
        // Ten rounds of emptying the main queue and sleeping 20 ms make at least 200 ms. This is a
        // time allowance and not a check that a reply came; slower work needs its own polling, as
        // the revenue step of the script has. The sleep is outside the block so that the main
        // thread stays free.
        for (int i = 0; i < 10; ++i) {
            onMain([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Runs the first action whose label contains the given text, so where several match, the
    // earliest in the list wins. Without a match it prints a note and returns false, and the
    // script goes on.
    bool act(const std::string& label) {
        bool done = false;
        onMain([&] {
            for (auto& action : actions()) {
                if (action.label.find(label) != std::string::npos) {
                    // The block ends right after the action, since running it may change the
                    // screen and make the rest of the list stale.
                    action.run();
                    done = true;
                    return;
                }
            }
        });
        settle();
        if (!done) say("console: nothing to " + label);
        return done;
    }
    void back() {
        // Undoes one level per call. A presented alert or sheet goes first, and the screen under
        // it stays until the next call.
        onMain([&] {
            if (navigation->presentedViewController()) {
                navigation->dismiss(true);
            } else {
                navigation->popViewController(true);
            }
        });
        settle();
    }
    void show(const std::string& heading) {
        std::string text;
        onMain([&] { text = rendering(); });
        print(heading, text);
    }
};

ConsoleSession::ConsoleSession() : state_(std::make_unique<State>()) {
    auto& s = *state_;
    platform::network::URLProtocolRegistry::registerClass(s.experiments);
    s.previousSystemLog = platform::oslog::OSLog::backend();
    platform::oslog::OSLog::installBackend(std::make_shared<PrintedSystemLog>());
    // Only remembered here, not replaced. The destructor sets it back, so a logger chosen through
    // the console's screens does not outlast the session.
    s.previousLibraryLog = tresk::DebugMessageLogger::shared().logger();
    onMain([&] {
        // The host's settings screen, in the key window's navigation controller.
        s.window = UIApplication::shared().keyWindow();
        if (!s.window) {
            s.window = UIWindow::make();
            s.window->makeKeyAndVisible();
        }
        s.previousRoot = s.window->rootViewController();
        // In this demo the window's root is the plain shop screen, so the cast gives null and a
        // new navigation controller with a "Settings" screen replaces it. A host that already has
        // a navigation controller keeps it, and the console is pushed there.
        s.navigation = std::dynamic_pointer_cast<UINavigationController>(s.previousRoot);
        if (!s.navigation) {
            auto settings = UIViewController::make();
            settings->setTitle("Settings");
            s.navigation = UINavigationController::make(settings);
            s.window->setRootViewController(s.navigation);
        }
        tresk::OVAnalytics::pushAnalyticsDebugUIIn(s.navigation);
    });
    s.settle();
    say("console: opened over the running library");
}

ConsoleSession::~ConsoleSession() {
    auto& s = *state_;
    onMain([&] {
        // Whatever is presented is dismissed before the stack is popped to its root. Both go
        // without animation, so the host's root can be put back in the same block.
        s.navigation->dismiss(false);
        s.navigation->popToRootViewController(false);
        if (s.previousRoot != s.navigation) s.window->setRootViewController(s.previousRoot);
    });
    // The service and the log backend stay in place while work still queued on the main thread
    // runs out.
    s.settle();
    platform::network::URLProtocolRegistry::unregisterClass(s.experiments);
    tresk::DebugMessageLogger::shared().setLogger(s.previousLibraryLog);
    platform::oslog::OSLog::installBackend(s.previousSystemLog);
    say("console: closed");
}

void ConsoleSession::runIfAsked(bool scripted, bool interactive) {
    if (interactive) {
        // The temporary lives until the end of this statement, so the console is closed again
        // before the host goes on to send the app to the background.
        ConsoleSession().walk(std::cin);
    } else if (scripted) {
        ConsoleSession().playScript();
    }
}

// A purchase while the console is open, so that the revenue screen has the session's records.
void ConsoleSession::purchaseWhileOpen() {
    using platform::store::StoreDriver;
    StoreDriver::ProductEntry coins;
    coins.identifier = "demo.coins";
    coins.title = "Demo coins";
    coins.description = "The demo's coins";
    coins.price = *platform::foundation::Decimal::fromString("0.99");
    coins.type = platform::store::ProductType::consumable();
    StoreDriver::setProducts({coins});
    // The second launch skips the host's own purchases, so revenue tracking is switched on here,
    // before anything is bought.
    tresk::OVAnalytics::configSetRevenueTracking({});
    // The library starts both store listeners on its own threads. The loop waits for the two of
    // them, at most 500 times 10 ms, or 5 s, and then the purchase is made either way.
    for (int i = 0; i < 500 && (StoreDriver::transactionListenerCount() == 0 || StoreDriver::statusListenerCount() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    StoreDriver::purchase("demo.coins");
}

void ConsoleSession::playScript() {
    auto& s = *state_;
    s.show("main screen");

    s.act("flip \"Console logging\"");  // on: the test messages reach the system log
    s.act("flip \"Console logging\"");  // off again: nothing more is printed
    say("console: console logging switched on and off");

    s.act("tap \"Experiments\"");
    s.show("experiments");
    s.act("tap row 0.0");
    s.show("variants of the first experiment");
    // Section 0, row 1 is the second of the variants "short" and "long".
    s.act("tap row 0.1");  // forces "long"
    s.show("experiments after forcing a variant");
    // The forced variant carries its own greeting, "hello from the long onboarding", which differs
    // from the one in the collector's settings, so this line shows which of them is in effect.
    say("console: greeting now \"" + tresk::OVAnalytics::stringForKey("greeting", "") + "\"");
    s.back();

    purchaseWhileOpen();
    // The screen shows what was recorded when it opens: look again until the purchase is tracked.
    std::string revenue;
    // A failed round closes the screen and opens it again, which takes at least 450 ms: two
    // settles of 200 ms and the 50 ms sleep. The break leaves the revenue screen open, because the
    // save below acts on it.
    for (int i = 0; i < 100; ++i) {
        s.act("tap \"Revenue events\"");
        onMain([&] { revenue = s.rendering(); });
        if (revenue.find("Tracked transactions (0 items)") == std::string::npos) break;
        s.back();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    print("revenue events", revenue);
    s.act("bar: save");
    std::string copied;
    onMain([&] {
        copied = s.rendering();
        copied = copied.substr(copied.find("alert:"));
    });
    say("console: " + std::to_string(UIPasteboard::generalPasteboard().string().value_or("").size()) +
        " characters copied to the pasteboard; " + copied.substr(0, copied.find('\n')));
    // The alert has to go first: while it is up `actions` offers only its buttons, and `back`
    // would dismiss it instead of leaving the revenue screen.
    s.act("alert: tap \"OK\"");
    s.back();

    s.act("tap \"Flush all events\"");
    say("console: flushed all events");
    s.show("main screen at the end");
}

void ConsoleSession::walk(std::istream& input) {
    auto& s = *state_;
    purchaseWhileOpen();
    std::printf("ovdemo: console: a number acts, b goes back, t TEXT types into the search field, t alone clears\n"
                "ovdemo: console: it, c cancels the search, q quits\n");
    while (true) {
        std::vector<std::string> labels;
        std::string text;
        // Text and labels are taken in one block, so the numbers printed belong to the screen
        // printed above them.
        onMain([&] {
            text = s.rendering();
            for (auto& action : s.actions()) labels.push_back(action.label);
        });
        print("screen", text);
        for (std::size_t i = 0; i < labels.size(); ++i) {
            // A label of several lines keeps every line under its number.
            const std::string number = "  " + std::to_string(i + 1) + ") ";
            std::istringstream rows(labels[i]);
            std::string row;
            for (bool first = true; std::getline(rows, row); first = false)
                std::printf("%s%s\n", first ? number.c_str() : std::string(number.size(), ' ').c_str(), row.c_str());
        }
        std::printf("> ");
        std::fflush(stdout);

        std::string line;
        if (!std::getline(input, line) || line == "q") break;
        // An empty line just prints the screen again, which helps when something arrived late.
        if (line.empty()) continue;
        if (line == "b") {
            s.back();
            continue;
        }
        // The `rfind` from position 0 tests for the prefix "t ", so "t coins" types "coins", while
        // a word such as "tap" falls through to the number check.
        if (line == "t" || line.rfind("t ", 0) == 0 || line == "c") {
            onMain([&] {
                auto top = s.top();
                auto bar = top->navigationItem()->titleView();
                // A title view, when there is one, is the only place searched; otherwise the
                // screen's own view is. Without a search field the command does nothing.
                auto search = bar ? UIDriver::find<UISearchBar>(bar) : UIDriver::find<UISearchBar>(top->view());
                if (!search) return;
                if (line == "c") UIDriver::tapCancel(search);
                else if (line == "t") search->clear();
                else UIDriver::type(search, line.substr(2));
            });
            s.settle();
            continue;
        }
        char* end = nullptr;
        const long choice = std::strtol(line.c_str(), &end, 10);
        // Rejects trailing characters as in "3x", then zero and negative numbers. A number too
        // large for long is clamped by `strtol` and fails the upper bound.
        if (*end || choice < 1 || choice > static_cast<long>(labels.size())) {
            std::printf("ovdemo: console: no such action: %s\n", line.c_str());
            continue;
        }
        onMain([&] {
            // The list is built again because the screen may have changed while the person was
            // typing. The number applies to this new list, so "2" runs its second entry, and the
            // size is checked again in case it has become shorter.
            auto actions = s.actions();
            if (static_cast<std::size_t>(choice) <= actions.size()) actions[static_cast<std::size_t>(choice - 1)].run();
        });
        s.settle();
    }
    // Ends the prompt's line, which stays open when the input runs out.
    std::printf("\n");
}

}  // namespace ovdemo
