/*
 * Checks the conditions under which an app-group name yields a folder URL: the name is in the
 * entitled list, it is one plain folder name, and the folder can be created. If any of them fails,
 * the result is empty. The entitled list is process-wide and starts empty, so no container can be
 * had until a test sets it.
 */
#include <gtest/gtest.h>

#include "platform/foundation/AppGroupContainers.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "support/PlatformFixture.hpp"

using platform::foundation::AppGroupContainers;
using platform::foundation::FileManager;
using platform::foundation::Sandbox;

class AppGroupContainersTests : public ovtest::PlatformFixture {};

TEST_F(AppGroupContainersTests, OnlyEntitledGroupsHaveAContainer) {
    EXPECT_TRUE(AppGroupContainers::entitledGroups().empty());
    EXPECT_FALSE(AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier("group.a"));

    AppGroupContainers::setEntitledGroups({"group.a"});
    auto container = AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier("group.a");
    ASSERT_TRUE(container);
    EXPECT_TRUE(container->isFileURL());
    EXPECT_EQ(std::filesystem::path(container->filePath()), Sandbox::appGroupsRoot() / "group.a");
    // The test never creates this folder, so callers can write into it straight away.
    EXPECT_TRUE(FileManager::isDirectory(container->filePath()));
    EXPECT_FALSE(AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier("group.b"));
}

TEST_F(AppGroupContainersTests, NamesThatAreNotOneFolderAreRefusedEvenWhenListed) {
    // Listing the names as entitled leaves the name check as the only reason to refuse. Joined to
    // the groups root, ".." would lead out of it.
    AppGroupContainers::setEntitledGroups({"..", ".", "", "a/b"});
    for (const char* name : {"..", ".", "", "a/b"})
        EXPECT_FALSE(AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(name)) << name;
}

TEST_F(AppGroupContainersTests, AFolderThatCannotBeMadeGivesNoContainer) {
    AppGroupContainers::setEntitledGroups({"group.a"});
    // Only creating a directory fails. A URL to a folder that doesn't exist must not be returned.
    FileManager::setFaultInjector([](FileManager::Operation op, const FileManager::Path&) -> std::optional<platform::foundation::Error> {
        if (op == FileManager::Operation::CreateDirectory) return platform::foundation::Error::make("test", 1, "no space");
        return std::nullopt;
    });
    EXPECT_FALSE(AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier("group.a"));
}
