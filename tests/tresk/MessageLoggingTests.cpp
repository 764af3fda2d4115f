/*
 * Checks the set of logging levels and the path of a message from the logging functions through a
 * shared logger to the sink currently chosen: none, standard output or the system log. The fixture
 * puts a recorder behind the system log, so tests can read type, text, subsystem and category of
 * what arrives. The sink is state shared by the whole process, and tests that need a certain one
 * choose it first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/oslog/SystemLog.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Core/Logger/ConsoleLoggers.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

using namespace tresk;
using platform::oslog::OSLogType;

TEST(MessageLoggingLevelTest, SetAlgebraAndDescriptions) {
    using L = MessageLoggingLevel;
    // Levels are bits, with verbose 1, debug 2, info 4, warning 8 and error 16. Unknown bits are
    // left out of the description: 33 is 32 + 1 and reads "(verbose)", while 64 reads "()".
    struct Case {
        L level;
        const char* description;
    } cases[] = {
        {L(), "()"},
        {L::all, "(verbose,debug,info,warning,error)"},
        {L::important, "(warning,error)"},
        {L(33), "(verbose)"},
        {L{L::error, L::verbose}, "(verbose,error)"},
        {L(64), "()"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.level.description(), c.description) << c.level.rawValue;

    EXPECT_EQ(L::warning.unionWith(L::error), L::important);
    EXPECT_EQ(L::all.subtracting(L::important), (L{L::verbose, L::debug, L::info}));
    EXPECT_EQ(L::important.symmetricDifference(L::error), L::warning);
    // 40 is 32 + 8; the bit 32 lies outside the full set of 31, so just warning remains.
    EXPECT_EQ(L::all.intersection(L(40)), L::warning);
    EXPECT_TRUE(L::important.isSubset(L::all));
    EXPECT_TRUE(L::all.isSuperset(L::debug));
    EXPECT_TRUE(L::debug.isDisjoint(L::important));
    EXPECT_TRUE(L().isEmpty());
    L set;
    // insert tells whether the level was new. remove returns what it really took out, so removing
    // warning and error from a set holding only info returns the empty set.
    EXPECT_TRUE(set.insert(L::info));
    EXPECT_FALSE(set.insert(L::info));
    EXPECT_EQ(set.remove(L::important), L());
    EXPECT_EQ(set.remove(L::info), L::info);
    EXPECT_TRUE(set.isEmpty());
}

class MessageLoggingTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        recorder = std::make_shared<platform::oslog::RecordingLogBackend>();
        platform::oslog::OSLog::installBackend(recorder);
    }
    std::shared_ptr<platform::oslog::RecordingLogBackend> recorder;
};

TEST_F(MessageLoggingTest, DefaultSinkDiscardsEverything) {
    auto& logger = DebugMessageLogger::shared();
    // No sink is chosen here, so the test relies on the shared logger being in its default state
    // when it starts.
    EXPECT_EQ(logger.description(), "No logs (messages are suppressed) (verbose,debug,info,warning,error)");
    testing::internal::CaptureStdout();
    ovsLog("lost", MessageLoggingLevel::error);
    ovsDebugPrint("lost");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(recorder->entries().empty());
}

TEST_F(MessageLoggingTest, StandardOutputLines) {
    DebugMessageLogger::shared().changeTo(OVAnalyticsDebugConsoleLoggingType::system);
    testing::internal::CaptureStdout();
    ovsLog("hello", MessageLoggingLevel::warning);
    ovsLog("plain");
    ovsDebugPrint();
    ovsDebugPrint("a", 1, platform::foundation::Array{"b"});
    // The debug form quotes strings and lists its arguments in brackets, even when there are none.
    // The system log sink below joins them without separators instead, giving "x2y".
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[TreskSDK]: hello\n"
              "[TreskSDK]: plain\n"
              "\"[TreskSDK]\" []\n"
              "\"[TreskSDK]\" [\"a\", 1, [\"b\"]]\n");
}

TEST_F(MessageLoggingTest, SystemLogTypesFollowTheLevel) {
    DebugMessageLogger::shared().changeTo(OVAnalyticsDebugConsoleLoggingType::app);
    // A single level picks the log type, and warnings and errors also get a symbol in front. A
    // combination such as 24 (8 + 16) matches no single level and falls back to Info without a
    // symbol, as does 0.
    struct Case {
        std::int64_t raw;
        OSLogType type;
        const char* text;
    } cases[] = {
        {1, OSLogType::Debug, "m"},         {2, OSLogType::Debug, "m"},  {4, OSLogType::Info, "m"},
        {8, OSLogType::Error, "\u2753 m"},  {16, OSLogType::Fault, "\u26D4 m"},
        {24, OSLogType::Info, "m"},         {0, OSLogType::Info, "m"},
    };
    for (const auto& c : cases) ovsLog("m", MessageLoggingLevel(c.raw));
    ovsDebugPrint("x", 2, "y");
    auto entries = recorder->entries();
    // One entry for each case plus the debug print. The test stops here on a mismatch, because the
    // loop below indexes entries by case.
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(entries[i].type, cases[i].type) << cases[i].raw;
        EXPECT_EQ(entries[i].message, cases[i].text) << cases[i].raw;
        EXPECT_EQ(entries[i].subsystem, "TreskSDK");
        EXPECT_EQ(entries[i].category, "tresksdk-log");
    }
    EXPECT_EQ(entries.back().type, OSLogType::Debug);
    EXPECT_EQ(entries.back().message, "x2y");
    EXPECT_EQ(DebugMessageLogger::shared().logger()->description(),
              "XCode `Console.app` logger: subsystem `TreskSDK`, category `tresksdk-log`");
}

TEST_F(MessageLoggingTest, LevelsOutsideTheMaskAreFiltered) {
    auto sink = std::make_shared<ConsoleAppLogger>("P");
    DebugMessageLogger narrow(sink);
    // The shared mask is all levels; a level with a bit outside it is refused.
    narrow.log("out", MessageLoggingLevel(32));
    narrow.log("in", MessageLoggingLevel());
    auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "in");
}

TEST_F(MessageLoggingTest, SwappingTheSinkWhileOthersLogIsSafe) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int t = 0; t < 4; ++t)
        loggers.emplace_back([&] {
            while (!stop) ovsLog("busy", MessageLoggingLevel::info);
        });
    // Odd rounds choose the system log and even ones no sink, so messages come and go while four
    // threads keep logging.
    for (int i = 0; i < 200; ++i)
        DebugMessageLogger::shared().changeTo(i % 2 ? OVAnalyticsDebugConsoleLoggingType::app
                                                    : OVAnalyticsDebugConsoleLoggingType::none);
    // The threads loop until they see this flag, so it has to be set before the joins, which would
    // otherwise never return.
    stop = true;
    for (auto& t : loggers) t.join();
    // How many messages were recorded depends on timing, so only their text is checked, after all
    // writers have ended.
    for (const auto& e : recorder->entries()) EXPECT_EQ(e.message, "busy");
    EXPECT_FALSE(debugConsoleLoggingTypeFromRaw(3).has_value());
    EXPECT_EQ(debugConsoleLoggingTypeFromRaw(2), OVAnalyticsDebugConsoleLoggingType::app);
}
