// The install scope: names, registry roots, the folders each scope uses and
// how the default follows the process's rights.
#include "framework/install_scope.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/system_registry.h"

namespace {

// Sets the run's scope for one test and forgets it afterwards.
class ScopedInstallScope {
 public:
  explicit ScopedInstallScope(SInstallScope scope) { SetInstallScope(scope); }
  ~ScopedInstallScope() { ResetInstallScope(); }
};

TEST(InstallScopeTest, NamesReadBackAndOthersAreRefused) {
  const struct {
    const char* text;
    bool ok;
    SInstallScope scope;
  } cases[] = {
      {"all-users", true, SInstallScope::kAllUsers},
      {"per-user", true, SInstallScope::kThisUser},
      {"PER-USER", true, SInstallScope::kThisUser},
      {"per_user", false, SInstallScope::kAllUsers},
      {"", false, SInstallScope::kAllUsers},
      {"all-users ", false, SInstallScope::kAllUsers},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SInstallScope scope = SInstallScope::kAllUsers;
    EXPECT_EQ(InstallScopeFromName(c.text, &scope), c.ok);
    if (c.ok) {
      EXPECT_EQ(scope, c.scope);
      EXPECT_EQ(SString(InstallScopeName(scope)).CompareNoCase(c.text), 0);
    }
  }
}

TEST(InstallScopeTest, EachScopeKeepsItsEntryUnderItsOwnRoot) {
  EXPECT_EQ(UninstallEntryRoot(SInstallScope::kAllUsers), SRegistryRoot::kLocalMachine);
  EXPECT_EQ(UninstallEntryRoot(SInstallScope::kThisUser), SRegistryRoot::kCurrentUser);
}

TEST(InstallScopeTest, ASetScopeHoldsUntilReset) {
  ResetInstallScope();
  EXPECT_FALSE(InstallScopeWasSet());
  const SInstallScope fallback = DefaultInstallScope();
  for (SInstallScope scope : {SInstallScope::kThisUser, SInstallScope::kAllUsers}) {
    ScopedInstallScope set(scope);
    EXPECT_TRUE(InstallScopeWasSet());
    EXPECT_EQ(CurrentInstallScope(), scope);
  }
  EXPECT_FALSE(InstallScopeWasSet());
  EXPECT_EQ(CurrentInstallScope(), fallback);
}

TEST(InstallScopeTest, TheDefaultFollowsTheRightsWhereScopesHaveTheirOwnFolders) {
  for (int rights : {0, 1}) {
    SCOPED_TRACE(rights);
    ForceAdministratorRightsForTesting(rights);
    EXPECT_EQ(ProcessHasAdministratorRights(), rights == 1);
    SInstallScope expected = rights == 1 ? SInstallScope::kAllUsers : SInstallScope::kThisUser;
    // Linux's folders are the user's own whichever the scope; its records
    // stay under the machine's root unless asked otherwise.
    if (ScopesShareFolders()) expected = SInstallScope::kAllUsers;
    EXPECT_EQ(DefaultInstallScope(), expected);
  }
  ForceAdministratorRightsForTesting(-1);
}


}  // namespace
