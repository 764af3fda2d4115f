/*
 * Covers two helpers for showing controllers: one finds the controller at the end of the
 * presentation chain, starting from the key window's root, and the other presents an alert with a
 * single OK button. The tests run in `onMain` because they work on UI objects. Windows and
 * controllers are real ones, so presenting and dismissing change the chain that the helpers
 * follow.
 */
#include <gtest/gtest.h>

#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"

using namespace tresk;
using namespace platform::uikit;

class UIViewControllerPresentationTest : public ovtest::PlatformFixture {};

TEST_F(UIViewControllerPresentationTest, TopPresentedFollowsPresentedControllersToTheEnd) {
    onMain([] {
        EXPECT_EQ(topPresentedViewController(), nullptr);  // no key window
        auto window = UIWindow::make();
        window->makeKeyAndVisible();
        EXPECT_EQ(topPresentedViewController(), nullptr);  // no root controller

        auto root = UIViewController::make();
        // A root that presents nothing is itself the end of the chain.
        window->setRootViewController(root);
        EXPECT_EQ(topPresentedViewController(), root);

        auto a = UIViewController::make();
        auto b = UIViewController::make();
        // Builds the chain root, a, b. Stopping after one step would give `a` here.
        root->present(a, false);
        a->present(b, false);
        EXPECT_EQ(topPresentedViewController(), b);
        // Called on the presented controller, `dismiss` takes that controller away, so the chain
        // is root, a again.
        b->dismiss(false);
        EXPECT_EQ(topPresentedViewController(), a);
    });
}

TEST_F(UIViewControllerPresentationTest, ShowAlertHasOneOkButtonThatCallsTheCompletion) {
    onMain([] {
        auto root = UIViewController::make();
        int completions = 0;
        // `completions` is captured by reference, and the alert's action has to run while it is in
        // scope.
        showAlert(root, "Saved", std::nullopt, [&] { ++completions; });
        auto alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Saved");
        EXPECT_EQ(alert->message(), std::nullopt);
        EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::alert);
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), "OK");
        EXPECT_EQ(alert->actions()[0]->style(), UIAlertActionStyle::defaultStyle);
        // Triggering the action stands for the user's tap: it runs the completion once and closes
        // the alert.
        EXPECT_TRUE(alert->triggerAction("OK"));
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(root->presentedViewController(), nullptr);

        showAlert(root, std::nullopt, "No completion", nullptr);
        // The first alert is gone by now, so the pointer is fetched again from the root. A null
        // completion must be accepted and still leave a button that closes the alert.
        alert = std::dynamic_pointer_cast<UIAlertController>(root->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_TRUE(alert->triggerAction("OK"));  // closes, calls nothing
        EXPECT_EQ(root->presentedViewController(), nullptr);
    });
}
