/*
 * Sends add, copy, update and delete calls through query dictionaries and checks the status codes,
 * the data read back and the items.json file that holds the items. The queries grow from one base
 * identity by swapping or adding single entries, so each call shows what sets it apart. The tests
 * count on a store that starts empty: several begin by adding account "a" and would get a
 * duplicate status otherwise. The last test replaces the backend with a programmable one and steps
 * its delay with the fixture's clock.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <future>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/security/FileKeychain.hpp"
#include "platform/security/ProgrammableKeychain.hpp"
#include "support/PlatformFixture.hpp"

namespace {

using namespace platform::security;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;

class KeychainTest : public ovtest::PlatformFixture {
protected:
    // Class, service and account together name one item: a query that differs in service or
    // account must not find it. The dictionary holds no data, so it serves as it is for lookups,
    // updates and deletes, while the adds that are to succeed put kSecValueData in through with().
    static Dictionary item(const char* account) {
        return {{kSecClass, Value(kSecClassGenericPassword)}, {kSecAttrService, Value("Service")}, {kSecAttrAccount, Value(account)}};
    }
    // Works on its own copy, so one base query can be extended in several ways. insert_or_assign
    // matters for keys that item() has set already: with(item("a"), kSecAttrService, "Other") has
    // to replace "Service", where a plain insert would keep the old value.
    static Dictionary with(Dictionary d, const char* key, Value v) {
        d.insert_or_assign(key, std::move(v));
        return d;
    }
};

TEST_F(KeychainTest, GenericPasswordLifecycleAndStatuses) {
    const Data secret{'i', 'd', '1'};
    // With a null result pointer the call is a pure existence check, and only the status counts.
    EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecItemNotFound);
    EXPECT_EQ(SecItemUpdate(item("a"), {{kSecValueData, Value(secret)}}), errSecItemNotFound);
    EXPECT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(secret))), errSecSuccess);
    EXPECT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(secret))), errSecDuplicateItem);
    EXPECT_EQ(SecItemCopyMatching(item("b"), nullptr), errSecItemNotFound) << "another account";
    EXPECT_EQ(SecItemCopyMatching(with(item("a"), kSecAttrService, Value("Other")), nullptr), errSecItemNotFound);

    Value result;
    // Asking for the data alone yields the bytes themselves as the result. Asking for attributes
    // as well, as `both` does below, yields a dictionary in which the bytes sit under
    // kSecValueData.
    EXPECT_EQ(SecItemCopyMatching(with(item("a"), kSecReturnData, Value(true)), &result), errSecSuccess);
    EXPECT_EQ(result, Value(secret));
    auto both = with(with(item("a"), kSecReturnData, Value(true)), kSecReturnAttributes, Value(true));
    ASSERT_EQ(SecItemCopyMatching(both, &result), errSecSuccess);
    EXPECT_EQ(*result.find(kSecValueData), Value(secret));
    EXPECT_EQ(*result.find(kSecAttrAccount), Value("a"));

    EXPECT_EQ(SecItemUpdate(item("a"), {{kSecValueData, Value(Data{'x'})}}), errSecSuccess);
    ASSERT_EQ(SecItemCopyMatching(both, &result), errSecSuccess);
    EXPECT_EQ(*result.find(kSecValueData), Value(Data{'x'}));
    EXPECT_EQ(SecItemDelete(item("a")), errSecSuccess);
    EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecItemNotFound);
}

// The store is empty here, so errSecParam from the lookup shows that a query is checked before the
// search; a search would have answered errSecItemNotFound.
TEST_F(KeychainTest, MalformedQueriesAreRefused) {
    Dictionary noClass{{kSecAttrAccount, Value("a")}};
    EXPECT_EQ(SecItemCopyMatching(noClass, nullptr), errSecParam);
    EXPECT_EQ(SecItemAdd(with(item("a"), kSecClass, Value("inet"))), errSecParam);
    EXPECT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value("text, not bytes"))), errSecParam);
    EXPECT_EQ(SecItemAdd(with(item("a"), kSecAttrAccount, Value(5))), errSecParam);
}

TEST_F(KeychainTest, ItemsOutliveTheAppContainerAndOnlyTheOwnerReadsThem) {
    ASSERT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(Data{'v'}))), errSecSuccess);
    auto file = platform::foundation::Sandbox::device() / "Keychain" / "items.json";
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // st_mode also carries the file type, so the mask keeps just the permission bits: 0100600 &
    // 0777 gives 0600, read and write for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    // The folder needs the execute bit too, since without it even the owner could not open a file
    // inside.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A reinstall: the app container goes, the device folder stays.
    relaunch();
    std::filesystem::remove_all(platform::foundation::Sandbox::appContainer());
    EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecSuccess);
}

TEST_F(KeychainTest, DamagedStoreIsReportedAndLeftAlone) {
    auto file = platform::foundation::Sandbox::device() / "Keychain" / "items.json";
    // No add has run in this test, so the folder is made by hand before a file can be written into
    // it.
    ASSERT_TRUE(platform::foundation::FileManager::createDirectory(file.parent_path()));
    // The damage sits one level deeper each time: JSON that breaks off, a well-formed list whose
    // account is a number, and an entry with a proper account whose data text is "zz".
    for (const char* text : {"{", R"([{"acct":5}])", R"([{"acct":"a","v_Data":"zz"}])"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(platform::foundation::FileManager::writeAtomically(file, std::string_view(text)));
        EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecDecode);
        // The add has to fail as well: writing a new list over a file that could not be read would
        // lose whatever it still held.
        EXPECT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(Data{'v'}))), errSecDecode);
        auto kept = platform::foundation::FileManager::readData(file);
        EXPECT_EQ(std::string(kept->begin(), kept->end()), text);
    }
}

// The store keeps what an add keeps (the identifying texts, the accessibility and the data); an
// update that also carries other attributes must not write what the next read calls damage.
TEST_F(KeychainTest, AnUpdateWithAttributesTheStoreDoesNotKeepLeavesItReadable) {
    ASSERT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(Data{'v'}))), errSecSuccess);
    Dictionary changes{{kSecValueData, Value(Data{'w'})}, {kSecReturnData, Value(true)}, {"sync", Value(true)}, {"labl", Value(5)}};
    EXPECT_EQ(SecItemUpdate(item("a"), changes), errSecSuccess);
    Value result;
    ASSERT_EQ(SecItemCopyMatching(with(item("a"), kSecReturnData, Value(true)), &result), errSecSuccess);
    EXPECT_EQ(result, Value(Data{'w'}));
    // An add on a store that cannot be read returns errSecDecode, so success for a second account
    // shows that the update left a readable file behind.
    EXPECT_EQ(SecItemAdd(with(item("b"), kSecValueData, Value(Data{'x'}))), errSecSuccess);
}

// An update that gives an item the identity of another one is refused as a duplicate, and neither
// item changes; a rename to a free identity still goes through.
TEST_F(KeychainTest, AnUpdateOntoAnotherItemsIdentityIsADuplicateAndChangesNothing) {
    struct Case {
        const char* name;
        Dictionary other;  // the item already in the store besides item("a")
        // Each change carries new data along with the new identity, so an update applied halfway
        // would show up as 'n' under the old identity.
        Dictionary changes;
        OSStatus status;
    };
    const Case cases[] = {
        {"account collides", item("b"), {{kSecAttrAccount, Value("b")}, {kSecValueData, Value(Data{'n'})}}, errSecDuplicateItem},
        {"service collides", with(item("a"), kSecAttrService, Value("Other")),
         {{kSecAttrService, Value("Other")}, {kSecValueData, Value(Data{'n'})}}, errSecDuplicateItem},
        {"free identity", item("b"), {{kSecAttrAccount, Value("c")}, {kSecValueData, Value(Data{'n'})}}, errSecSuccess},
    };
    // The cases share one store, so every pass deletes both of its items at the end. A leftover
    // "a" would turn the next pass's first add into errSecDuplicateItem.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(Data{'a'}))), errSecSuccess);
        ASSERT_EQ(SecItemAdd(with(c.other, kSecValueData, Value(Data{'o'}))), errSecSuccess);
        EXPECT_EQ(SecItemUpdate(item("a"), c.changes), c.status);

        Value result;
        if (c.status == errSecSuccess) {
            EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecItemNotFound);
            ASSERT_EQ(SecItemCopyMatching(with(item("c"), kSecReturnData, Value(true)), &result), errSecSuccess);
            EXPECT_EQ(result, Value(Data{'n'}));
            EXPECT_EQ(SecItemDelete(item("c")), errSecSuccess);
        } else {
            ASSERT_EQ(SecItemCopyMatching(with(item("a"), kSecReturnData, Value(true)), &result), errSecSuccess);
            EXPECT_EQ(result, Value(Data{'a'})) << "the updated item is left as it was";
            EXPECT_EQ(SecItemDelete(item("a")), errSecSuccess);
        }
        ASSERT_EQ(SecItemCopyMatching(with(c.other, kSecReturnData, Value(true)), &result), errSecSuccess);
        EXPECT_EQ(result, Value(Data{'o'})) << "the other item is left as it was";
        EXPECT_EQ(SecItemDelete(c.other), errSecSuccess);
        EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecItemNotFound) << "only one item answered that identity";
    }
}

TEST_F(KeychainTest, ProgrammableStatusesAndDelayOnTheClock) {
    auto keychain = std::make_shared<ProgrammableKeychain>();
    Keychain::installBackend(keychain);
    ASSERT_EQ(SecItemAdd(with(item("a"), kSecValueData, Value(Data{'v'}))), errSecSuccess);

    // A set status takes the place of the real answer: the item exists, yet the lookup fails.
    // Setting std::nullopt afterwards brings the normal answer back.
    keychain->setStatus(ProgrammableKeychain::Operation::CopyMatching, errSecInteractionNotAllowed);
    EXPECT_EQ(SecItemCopyMatching(item("a"), nullptr), errSecInteractionNotAllowed);
    keychain->setStatus(ProgrammableKeychain::Operation::CopyMatching, std::nullopt);

    keychain->setDelay(ProgrammableKeychain::Operation::CopyMatching, 2.0);
    // The delayed lookup blocks its caller until the clock has moved 2.0 seconds, so it runs on
    // another thread while this one moves the clock.
    auto answer = std::async(std::launch::async, [] { return SecItemCopyMatching(item("a"), nullptr); });
    // The clock may move only once the lookup has its timer pending; time advanced before that
    // would not count towards the delay.
    ASSERT_TRUE(waitUntil([&] { return clock().pendingTimers() == 1; }));
    // 1.9 is short of the 2.0 delay, so the answer is still out; the 0.1 that follows completes
    // it.
    clock().advance(1.9);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock().advance(0.1);
    EXPECT_EQ(answer.get(), errSecSuccess);
    // The lookup that was given a forced status counts too: that one and the delayed one make 2.
    EXPECT_EQ(keychain->calls(ProgrammableKeychain::Operation::CopyMatching), 2);
}

}  // namespace
