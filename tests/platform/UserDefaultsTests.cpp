/*
 * Exercises the preference store from writing a value through saving its file to reading it back
 * after a simulated relaunch. The fixture tests share process-wide state, such as the sandbox root
 * and the file fault injector, so a test that installs an injector also clears it. Saves run in
 * the background as well as on synchronize(), which is why several tests settle or block writing
 * before they look at the file. The last test stands apart and forks, because it needs a real
 * process exit.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "support/PlatformFixture.hpp"

namespace {

using namespace platform::foundation;

class UserDefaultsTest : public ovtest::PlatformFixture {};

// A file that cannot be read gives an empty text, so a check that something is absent from it
// means little unless the save before it was asserted.
std::string fileText(const std::filesystem::path& path) {
    auto data = FileManager::readData(path);
    return data ? std::string(data->begin(), data->end()) : std::string();
}

TEST_F(UserDefaultsTest, ValuesSurviveARelaunchWithTheirKinds) {
    // The nested value mixes kinds inside an array, so the kind of each element has to survive
    // storage too, not only that of top-level values.
    const Dictionary nested{{"list", Array{Value("a"), Value(2), Value(true)}}, {"n", Value(2.5)}};
    {
        auto suite = UserDefaults::suiteNamed("analytics_defaults");
        suite->setBool(true, "flag");
        suite->setInteger(1, "one");
        // Below the 32-bit minimum of -2147483648, so a narrowing anywhere on the way to the file
        // and back would change it.
        suite->setInteger(-9000000000, "big");
        suite->setDouble(0.1, "real");
        suite->setObject(Value("DE"), "text");
        suite->setObject(Value(Date{1700000000.25}), "date");
        suite->setObject(Value(Data{0, 255, 16}), "data");
        suite->setURL(URL::fromString("https://example.com/a?b=c"), "url");
        suite->setObject(Value(nested), "nested");
        // No synchronize: a relaunch must not lose what was written.
    }
    relaunch();

    auto suite = UserDefaults::suiteNamed("analytics_defaults");
    auto flag = suite->objectForKey("flag");
    ASSERT_TRUE(flag && flag->isBool());
    EXPECT_TRUE(*flag->asBool());
    auto one = suite->objectForKey("one");
    ASSERT_TRUE(one);
    // The flag and the integer 1 both read as true and as 1, so only their kinds tell them apart
    // after the relaunch.
    EXPECT_FALSE(one->isBool());
    EXPECT_EQ(one->type(), Value::Type::Integer);
    EXPECT_EQ(suite->integerForKey("big"), -9000000000);
    // Exact equality is meant: the stored form has to carry enough digits to give back the same
    // double.
    EXPECT_EQ(suite->doubleForKey("real"), 0.1);
    EXPECT_EQ(suite->stringForKey("text"), "DE");
    EXPECT_EQ(suite->objectForKey("date"), Value(Date{1700000000.25}));
    EXPECT_EQ(suite->dataForKey("data"), (Data{0, 255, 16}));
    ASSERT_TRUE(suite->urlForKey("url"));
    EXPECT_EQ(suite->urlForKey("url")->absoluteString(), "https://example.com/a?b=c");
    EXPECT_EQ(suite->dictionaryForKey("nested"), nested);
    EXPECT_TRUE(*suite->dictionaryForKey("nested")->at("list").at(2)->asBool());
}

TEST_F(UserDefaultsTest, RegisteredDefaultsAreReadButNeverStored) {
    auto suite = UserDefaults::standard();
    suite->registerDefaults({{"timeout", Value(300)}, {"on", Value(true)}});
    EXPECT_EQ(suite->integerForKey("timeout"), 300);
    EXPECT_TRUE(suite->boolForKey("on"));

    suite->setInteger(60, "timeout");
    EXPECT_EQ(suite->integerForKey("timeout"), 60);
    suite->removeObjectForKey("timeout");
    EXPECT_EQ(suite->integerForKey("timeout"), 300) << "removing the stored value uncovers the registered one";
    // Gives the save something to store, so the file is searched for the registered key while
    // holding real content.
    suite->setInteger(5, "stored");
    ASSERT_TRUE(suite->synchronize());
    EXPECT_EQ(fileText(suite->filePath()).find("timeout"), std::string::npos);

    relaunch();
    auto again = UserDefaults::standard();
    // Registered defaults last only as long as the process state and must be registered again
    // after each launch.
    EXPECT_FALSE(again->objectForKey("timeout"));
    EXPECT_FALSE(again->objectForKey("on"));
    EXPECT_EQ(again->integerForKey("stored"), 5);
}

TEST_F(UserDefaultsTest, ReadConversions) {
    auto suite = UserDefaults::suiteNamed("conversions");
    suite->setInteger(42, "int");
    suite->setDouble(1.5, "real");
    suite->setDouble(-3.9, "negative");
    suite->setBool(true, "yes");
    suite->setObject(Value("12abc"), "numeric text");
    suite->setObject(Value("  YES"), "yes text");
    suite->setObject(Value("no"), "no text");
    suite->setObject(Value("007"), "zeros text");
    suite->setObject(Value(Data{1}), "data");

    struct Case {
        const char* key;
        std::optional<std::string> string;
        std::int64_t integer;
        bool boolean;
    };
    // Integers come from the leading part of a value: 1.5 gives 1, -3.9 is cut toward zero to -3,
    // "12abc" gives 12 and "  YES" gives 0. Booleans follow their own rule for text, so "  YES" is
    // true although its integer is 0. Reading a value as text leaves it as stored, hence "007" and
    // the leading spaces. Data converts to none of these and reads like an absent key.
    const Case cases[] = {
        {"int", "42", 42, true},
        {"real", "1.5", 1, true},
        {"negative", "-3.9", -3, true},
        {"yes", "1", 1, true},
        {"numeric text", "12abc", 12, true},
        {"yes text", "  YES", 0, true},
        {"no text", "no", 0, false},
        {"zeros text", "007", 7, true},
        {"data", std::nullopt, 0, false},
        {"absent", std::nullopt, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(suite->stringForKey(c.key), c.string);
        EXPECT_EQ(suite->integerForKey(c.key), c.integer);
        EXPECT_EQ(suite->boolForKey(c.key), c.boolean);
    }
    EXPECT_FALSE(suite->urlForKey("data"));
    EXPECT_EQ(suite->urlForKey("no text")->absoluteString(), "no") << "a text reads as a URL reference";
}

TEST_F(UserDefaultsTest, OneInstancePerNameAndGroupsLiveInTheirContainer) {
    auto a = UserDefaults::suiteNamed("group.com.orvanta.shared");
    // Compares the pointers: asking twice for a name must give the same object, so that two
    // holders never work on separate copies of one file.
    EXPECT_EQ(a, UserDefaults::suiteNamed("group.com.orvanta.shared"));
    EXPECT_FALSE(UserDefaults::suiteNamed(""));
    a->setObject(Value("x"), "k");
    ASSERT_TRUE(a->synchronize());
    EXPECT_TRUE(FileManager::fileExists(Sandbox::appGroupsRoot() / "group.com.orvanta.shared" / "Library" / "Preferences" /
                                        "group.com.orvanta.shared.prefs.json"));

    // While a group is marked unavailable, asking for it gives null even though an instance
    // already exists. Its stored values are kept and are readable once it is available again.
    UserDefaults::setSuiteAvailable("group.com.orvanta.shared", false);
    EXPECT_FALSE(UserDefaults::suiteNamed("group.com.orvanta.shared"));
    UserDefaults::setSuiteAvailable("group.com.orvanta.shared", true);
    EXPECT_EQ(UserDefaults::suiteNamed("group.com.orvanta.shared")->stringForKey("k"), "x");
}

TEST_F(UserDefaultsTest, HostileSuiteNameStaysInsideItsFolder) {
    auto suite = UserDefaults::suiteNamed("group./../../../escaped");
    ASSERT_TRUE(suite);
    suite->setBool(true, "k");
    ASSERT_TRUE(suite->synchronize());
    // Both paths are resolved the same way, so a symbolic link above the temporary folder or a
    // leftover ".." cannot distort the comparison.
    auto root = std::filesystem::weakly_canonical(Sandbox::appGroupsRoot());
    auto file = std::filesystem::weakly_canonical(suite->filePath());
    // Walks the two paths component by component; reaching the end of the root means all of it is
    // a prefix of the file's path. A sibling folder whose name merely begins alike would not pass,
    // as a plain text prefix would.
    EXPECT_TRUE(std::mismatch(root.begin(), root.end(), file.begin()).first == root.end()) << file;
    EXPECT_TRUE(FileManager::fileExists(file));
}

TEST_F(UserDefaultsTest, ValuesThatAreNoPropertyListAreRefusedAndLogged) {
    auto recording = std::make_shared<platform::oslog::RecordingLogBackend>();
    platform::oslog::OSLog::installBackend(recording);
    auto suite = UserDefaults::suiteNamed("refusals");
    suite->setObject(Value("kept"), "k");
    // Three refusals follow: a null, a null hidden inside an array, and an arbitrary object. Each
    // has to leave "kept" in place and add exactly one log entry, which makes the count of three
    // below.
    suite->setObject(Value(nullptr), "k");
    suite->setObject(Value(Array{Value("ok"), Value(nullptr)}), "k");
    suite->setObject(Value::object(std::make_shared<int>(3)), "k");
    EXPECT_EQ(suite->stringForKey("k"), "kept");
    EXPECT_EQ(recording->entries().size(), 3u);
    // An empty optional removes the key, unlike a Value holding null, which is refused.
    suite->setObject(std::nullopt, "k");
    EXPECT_FALSE(suite->objectForKey("k"));
}

TEST_F(UserDefaultsTest, DamagedFileStartsEmptyAndIsReplacedAtTheNextSave) {
    struct Case {
        const char* name;
        const char* text;
        // Damage to the file as a whole loses everything, while a damaged entry is dropped alone
        // and its neighbour "good" survives. In the nested case one bad element discards the whole
        // "bad" array.
        bool keepsGood;
    };
    const Case cases[] = {
        {"not json", "{not json", false},
        {"not a dictionary", "[1,2]", false},
        {"untagged entry", R"({"bad":5,"good":{"string":"g"}})", true},
        {"wrong payload", R"({"bad":{"int":"12x"},"good":{"string":"g"}})", true},
        {"unknown tag", R"({"bad":{"blob":"00"},"good":{"string":"g"}})", true},
        {"bad hex", R"({"bad":{"data":"0g"},"good":{"string":"g"}})", true},
        {"nested damage", R"({"bad":{"array":[{"int":"1"},{"x":1}]},"good":{"string":"g"}})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row index makes each suite name distinct, since one instance is kept per name and a
        // reused one would not read the new file.
        auto path = Sandbox::preferences() / (std::string("damaged-") + std::to_string(&c - cases) + ".prefs.json");
        ASSERT_TRUE(FileManager::createDirectory(path.parent_path()));
        ASSERT_TRUE(FileManager::writeAtomically(path, std::string_view(c.text)));
        // 11 is the length of ".prefs.json", so "damaged-0.prefs.json" gives the suite name
        // "damaged-0". The file has to be in place before this first request for the suite.
        auto suite = UserDefaults::suiteNamed(path.filename().string().substr(0, path.filename().string().size() - 11));
        EXPECT_EQ(suite->filePath(), path);
        EXPECT_FALSE(suite->objectForKey("bad"));
        EXPECT_EQ(suite->stringForKey("good").has_value(), c.keepsGood);
        suite->setInteger(1, "fresh");
        ASSERT_TRUE(suite->synchronize());
        EXPECT_NE(fileText(path).find("fresh"), std::string::npos);
    }
}

TEST_F(UserDefaultsTest, FailedSaveIsReportedAndRetriedLater) {
    auto suite = UserDefaults::suiteNamed("faulty");
    // The disk is full before the change is made, so the background save of the change fails too
    // and cannot have stored it before synchronize() is asked.
    FileManager::setFaultInjector([](FileManager::Operation op, const FileManager::Path&) -> std::optional<Error> {
        // Only writes fail; other file operations go through, so the failure comes from the save
        // itself.
        if (op == FileManager::Operation::Write) return Error::make(kPOSIXErrorDomain, 28, "No space left on device");
        return std::nullopt;
    });
    suite->setInteger(7, "k");
    EXPECT_FALSE(suite->synchronize());
    FileManager::setFaultInjector(nullptr);
    // No value is set in between, so this passes only if the failed save left the change pending;
    // the file is then searched to show it really arrived.
    EXPECT_TRUE(suite->synchronize());
    EXPECT_NE(fileText(suite->filePath()).find("\"k\""), std::string::npos);
}

TEST_F(UserDefaultsTest, RewritingTheStoredValueWritesNoFile) {
    auto suite = UserDefaults::suiteNamed("hot");
    suite->setObject(Value("DE"), "kAnalyticsCountryCode");
    suite->setInteger(1, "n");
    // Settles the first save before counting starts, so that a late background write is not
    // counted below.
    ASSERT_TRUE(suite->synchronize());
    // Shared ownership and an atomic counter, because the injector keeps its own copy and may be
    // called from the background save.
    auto writes = std::make_shared<std::atomic<int>>(0);
    FileManager::setFaultInjector([writes](FileManager::Operation op, const FileManager::Path&) -> std::optional<Error> {
        if (op == FileManager::Operation::Write) ++*writes;
        return std::nullopt;
    });
    for (int i = 0; i < 100; ++i) {
        suite->setObject(Value("DE"), "kAnalyticsCountryCode");
        suite->setInteger(1, "n");
    }
    EXPECT_TRUE(suite->synchronize());
    EXPECT_EQ(writes->load(), 0);
    // The integer 1 and true convert to the same number, so comparing converted values would miss
    // this change and write nothing.
    suite->setBool(true, "n");
    EXPECT_TRUE(suite->objectForKey("n")->isBool()) << "another kind is a change";
    EXPECT_TRUE(suite->synchronize());
    // One change means one write, whether the background save or synchronize() gets to it first.
    EXPECT_EQ(writes->load(), 1);
    FileManager::setFaultInjector(nullptr);
}

TEST_F(UserDefaultsTest, ConcurrentWritersAndReaders) {
    auto suite = UserDefaults::suiteNamed("busy");
    auto key = [](int t) { return std::string("k").append(std::to_string(t)); };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([suite, t, key] {
            for (int i = 0; i < 200; ++i) {
                suite->setInteger(i, key(t));
                (void)suite->integerForKey(key((t + 1) % 4));
                // Runs at 0, 50, 100 and 150, so the last values, up to 199, are not covered by a
                // synchronize() here and must reach the file another way.
                if (i % 50 == 0) suite->synchronize();
            }
        });
    }
    for (auto& t : threads) t.join();
    relaunch();
    auto again = UserDefaults::suiteNamed("busy");
    for (int t = 0; t < 4; ++t) EXPECT_EQ(again->integerForKey(key(t)), 199);
}

// At exit the pending changes are saved; a save that fails there is still logged, with the
// logging it needs alive although it was first used after the suites were.
TEST(UserDefaultsExitTest, AFailedSaveAtExitIsLoggedSafely) {
    auto root = ovtest::makeTemporaryFolder("ov-prefs-exit-");
    // The exit happens in a child, so its exit handlers run for real while the test process
    // carries on. The root and injector set there do not touch the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        Sandbox::setRoot(root);
        auto suite = UserDefaults::suiteNamed("at-exit");
        suite->setObject(Value(), "refused");  // a first log line, after the suites exist
        FileManager::setFaultInjector([](FileManager::Operation op, const FileManager::Path&) -> std::optional<Error> {
            if (op == FileManager::Operation::Write) return Error::make(kPOSIXErrorDomain, 28, "No space left on device");
            return std::nullopt;
        });
        suite->setInteger(1, "pending");
        // Unlike _exit, this runs exit handlers and destroys static objects, which is when the
        // pending change meets the failing write.
        std::exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::error_code ec;
    // Cleans up before the assertions, because a failed ASSERT returns from the test at once.
    std::filesystem::remove_all(root, ec);
    // A child killed by a signal, as after a crash during teardown, did not exit normally and
    // fails here; the exit code is only meaningful after this check.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
