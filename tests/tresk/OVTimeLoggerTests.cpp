// The session stopwatch on the manual clock.
#include <gtest/gtest.h>

#include "support/PlatformFixture.hpp"
#include "tresk/Main/OVTimeLogger.hpp"

using tresk::OVTimeLogger;

class OVTimeLoggerTest : public ovtest::PlatformFixture {};

TEST_F(OVTimeLoggerTest, AddsUpRunsAndIgnoresARepeatedPause) {
    OVTimeLogger logger;
    EXPECT_EQ(logger.deltaTime(), 0);
    logger.start();
    // The clock only moves when told to, so each expected time is exact.
    clock().advance(5);
    logger.pause();
    clock().advance(5);
    logger.pause();
    // The 5 seconds between the two pauses don't count: the sum stays 5, not 10.
    EXPECT_EQ(logger.deltaTime(), 5);
    logger.start();
    clock().advance(2);
    EXPECT_EQ(logger.deltaTime(), 7);
}

TEST_F(OVTimeLoggerTest, StartingARunningLoggerKeepsTheTimeAlreadyRun) {
    OVTimeLogger logger;
    logger.start();
    clock().advance(3);
    logger.start();
    clock().advance(1);
    EXPECT_EQ(logger.deltaTime(), 4);
    // The second start banks the first 3 seconds; the open run's 1 shows only in deltaTime.
    EXPECT_EQ(logger.passedTime(), 3);
}
