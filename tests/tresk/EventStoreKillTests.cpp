// The event store under a crashing host: a child app logs steadily and is killed with SIGKILL
// at random moments, then relaunched over the same sandbox, with uploads accepted in some
// launches and refused in others; a last clean launch uploads everything. Every event the
// host had made durable before its end must reach the collector, and nothing may arrive twice
// beyond the one batch that can be in flight when a launch ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"

namespace {

using platform::foundation::Value;
using std::chrono::milliseconds;

constexpr const char* kSigningKey = "kill-secret:kill-public";
constexpr auto kStartTimeout = std::chrono::seconds(60);

/// How one launch of the host is run and how it ends.
struct Launch {
    long number = 0;
    bool refuseUploads = false;
    long intervalMs = 5;
    long durableEvery = 10;
    /// Killed this long after it reported that it started (or after the spawn when early).
    std::optional<milliseconds> killAfter;
    bool killEarly = false;
    /// Ends by itself after this many events (a clean termination) when not killed.
    long events = -1;
    std::vector<std::string> extraArguments;
};

/// What the collector accepted, by the id each host event carries in its data.
struct Arrivals {
    std::map<std::string, int> copies;
    /// Accepted uploads that repeated an event an earlier accepted upload already held.
    int repeatingUploads = 0;
    int acceptedUploads = 0;
};

Arrivals arrivalsAt(ovtest::Collector& collector) {
    Arrivals arrivals;
    for (const Value& record : collector.received()) {
        const Value* path = record.find("path");
        const Value* answered = record.find("answered");
        if (!path || path->stringOr("") != "/events" || !answered) continue;
        const Value* status = answered->find("status");
        const auto code = status ? status->int64Value().value_or(0) : 0;
        if (code < 200 || code > 299) continue;
        const Value* json = record.find("json");
        if (!json || !json->asArray()) continue;
        ++arrivals.acceptedUploads;
        bool repeats = false;
        for (const Value& group : *json->asArray()) {
            const Value* events = group.find("events");
            if (!events || !events->asArray()) continue;
            for (const Value& event : *events->asArray()) {
                const Value* data = event.find("data");
                const Value* id = data ? data->find("id") : nullptr;
                if (!id || !id->asString()) continue;
                if (arrivals.copies[*id->asString()]++ > 0) repeats = true;
            }
        }
        if (repeats) ++arrivals.repeatingUploads;
    }
    return arrivals;
}

std::string tail(const std::filesystem::path& file, std::size_t bytes = 4000) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    return all.size() > bytes ? all.substr(all.size() - bytes) : all;
}

class EventStoreKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ovtest::makeTemporaryFolder("ov-kill-");
        ovtest::Collector::Options options;
        options.signingKey = kSigningKey;
        std::string failure;
        collector_ = ovtest::Collector::start(options, &failure);
        ASSERT_TRUE(collector_) << failure;
        const char* fixed = std::getenv("OV_KILL_TEST_SEED");
        seed_ = fixed ? std::strtoul(fixed, nullptr, 10) : std::random_device{}();
        std::printf("[ seed     ] OV_KILL_TEST_SEED=%u\n", seed_);
    }
    void TearDown() override {
        collector_.reset();
        if (!HasFailure()) {
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        } else {
            std::printf("[ kept     ] %s (seed %u)\n", folder_.c_str(), seed_);
        }
    }

    std::vector<std::string> hostArguments(long launch) const {
        return {"--sandbox",     (folder_ / "device").string(),
                "--events-url",  collector_->url("/events").absoluteString(),
                "--settings-url", collector_->url("/settings").absoluteString(),
                "--signing-key", kSigningKey,
                "--report-fd",   std::to_string(ovtest::ChildProcess::kReportFd),
                "--launch",      std::to_string(launch)};
    }

    /// Takes the "durable L N" lines among `lines`.
    void noteDurable(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            long launch = 0, n = 0;
            if (std::sscanf(line.c_str(), "durable %ld %ld", &launch, &n) == 2) durable_[launch] = std::max(durable_[launch], n);
        }
    }

    void run(const Launch& launch) {
        ovtest::Collector::Answer answer;
        answer.status = launch.refuseUploads ? 503 : 200;
        ASSERT_TRUE(collector_->setDefault("/events", answer));
        auto arguments = hostArguments(launch.number);
        arguments.insert(arguments.end(), {"--interval-ms", std::to_string(launch.intervalMs), "--durable-every",
                                           std::to_string(launch.durableEvery)});
        if (launch.events >= 0) arguments.insert(arguments.end(), {"--events", std::to_string(launch.events)});
        arguments.insert(arguments.end(), launch.extraArguments.begin(), launch.extraArguments.end());
        ovtest::ChildProcess host(OV_LOGGING_HOST, arguments, log());
        ++endings_;
        if (launch.killAfter && launch.killEarly) {
            std::this_thread::sleep_for(*launch.killAfter);
            ASSERT_FALSE(host.hasEnded()) << "launch " << launch.number << " ended by itself\n" << tail(log());
            host.kill();
            noteDurable(host.readAvailableLines());
            return;
        }
        auto started = host.readLine(kStartTimeout);
        ASSERT_EQ(started, std::optional<std::string>("started")) << "launch " << launch.number << "\n" << tail(log());
        if (launch.killAfter) {
            const auto deadline = std::chrono::steady_clock::now() + *launch.killAfter;
            std::vector<std::string> lines;
            while (std::chrono::steady_clock::now() < deadline) {
                auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
                if (auto line = host.readLine(std::max(left, milliseconds(1)))) lines.push_back(*line);
                ASSERT_FALSE(host.hasEnded()) << "launch " << launch.number << " ended by itself\n" << tail(log());
            }
            host.kill();
            noteDurable(lines);
            noteDurable(host.readAvailableLines());
            return;
        }
        std::vector<std::string> lines;
        while (auto line = host.readLine(std::chrono::seconds(120))) lines.push_back(*line);
        noteDurable(lines);
        ASSERT_EQ(host.wait(std::chrono::seconds(60)), 0) << "launch " << launch.number << "\n" << tail(log());
    }

    /// The last clean launch: uploads what is waiting and returns how many events it left.
    long uploadAll(long number) {
        ovtest::Collector::Answer accept;
        EXPECT_TRUE(collector_->setDefault("/events", accept));
        auto arguments = hostArguments(number);
        arguments.push_back("--upload-all");
        ovtest::ChildProcess host(OV_LOGGING_HOST, arguments, log());
        long remaining = -1;
        while (auto line = host.readLine(std::chrono::seconds(120))) std::sscanf(line->c_str(), "remaining %ld", &remaining);
        EXPECT_EQ(host.wait(std::chrono::seconds(60)), 0) << tail(log());
        return remaining;
    }

    /// Every durable event arrived; repeats stay within one upload per ended launch.
    void expectNothingLostOrRepeated(long remaining) {
        const Arrivals arrivals = arrivalsAt(*collector_);
        long durableTotal = 0, lost = 0;
        std::string firstLost;
        for (const auto& [launch, last] : durable_) {
            durableTotal += last;
            for (long n = 1; n <= last; ++n) {
                const std::string id = std::to_string(launch) + "-" + std::to_string(n);
                if (arrivals.copies.count(id)) continue;
                if (lost++ == 0) firstLost = id;
            }
        }
        long repeatedCopies = 0;
        for (const auto& [id, copies] : arrivals.copies) repeatedCopies += copies - 1;
        std::printf("[ figures  ] seed %u: %d launches ended, %ld events durable, %zu distinct arrived, %ld lost (%.1f%%), "
                    "%d of %d accepted uploads repeated events (%ld extra copies), %ld left on the device\n",
                    seed_, endings_, durableTotal, arrivals.copies.size(), lost,
                    durableTotal ? 100.0 * static_cast<double>(lost) / static_cast<double>(durableTotal) : 0.0,
                    arrivals.repeatingUploads, arrivals.acceptedUploads, repeatedCopies, remaining);
        EXPECT_GT(durableTotal, 0) << "the host never made an event durable; the test shows nothing";
        EXPECT_EQ(lost, 0) << "first lost event " << firstLost << " (seed " << seed_ << ")";
        EXPECT_LE(arrivals.repeatingUploads, endings_) << "seed " << seed_;
        EXPECT_LE(repeatedCopies, 100L * endings_) << "seed " << seed_;
        EXPECT_EQ(remaining, 0) << "events still waiting after the last launch (seed " << seed_ << ")";
    }

    std::filesystem::path log() const { return folder_ / "host.log"; }

    /// Lines of the host log that contain `part`.
    std::size_t logLines(const std::string& part) const {
        std::ifstream in(log());
        std::size_t count = 0;
        for (std::string line; std::getline(in, line);) count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }
    /// Starts a launch that logs until it is killed and returns once it reported it started.
    std::unique_ptr<ovtest::ChildProcess> startLogging(long number, std::vector<std::string> extra = {}) {
        auto arguments = hostArguments(number);
        arguments.insert(arguments.end(), {"--interval-ms", "2", "--durable-every", "10"});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto host = std::make_unique<ovtest::ChildProcess>(OV_LOGGING_HOST, arguments, log());
        ++endings_;
        EXPECT_EQ(host->readLine(kStartTimeout), std::optional<std::string>("started")) << tail(log());
        return host;
    }
    /// Reads report lines until one starts with `prefix`; takes the durable ones on the way.
    std::optional<std::string> awaitLine(ovtest::ChildProcess& host, const std::string& prefix) {
        while (auto line = host.readLine(std::chrono::seconds(60))) {
            noteDurable({*line});
            if (line->rfind(prefix, 0) == 0) return line;
        }
        return std::nullopt;
    }

    std::filesystem::path folder_;
    std::unique_ptr<ovtest::Collector> collector_;
    unsigned seed_ = 0;
    std::map<long, long> durable_;
    int endings_ = 0;
};

