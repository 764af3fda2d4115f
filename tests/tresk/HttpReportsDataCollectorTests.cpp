#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "platform/foundation/JSONSerialization.hpp"
#include "support/ReportsFixture.hpp"
#include "tresk/Main/AnalyticsSenders/HttpReportsDataCollector.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::UUID;
using platform::foundation::Value;

namespace {

class HttpReportsDataCollectorTest : public ovtest::ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        queue = platform::dispatch::DispatchQueue::make("reports-collector");
        collector = std::make_shared<HttpReportsDataCollector>(SenderDataStorage::of(repository),
                                                               std::make_shared<Dispatcher>(queue), "demo");
    }
    void TearDown() override {
        collector.reset();
        drain(queue);
        ReportsFixture::TearDown();
    }

    struct Collected {
        std::optional<Value> body;  ///< parsed
        std::vector<UUID> ids;
        std::int64_t count = -1;
        bool onQueue = false;
    };
    Collected collect(std::int64_t limit) {
        Collected out;
        collector->getDataLimit(limit, [&](std::optional<platform::foundation::Data> body, std::vector<UUID> ids, std::int64_t count) {
            if (body) out.body = JSONSerialization::jsonObject(*body).valueOr(Value("unparsable"));
            out.ids = std::move(ids);
            out.count = count;
            out.onQueue = queue->isCurrent();
        });
        drain(queue);
        return out;
    }
    static const platform::foundation::Array& requests(const Collected& c) {
        return *c.body->at(0)->find("requests")->asArray();
    }

    platform::dispatch::QueueRef queue;
    std::shared_ptr<HttpReportsDataCollector> collector;
};

}  // namespace

TEST_F(HttpReportsDataCollectorTest, NothingStoredGivesNothing) {
    auto c = collect(100);
    EXPECT_FALSE(c.body);
    EXPECT_TRUE(c.ids.empty());
    EXPECT_EQ(c.count, 0);
    EXPECT_TRUE(c.onQueue);
}

TEST_F(HttpReportsDataCollectorTest, OneBodyWithTheHeaderAndTheStoredReportsUpToTheLimit) {
    for (int i = 0; i < 3; ++i) repository->addRequestInfoWith({{"url", "https://example.invalid/" + std::to_string(i)}, {"response_time", i}});
    environment->deviceIdValue = "DEVICE-7";
    location->code = "FR";

    auto c = collect(100);
    ASSERT_TRUE(c.body);
    ASSERT_TRUE(c.body->isArray());
    ASSERT_EQ(c.body->asArray()->size(), 1u);
    const Value& group = *c.body->at(0);
    EXPECT_EQ(group.asDictionary()->size(), 2u);
    EXPECT_EQ(*group.find("header"), Value(Dictionary{{"country_code", "FR"},
                                                      {"version", "1"},
                                                      {"app", "demo"},
                                                      {"platform", "apple"},
                                                      {"device_id", "DEVICE-7"},
                                                      {"new_install", false}}));
    EXPECT_TRUE(group.find("header")->find("new_install")->isBool());
    ASSERT_EQ(requests(c).size(), 3u);
    EXPECT_EQ(c.ids.size(), 3u);
    EXPECT_EQ(c.count, 3);
    for (const auto& report : requests(c)) EXPECT_EQ(report.asDictionary()->size(), 2u) << report.debugDescription();

    auto limited = collect(2);
    EXPECT_EQ(requests(limited).size(), 2u);
    EXPECT_EQ(limited.ids.size(), 2u);
    EXPECT_EQ(limited.count, 2);
}

TEST_F(HttpReportsDataCollectorTest, UndecodableRecordsAreLeftOutButTheirIdsComeBack) {
    repository->addRequestInfoWith({{"url", "https://example.invalid/a"}});
    storeUndecodable("not json");
    storeUndecodable("[1, 2]");  // JSON, but no object
    auto c = collect(100);
    ASSERT_TRUE(c.body);
    ASSERT_EQ(requests(c).size(), 1u);
    EXPECT_EQ(*requests(c)[0].find("url"), Value("https://example.invalid/a"));
    EXPECT_EQ(c.ids.size(), 3u);
    EXPECT_EQ(c.count, 1);
}

TEST_F(HttpReportsDataCollectorTest, OnlyUndecodableRecordsStillComeBackForDeletion) {
    storeUndecodable();
    auto c = collect(100);
    ASSERT_TRUE(c.body);
    EXPECT_TRUE(requests(c).empty());
    EXPECT_EQ(c.ids.size(), 1u);
    EXPECT_EQ(c.count, 0);
}
