// Which files hold the two scopes: a test folder for both, else the user's and the machine's.
#include <gtest/gtest.h>

#include "platform/registry/store_location.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks how each scope's database path follows from the environment. A LUMICRATE_REGISTRY_DIR
// with a value puts both files in that folder, while an empty one counts as unset and sends the
// two scopes to separate places.
TEST(StoreLocation, OneFolderHoldsBothScopesWhenNamed) {
    test::ScopedEnv dir("LUMICRATE_REGISTRY_DIR", "/srv/settings");
    EXPECT_EQ(StorePath(true), "/srv/settings/machine.db");
    EXPECT_EQ(StorePath(false), "/srv/settings/user.db");
}

TEST(StoreLocation, MachineScopeIsSharedByEveryAccountOtherwise) {
    test::ScopedEnv dir("LUMICRATE_REGISTRY_DIR", "");
    test::ScopedEnv config("XDG_CONFIG_HOME", "/home/ann/.config");
    EXPECT_EQ(StorePath(false), "/home/ann/.config/lumicrate/registry/user.db");
    EXPECT_EQ(StorePath(true), MachineRegistryFolder() + "/machine.db");
    {
        // Another account's configuration folder moves only the user's file, so the machine's path
        // must stay the same.
        test::ScopedEnv other("XDG_CONFIG_HOME", "/home/bob/.config");
        EXPECT_EQ(StorePath(true), MachineRegistryFolder() + "/machine.db");
    }
    EXPECT_TRUE(MachineRegistryFolder().starts_with("/"));
}

}  // namespace
