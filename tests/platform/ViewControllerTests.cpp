/*
 * Exercises presentation between view controllers and the way an alert closes itself. Each test
 * keeps one set of controllers and walks them through a sequence, so a later expectation rests on
 * the state the earlier calls left behind. Nothing is pumped or awaited: the effects of present,
 * dismiss and triggerAction are expected as soon as the call returns.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIViewController.hpp"

using namespace platform::uikit;

TEST(ViewControllerTest, PresentationChainsAndDismissal) {
    auto root = UIViewController::make();
    auto a = UIViewController::make();
    auto b = UIViewController::make();
    auto other = UIViewController::make();
    int completions = 0;
    root->present(a, true, [&] { ++completions; });
    a->present(b, true, [&] { ++completions; });
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(b->presentingViewController(), a);

    root->present(other, true, [&] { ++completions; });  // already presenting: refused
    other->present(b, true, [&] { ++completions; });     // b is shown elsewhere: refused
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(root->presentedViewController(), a);
    EXPECT_EQ(other->presentedViewController(), nullptr);

    b->dismiss(true);  // presents nothing: its presenter lets it go
    EXPECT_EQ(a->presentedViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);

    // b can be shown again after its dismissal, which rebuilds the chain root, a, b. No completion
    // is passed, so the counter stays at 2 and the dismissal below makes it 3.
    a->present(b, true);
    root->dismiss(true, [&] { ++completions; });  // takes the whole chain down
    EXPECT_EQ(completions, 3);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(a->presentingViewController(), nullptr);
    EXPECT_EQ(b->presentingViewController(), nullptr);
}

TEST(ViewControllerTest, TriggeringAnAlertActionClosesTheAlertThenRunsItsHandler) {
    auto root = UIViewController::make();
    auto alert = UIAlertController::make("Title", std::nullopt, UIAlertControllerStyle::alert);
    std::vector<std::string> log;
    alert->addAction(UIAlertAction::make("Cancel", UIAlertActionStyle::cancel, [&](const UIAlertAction& action) {
        // The handler notes whether root still presents something while it runs, so "Cancel
        // closed" proves that the alert went before its handler was called.
        log.push_back(action.title() + (root->presentedViewController() ? " shown" : " closed"));
    }));
    alert->addAction(UIAlertAction::make("Plain", UIAlertActionStyle::defaultStyle));
    root->showDetailViewController(alert, root);
    EXPECT_EQ(root->presentedViewController(), alert);

    // An unknown title reports false and must leave the alert up.
    EXPECT_FALSE(alert->triggerAction("Missing"));
    EXPECT_EQ(root->presentedViewController(), alert);
    EXPECT_TRUE(alert->triggerAction("Cancel"));
    EXPECT_EQ(log, std::vector<std::string>{"Cancel closed"});

    root->present(alert, true);
    EXPECT_TRUE(alert->triggerAction("Plain"));  // no handler: closes only
    EXPECT_EQ(root->presentedViewController(), nullptr);
}
