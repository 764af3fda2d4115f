// The navigation history: the current screen, the three before it, every screen seen, and the
// last ten stored event ids.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"

using tresk::AnalyticsHistoryManager;
using Strings = std::vector<std::string>;

TEST(AnalyticsHistoryManagerTest, SavingTheCurrentScreenAgainChangesNothing) {
    AnalyticsHistoryManager history;
    history.saveSource("A");
    history.saveSource("A");
    EXPECT_EQ(history.currentSource(), "A");
    // The single entry is what was current before the first save; had the second save counted, "A"
    // would have followed it.
    EXPECT_EQ(history.previousSources(), Strings{""});
    EXPECT_EQ(history.visitedSources(), (std::set<std::string>{"A"}));
}

TEST(AnalyticsHistoryManagerTest, KeepsTheThreeScreensBeforeTheCurrentOne) {
    AnalyticsHistoryManager history;
    for (const char* source : {"A", "B", "C", "D"}) history.saveSource(source);
    EXPECT_EQ(history.currentSource(), "D");
    // Four saves push out four earlier values: the initial one, then A, B and C. Only three are
    // kept, oldest first, so the initial one is gone.
    EXPECT_EQ(history.previousSources(), (Strings{"A", "B", "C"}));
    EXPECT_EQ(history.visitedSources(), (std::set<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(history.hasVisited("B"));
    EXPECT_FALSE(history.hasVisited("E"));
}

TEST(AnalyticsHistoryManagerTest, KeepsTheLastTenEventIDs) {
    AnalyticsHistoryManager history;
    Strings expected;
    for (int i = 0; i < 11; ++i) {
        std::string id = std::string("E").append(std::to_string(i));
        history.saveEventID(id);
        // Eleven ids, E0 to E10, are saved. E0 is left out of the expectation because the eleventh
        // save displaces it, leaving E1 to E10 in order.
        if (i > 0) expected.push_back(id);
    }
    EXPECT_EQ(history.previousEventIDs(), expected);
}