TEST_F(EventStoreKillTest, EveryEventMadeDurableBeforeAKillArrivesAndRepeatsStayWithinOneBatchPerKill) {
    std::mt19937 random(seed_);
    const long intervals[] = {1, 5, 50};
    const long durableEvery[] = {1, 7, 25};
    constexpr long kKills = 16;
    for (long number = 1; number <= kKills; ++number) {
        Launch launch;
        launch.number = number;
        launch.refuseUploads = random() % 2 == 0;
        launch.intervalMs = intervals[random() % 3];
        launch.durableEvery = durableEvery[random() % 3];
        // Now and then the kill lands during start-up, while the store loads; otherwise it may
        // land across a send tick (one a second) and the uploads it starts.
        launch.killEarly = random() % 5 == 0;
        launch.killAfter = milliseconds(launch.killEarly ? random() % 400 : 50 + random() % 2000);
        ASSERT_NO_FATAL_FAILURE(run(launch));
    }
    expectNothingLostOrRepeated(uploadAll(kKills + 1));
}

// The same checks over clean terminations: what a relaunch must keep without any kill.
TEST_F(EventStoreKillTest, EveryEventArrivesAcrossCleanRelaunches) {
    for (long number = 1; number <= 4; ++number) {
        Launch launch;
        launch.number = number;
        launch.refuseUploads = number % 2 == 1;
        launch.intervalMs = 1;
        launch.durableEvery = 25;
        launch.events = 150;
        ASSERT_NO_FATAL_FAILURE(run(launch));
    }
    expectNothingLostOrRepeated(uploadAll(5));
}

}  // namespace

// A full disk for a while: the journal keeps what it could not write and writes it once space is
// back, so a kill after that loses nothing of the spell.
TEST_F(EventStoreKillTest, EventsLoggedWhileTheJournalCannotBeWrittenSurviveAKillAfterItCanAgain) {
    ovtest::Collector::Answer refused;
    refused.status = 503;
    ASSERT_TRUE(collector_->setDefault("/events", refused));
    const auto fault = folder_ / "disk-full";
    auto host = startLogging(1, {"--journal-fault-file", fault.string()});
    ASSERT_TRUE(awaitLine(*host, "durable "));
    { std::ofstream(fault).put('x'); }
    for (int spell = 0; spell < 5; ++spell) ASSERT_TRUE(awaitLine(*host, "not-durable ")) << tail(log());
    std::filesystem::remove(fault);
    // Space is back: the next durable point covers every event of the spell.
    long spellEnd = 0;
    for (;;) {
        auto line = host->readLine(std::chrono::seconds(60));
        ASSERT_TRUE(line) << tail(log());
        noteDurable({*line});
        long n = 0;
        if (std::sscanf(line->c_str(), "not-durable %*d %ld", &n) == 1) spellEnd = n;
        else if (std::sscanf(line->c_str(), "durable %*d %ld", &n) == 1 && n > spellEnd) break;
    }
    host->kill();
    expectNothingLostOrRepeated(uploadAll(2));
    EXPECT_EQ(logLines("Could not write the store's journal"), 1u) << tail(log());
    EXPECT_EQ(logLines("The store's journal is written again"), 1u) << tail(log());
}

// A host that goes to the background and terminates right after its last call, and ends the
// process at once: the next launch finds every one of those events.
TEST_F(EventStoreKillTest, EventsLoggedJustBeforeTerminationAreDurableWhenItsHandlersReturn) {
    Launch launch;
    launch.number = 1;
    launch.refuseUploads = true;
    launch.intervalMs = 0;
    launch.events = 1000;
    launch.extraArguments = {"--terminate-at-once"};
    ASSERT_NO_FATAL_FAILURE(run(launch));
    durable_[1] = 1000;  // every call returned before the termination
    expectNothingLostOrRepeated(uploadAll(2));
}

// A second process on the same sandbox neither writes nor deletes the first one's store.
TEST_F(EventStoreKillTest, ASecondProcessOnTheSandboxLeavesTheFirstOnesStoreAloneAndSaysWhy) {
    ovtest::Collector::Answer refused;
    refused.status = 503;
    ASSERT_TRUE(collector_->setDefault("/events", refused));
    auto first = startLogging(1);
    ASSERT_TRUE(awaitLine(*first, "durable "));
    {
        Launch second;
        second.number = 2;
        second.refuseUploads = true;
        second.intervalMs = 1;
        second.durableEvery = 20;
        second.events = 300;  // then to the background and a clean termination: full saves
        auto before = durable_;
        ASSERT_NO_FATAL_FAILURE(run(second));
        durable_ = before;  // what it kept in memory only is not the first one's to keep
        durable_.erase(2);
    }
    ASSERT_TRUE(awaitLine(*first, "durable "));
    first->kill();
    noteDurable(first->readAvailableLines());
    EXPECT_EQ(logLines("is in use by another process"), 1u) << tail(log());
    const long remaining = uploadAll(3);
    const Arrivals arrivals = arrivalsAt(*collector_);
    for (const auto& [id, copies] : arrivals.copies) EXPECT_NE(id.rfind("2-", 0), 0u) << "the second process wrote " << id;
    durable_.erase(3);
    expectNothingLostOrRepeated(remaining);
}
