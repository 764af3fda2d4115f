/*
 * Checks a replication object that sends writes to several defaults stores, answers reads from the
 * first one and copies what it read back to them all. The fixture tests use two real suites, and
 * look into each directly to see what a call through the replication left behind. The later tests
 * swap in a recording store, which shows the calls made, their order and how a read and a
 * concurrent write interleave. One test also reaches the library's suite by name through the
 * runtime.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/DB/Protocols/UserDefaultsRuntimeCategory.hpp"
#include "tresk/Main/HelperClasses/UserDefaultsReplication.hpp"

namespace {

using platform::foundation::Value;
using tresk::PlatformUserDefaults;
using tresk::UserDefaultsReplication;

class UserDefaultsReplicationTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        library = PlatformUserDefaults::ovanalytics();
        group = PlatformUserDefaults::suiteNamed("group.com.orvanta.shared");
        // The constructor's store becomes the first and added ones follow. The order matters,
        // because reads are answered by the library suite and the group only receives copies.
        replication = std::make_shared<UserDefaultsReplication>(library);
        replication->addDefaults(group);
    }
    std::shared_ptr<PlatformUserDefaults> library;
    std::shared_ptr<PlatformUserDefaults> group;
    std::shared_ptr<UserDefaultsReplication> replication;
};

TEST_F(UserDefaultsReplicationTest, WritesFanOutToEverySuite) {
    replication->setInteger(7, "int");
    replication->setBool(true, "bool");
    replication->setURL(platform::foundation::URL::fromString("https://e.example/x"), "url");
    replication->setObject(Value("DE"), "kAnalyticsCountryCode");
    replication->registerDefaults({{"registered", Value(3)}});
    for (auto* suite : {library.get(), group.get()}) {
        EXPECT_EQ(suite->integerForKey("int"), 7);
        // Checks the stored type, not just the value, since a flag must not arrive in a suite as a
        // number.
        EXPECT_TRUE(suite->objectForKey("bool")->isBool());
        EXPECT_TRUE(suite->objectForKey("url")->asURL());
        EXPECT_EQ(suite->stringForKey("kAnalyticsCountryCode"), "DE");
        EXPECT_EQ(suite->integerForKey("registered"), 3);
    }
    replication->removeObjectForKey("kAnalyticsCountryCode");
    // Setting no value acts as a removal, so the key is gone from both suites just as after
    // removeObjectForKey().
    replication->setObject(std::nullopt, "int");
    for (auto* suite : {library.get(), group.get()}) {
        EXPECT_FALSE(suite->objectForKey("kAnalyticsCountryCode"));
        EXPECT_FALSE(suite->objectForKey("int"));
    }
}

TEST_F(UserDefaultsReplicationTest, ReadsComeFromTheFirstSuiteAndAreWrittenBack) {
    // Written straight to the group, past the replication, so that the two suites disagree before
    // the read.
    group->setObject(Value("FR"), "only in group");
    EXPECT_FALSE(replication->stringForKey("only in group"));
    EXPECT_FALSE(group->objectForKey("only in group")) << "absent in the first suite removes it everywhere";

    group->setObject(Value(platform::foundation::Dictionary{{"a", Value(1)}}), "object only in group");
    EXPECT_FALSE(replication->objectForKey("object only in group"));
    EXPECT_FALSE(group->objectForKey("object only in group"));

    // Reading an absent number or flag is not free of effects: the neutral 0 or false is written
    // back, so the key exists in both suites afterwards.
    EXPECT_EQ(replication->integerForKey("absent int"), 0);
    EXPECT_EQ(replication->boolForKey("absent bool"), false);
    for (auto* suite : {library.get(), group.get()}) {
        ASSERT_TRUE(suite->objectForKey("absent int"));
        EXPECT_EQ(*suite->objectForKey("absent int"), Value(0));
        ASSERT_TRUE(suite->objectForKey("absent bool"));
        EXPECT_TRUE(suite->objectForKey("absent bool")->isBool());
    }

    // The integer 42 is read as the string "42", and the write-back stores that string. Even the
    // first suite, which held the integer, ends up with the converted type.
    library->setInteger(42, "number");
    EXPECT_EQ(replication->stringForKey("number"), "42");
    for (auto* suite : {library.get(), group.get()}) EXPECT_EQ(suite->objectForKey("number"), Value("42"));

    // objectForKey() copies the value as it is, so the array reaches the group without conversion.
    library->setObject(Value(platform::foundation::Array{Value("x")}), "list");
    EXPECT_EQ(replication->objectForKey("list"), Value(platform::foundation::Array{Value("x")}));
    EXPECT_EQ(group->objectForKey("list"), Value(platform::foundation::Array{Value("x")}));
}

TEST_F(UserDefaultsReplicationTest, TheLibrarySuiteIsAClassPropertyOfThePreferencesClassInTheRuntime) {
    using Suite = std::shared_ptr<platform::foundation::UserDefaults>;
    // There from the library's load on, found by name as outside code finds it.
    auto* found = platform::objc::Runtime::lookUpClass("UserDefaults");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found, tresk::UserDefaultsRuntimeCategory::runtimeClass());
    // Sends the message anew on each call instead of keeping the suite, so that after the relaunch
    // it gives the current one.
    auto viaRuntime = [] {
        return platform::objc::send<Suite>(tresk::UserDefaultsRuntimeCategory::receiver(), "ovanalytics_userDefaults");
    };
    // Compares pointers: both ways must lead to the same object, not merely to equal contents.
    ASSERT_EQ(viaRuntime(), library->suite());
    viaRuntime()->setObject(Value("from outside"), "runtime_key");
    EXPECT_EQ(library->stringForKey("runtime_key"), "from outside");

    relaunch();  // a fresh process: the property now answers the new suite
    // The fixture's library member still refers to the suite from before the relaunch, so the
    // comparison asks for the current one again. The value written earlier must still be there.
    EXPECT_EQ(viaRuntime(), PlatformUserDefaults::ovanalytics()->suite());
    EXPECT_EQ(PlatformUserDefaults::ovanalytics()->stringForKey("runtime_key"), "from outside");
}

TEST_F(UserDefaultsReplicationTest, WithoutStoresReadsGiveNeutralValues) {
    // A null store leaves the replication with nothing to write to or read from. The write is
    // dropped, and synchronize() gives false because no store succeeded.
    UserDefaultsReplication empty(nullptr);
    empty.setInteger(1, "k");
    EXPECT_FALSE(empty.objectForKey("k"));
    EXPECT_FALSE(empty.stringForKey("k"));
    EXPECT_EQ(empty.integerForKey("k"), 0);
    EXPECT_FALSE(empty.boolForKey("k"));
    EXPECT_FALSE(empty.synchronize());
}

// A store that records calls, answers synchronize as told, and can run a hook while it reads.
class RecordingStore final : public tresk::UserDefaultsProtocol {
public:
    explicit RecordingStore(bool syncResult = true) : syncResult_(syncResult) {}
    // Runs on the reading thread while mutex_ is not held, so the hook may call back into this
    // store or wait for a thread that does.
    std::function<void()> onRead;
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    void setInteger(std::int64_t v, std::string_view k) override { record("setInteger " + std::string(k) + "=" + std::to_string(v)); }
    void setBool(bool v, std::string_view k) override { record("setBool " + std::string(k) + "=" + (v ? "1" : "0")); }
    void setURL(const std::optional<platform::foundation::URL>&, std::string_view k) override { record("setURL " + std::string(k)); }
    void setObject(const std::optional<Value>& v, std::string_view k) override {
        // record() takes mutex_ itself and releases it on return, so it has to come before the
        // lock below. Calling it under that lock would deadlock.
        record("setObject " + std::string(k) + "=" + (v ? v->debugDescription() : "none"));
        std::lock_guard lock(mutex_);
        // Only strings are kept, in one slot shared by all keys, which is enough for tests that
        // use a single key.
        if (v && v->isString()) text_ = *v->asString();
    }
    std::optional<Value> objectForKey(std::string_view k) override {
        record("object " + std::string(k));
        return std::nullopt;
    }
    std::optional<std::string> stringForKey(std::string_view k) override {
        record("string " + std::string(k));
        // The hook comes before the text is read, so a write that slipped in during the hook would
        // show up in the returned value.
        if (onRead) onRead();
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::int64_t integerForKey(std::string_view) override { return 0; }
    bool boolForKey(std::string_view) override { return false; }
    void removeObjectForKey(std::string_view k) override { record("remove " + std::string(k)); }
    bool synchronize() override {
        record("synchronize");
        return syncResult_;
    }
    void registerDefaults(const platform::foundation::Dictionary&) override { record("register"); }

private:
    void record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    // Guards the call list and the text. The synchronize result is set at construction and needs
    // no lock.
    std::mutex mutex_;
    std::vector<std::string> calls_;
    std::optional<std::string> text_;
    bool syncResult_;
};

TEST(UserDefaultsReplicationSync, StopsAtTheFirstStoreThatSucceeds) {
    struct Case {
        bool first, second, expected;
        std::size_t secondCalls;
    };
    // If the first store succeeds, the second gets 0 calls. If it fails, the second is asked once
    // and its answer becomes the result, so false then true gives true, and two failures give
    // false.
    for (auto c : {Case{true, true, true, 0}, Case{false, true, true, 1}, Case{false, false, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        auto a = std::make_shared<RecordingStore>(c.first);
        auto b = std::make_shared<RecordingStore>(c.second);
        UserDefaultsReplication replication(a);
        replication.addDefaults(b);
        EXPECT_EQ(replication.synchronize(), c.expected);
        // Counts calls of any kind, so adding a store must not touch it either.
        EXPECT_EQ(b->calls().size(), c.secondCalls);
    }
}

TEST(UserDefaultsReplicationRace, AWriteDuringAReadIsNeverUndoneByTheWriteBack) {
    auto first = std::make_shared<RecordingStore>();
    auto second = std::make_shared<RecordingStore>();
    UserDefaultsReplication replication(first);
    replication.addDefaults(second);
    // Gives both stores the old code, so the read has something to write back.
    replication.setObject(Value("DE"), "cc");

    std::thread writer;
    std::atomic<bool> started{false};
    first->onRead = [&] {
        // Only the first read starts a writer. The direct read at the end of the test runs this
        // hook again, and a second thread would then be left unjoined, which ends the program.
        if (started.exchange(true)) return;
        // A fresh code arrives from another thread while the old one is being read.
        writer = std::thread([&] { replication.setObject(Value("FR"), "cc"); });
        // Give the writer the chance to run into the replication's lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // The read returns the old code although the writer has already started. Its write-back of
    // "DE" must be complete before "FR" goes in, because a later write-back would bring the old
    // code back.
    EXPECT_EQ(replication.stringForKey("cc"), "DE");
    // Joined before the calls are examined, so the writer's last entry is certain to be in both
    // lists.
    writer.join();

    for (auto* store : {first.get(), second.get()}) {
        auto calls = store->calls();
        ASSERT_FALSE(calls.empty());
        // The last call decides what a store ends up holding, so it must be the fresh code in
        // both. The quotes come from debugDescription(), which puts them around strings.
        EXPECT_EQ(calls.back(), "setObject cc=\"FR\"");
    }
    EXPECT_EQ(first->stringForKey("cc"), "FR");
}

}  // namespace
