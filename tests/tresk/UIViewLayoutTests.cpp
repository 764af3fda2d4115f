/*
 * Checks the exact constraints made by three layout helpers: wrapping a view with margins,
 * centering it in a new container, and pinning content to the edges of an existing view. Each test
 * calls a helper, reads the constraints from the parent view and compares them with an expected
 * list. No layout pass is run, so the attributes, the order and the constants carry the whole
 * meaning.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tresk/Main/Categories/UIViewLayout.hpp"

using namespace tresk;
using platform::uikit::ConstraintRef;
using platform::uikit::NSLayoutAttribute;
using platform::uikit::NSLayoutRelation;
using platform::uikit::UIView;

namespace {

// Views are held as raw pointers and compared by identity, so the test's shared pointers have to
// outlive the comparison.
struct Expected {
    const UIView* first;
    NSLayoutAttribute firstAttribute;
    const UIView* second;
    NSLayoutAttribute secondAttribute;
    double constant;
};

// Compares by position, so a helper that makes the same constraints in another order fails. The
// size check comes first and leaves this function on a mismatch, which keeps the indexing below
// within range.
void expectConstraints(const std::vector<ConstraintRef>& actual, const std::vector<Expected>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& c = *actual[i];
        // The index is printed with a failure, since the same checks run for each constraint.
        EXPECT_TRUE(c.isActive()) << i;
        EXPECT_EQ(c.relation(), NSLayoutRelation::equal) << i;
        EXPECT_EQ(c.firstItem().get(), expected[i].first) << i;
        EXPECT_EQ(c.firstAttribute(), expected[i].firstAttribute) << i;
        EXPECT_EQ(c.secondItem().get(), expected[i].second) << i;
        EXPECT_EQ(c.secondAttribute(), expected[i].secondAttribute) << i;
        EXPECT_EQ(c.constant(), expected[i].constant) << i;
    }
}

}  // namespace

TEST(UIViewLayoutTest, WrappedUsesSideMarginsAsGivenAndNegatesTopAndBottom) {
    using A = NSLayoutAttribute;
    // The fields follow the argument order of `wrapped`, with bottom before top.
    struct Case {
        double leading, trailing, bottom, top;
    } cases[] = {
        {0, 0, 0, 0},     // flush on every side
        {16, -16, 8, -8},  // the debug console's 16 / 8 inset
        {0, 0, 0, 8},     // top 8 points above the container's top
    };
    for (const auto& c : cases) {
        auto view = UIView::make();
        auto container = wrapped(view, c.leading, c.trailing, c.bottom, c.top);
        EXPECT_EQ(view->superview(), container);
        EXPECT_FALSE(view->translatesAutoresizingMaskIntoConstraints());
        // The wrapped view gives up its autoresizing mask because constraints now place it. The
        // container keeps its own, so it can still be placed by frame.
        EXPECT_TRUE(container->translatesAutoresizingMaskIntoConstraints());
        auto* v = view.get();
        auto* k = container.get();
        // Side margins go in unchanged and the vertical ones with the sign turned. For {16, -16,
        // 8, -8} the constants are leading 16, trailing -16, top 8 and bottom -8, an inset on all
        // four sides. For the last case a top of 8 becomes -8, which lies above the container
        // because y grows downwards. Negating 0 gives -0.0, which compares equal to 0.
        expectConstraints(container->constraints(), {
                                                        {v, A::leading, k, A::leading, c.leading},
                                                        {v, A::trailing, k, A::trailing, c.trailing},
                                                        {v, A::top, k, A::top, -c.top},
                                                        {v, A::bottom, k, A::bottom, -c.bottom},
                                                    });
        // The constraints belong to the container, the common ancestor of both items.
        EXPECT_TRUE(view->constraints().empty());
    }
}

TEST(UIViewLayoutTest, CenteredAndPinToEdges) {
    using A = NSLayoutAttribute;
    auto label = UIView::make();
    auto container = centered(label);
    EXPECT_EQ(label->superview(), container);
    EXPECT_FALSE(label->translatesAutoresizingMaskIntoConstraints());
    // Unlike the container of `wrapped`, this one is left for its user to place by constraints.
    EXPECT_FALSE(container->translatesAutoresizingMaskIntoConstraints());
    // The container is the first item here and the label the second, the reverse of the other two
    // helpers. With a constant of 0 the position is the same, but the comparison is strict about
    // the roles.
    expectConstraints(container->constraints(), {
                                                    {container.get(), A::centerX, label.get(), A::centerX, 0},
                                                    {container.get(), A::centerY, label.get(), A::centerY, 0},
                                                });

    auto cell = UIView::make();
    auto content = UIView::make();
    auto earlierParent = UIView::make();
    // Gives the content a parent beforehand, to show that pinning moves it: a view has one
    // superview, so the earlier parent ends up empty.
    earlierParent->addSubview(content);
    pinToEdges(cell, content);
    EXPECT_EQ(content->superview(), cell);
    EXPECT_TRUE(earlierParent->subviews().empty());
    EXPECT_TRUE(content->translatesAutoresizingMaskIntoConstraints());  // left to the caller
    expectConstraints(cell->constraints(), {
                                               {content.get(), A::leading, cell.get(), A::leading, 0},
                                               {content.get(), A::trailing, cell.get(), A::trailing, 0},
                                               {content.get(), A::top, cell.get(), A::top, 0},
                                               {content.get(), A::bottom, cell.get(), A::bottom, 0},
                                           });
}
