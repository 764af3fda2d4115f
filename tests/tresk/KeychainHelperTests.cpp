/*
 * Checks that a string saved under an identifier is added to the keychain the first time, updated
 * the next time and read back, and that failures show up as log lines. The fixture installs a
 * programmable keychain and a recording logger, so tests can force status codes, count operations
 * and compare the logged text. Direct SecItem calls reach the same backend as the helper, which
 * lets tests inspect or plant items behind its back.
 */
#include <gtest/gtest.h>

#include "platform/security/Keychain.hpp"
#include "platform/security/ProgrammableKeychain.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"

namespace {

using namespace platform::security;
using tresk::KeychainHelper;
using tresk::MessageLoggingLevel;

class KeychainHelperTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        logger = ovtest::RecordingMessageLogger::install();
        // A new keychain for each test keeps stored items and operation counts from carrying over;
        // the counts checked below rely on that.
        keychain = std::make_shared<ProgrammableKeychain>();
        Keychain::installBackend(keychain);
    }
    std::shared_ptr<ovtest::RecordingMessageLogger> logger;
    std::shared_ptr<ProgrammableKeychain> keychain;
};

TEST_F(KeychainHelperTest, SaveAddsThenUpdatesAndReadsBack) {
    KeychainHelper::saveToKeychainId("kVQOrvantaDeviceIdKey", "rand_first");
    // A successful add is logged as well, with status 0 and at warning level. The log is cleared
    // afterwards so that the next check sees the update alone.
    EXPECT_EQ(logger->lines(), (std::vector<ovtest::LoggedLine>{{"status = 0", MessageLoggingLevel::warning}}));
    logger->clear();
    KeychainHelper::saveToKeychainId("kVQOrvantaDeviceIdKey", "rand_second");
    EXPECT_TRUE(logger->lines().empty()) << "a successful update is not logged";
    EXPECT_EQ(KeychainHelper::getDataId("kVQOrvantaDeviceIdKey"), "rand_second");
    EXPECT_EQ(keychain->calls(ProgrammableKeychain::Operation::Add), 1);
    EXPECT_EQ(keychain->calls(ProgrammableKeychain::Operation::Update), 1);

    // The item is the one the platform expects: generic password, service "Service".
    platform::foundation::Dictionary query{{kSecClass, kSecClassGenericPassword},
                                           {kSecAttrService, "Service"},
                                           {kSecAttrAccount, "kVQOrvantaDeviceIdKey"},
                                           {kSecReturnAttributes, true}};
    platform::foundation::Value attributes;
    ASSERT_EQ(SecItemCopyMatching(query, &attributes), errSecSuccess);
    // Readable after the first unlock, so also while the device is locked again later, and bound
    // to this device.
    EXPECT_EQ(*attributes.find(kSecAttrAccessible), platform::foundation::Value(kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly));
}

TEST_F(KeychainHelperTest, FailuresEndInALogLineWithTheStatusAndNeverTheValue) {
    EXPECT_FALSE(KeychainHelper::getDataId("never"));
    EXPECT_EQ(logger->lines(), (std::vector<ovtest::LoggedLine>{{"get from keychain item not found never", MessageLoggingLevel::warning}}));

    KeychainHelper::saveToKeychainId("id", "secret-value");
    // The item exists by now, so the next save takes the update path and meets this forced status.
    // In the expected line the first dash belongs to the message and the second is the minus sign
    // of -36.
    keychain->setStatus(ProgrammableKeychain::Operation::Update, errSecIO);
    logger->clear();
    KeychainHelper::saveToKeychainId("id", "secret-value-2");
    EXPECT_EQ(logger->lines(), (std::vector<ovtest::LoggedLine>{{"save to keychain update error status - -36", MessageLoggingLevel::error}}));

    // Before the first unlock the keychain refuses every read.
    keychain->setStatus(ProgrammableKeychain::Operation::CopyMatching, errSecInteractionNotAllowed);
    logger->clear();
    EXPECT_FALSE(KeychainHelper::getDataId("id"));
    // Nothing is stored under "other", yet no add follows: the refused lookup ends the save. An
    // add is attempted when the lookup finds no item, not when it fails for another reason.
    KeychainHelper::saveToKeychainId("other", "secret-value-3");
    EXPECT_EQ(logger->lines(), (std::vector<ovtest::LoggedLine>{{"get from keychain error -25308", MessageLoggingLevel::warning},
                                                                 {"save to keychain error status - -25308", MessageLoggingLevel::warning}}));
    EXPECT_EQ(keychain->calls(ProgrammableKeychain::Operation::Add), 1) << "nothing written while refused";
    for (const auto& line : logger->lines()) EXPECT_EQ(line.message.find("secret"), std::string::npos);
}

TEST_F(KeychainHelperTest, StoredBytesThatAreNoUTF8ReadAsNone) {
    // Four ways to break UTF-8: a byte that never occurs in it, a lead byte without its
    // continuation, an overlong form of zero, and an encoded surrogate.
    for (const platform::foundation::Data& bytes : {platform::foundation::Data{0xff, 0x41}, platform::foundation::Data{0xc3},
                                                     platform::foundation::Data{0xc0, 0x80}, platform::foundation::Data{0xed, 0xa0, 0x80}}) {
        // Clears the item of the previous round, since a second add with the same class, service
        // and account would be a duplicate. The status is ignored because the first round has
        // nothing to delete.
        SecItemDelete({{kSecClass, kSecClassGenericPassword}, {kSecAttrService, "Service"}, {kSecAttrAccount, "bin"}});
        ASSERT_EQ(SecItemAdd({{kSecClass, kSecClassGenericPassword},
                              {kSecAttrService, "Service"},
                              {kSecAttrAccount, "bin"},
                              {kSecValueData, bytes}}),
                  errSecSuccess);
        EXPECT_FALSE(KeychainHelper::getDataId("bin"));
    }
    KeychainHelper::saveToKeychainId("utf8", "grüß");
    EXPECT_EQ(KeychainHelper::getDataId("utf8"), "grüß");
}

}  // namespace
