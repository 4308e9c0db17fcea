// Continuing as administrator: when the offer is made, and what the copy
// started as administrator is told.
#include "app/passes/elevated_relaunch.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "framework/install_scope.h"
#include "tests/test_util.h"

namespace {

// Sets the seam's variable for one scope of a test.
class ScopedNeedsAdministrator {
 public:
  explicit ScopedNeedsAdministrator(const char* value) {
    if (value != nullptr) {
      setenv(kNeedsAdministratorVariable, value, 1);
    } else {
      unsetenv(kNeedsAdministratorVariable);
    }
  }
  ~ScopedNeedsAdministrator() { unsetenv(kNeedsAdministratorVariable); }
};

TEST(ElevatedRelaunchTest, TheOfferIsMadeOnlyToACopyWithoutRights) {
  testutil::ScratchDir dir;
  const SFileSpec location(SString(dir.slash().c_str()));
  const struct {
    const char* seam;
    int rights;
    bool elevatedCopy;
    bool writable;
    bool expected;
  } cases[] = {
      // The seam forces the answer for any location...
      {"1", 0, false, true, true},
      {"1", 0, false, false, true},
      // ...also where the test runs with rights, but never for the copy
      // started as administrator.
      {"1", 1, false, true, true},
      {"1", 0, true, false, false},
      {"1", 1, true, false, false},
      // Other values are no seam.
      {"0", 0, false, true, false},
      {"11", 0, false, true, false},
      {"", 0, false, true, false},
      // Without it, a location that can be written never needs one, and a
      // copy with rights needs none.
      {nullptr, 0, false, true, false},
      {nullptr, 1, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.seam ? c.seam : "(unset)") << " rights " << c.rights
                                    << " elevated " << c.elevatedCopy << " writable "
                                    << c.writable);
    ScopedNeedsAdministrator seam(c.seam);
    ForceAdministratorRightsForTesting(c.rights);
    SRunOptions options;
    options.elevated = c.elevatedCopy;
    EXPECT_EQ(LocationNeedsAdministrator(options, location, c.writable), c.expected);
  }
  ForceAdministratorRightsForTesting(-1);
}

TEST(ElevatedRelaunchTest, TheNewCopyIsToldEveryChoice) {
  SRunState state;
  state.installLocation = SFileSpec(SString("/opt/chosen/"));
  state.descriptionFile = SFileSpec(SString("/dist/demo.desc"));
  const struct {
    const char* code;
    bool selected;
  } offered[] = {{"MAIN", true}, {"DOCS", false}, {"EXTRA", true}};
  for (const auto& o : offered) {
    SOfferedFileset fileset;
    fileset.fileset = std::make_unique<SFileSet>();
    fileset.fileset->code = o.code;
    fileset.selected = o.selected;
    state.filesets.push_back(std::move(fileset));
  }
  for (SRunMode mode : {SRunMode::kInteractive, SRunMode::kPassive, SRunMode::kQuiet}) {
    SRunOptions current;
    current.mode = mode;
    current.logFile = "/tmp/run.log";
    current.scopeGiven = true;
    current.scope = SInstallScope::kThisUser;
    const SRunOptions next = ElevatedRunOptions(current, state);
    EXPECT_TRUE(next.elevated);
    EXPECT_TRUE(next.scopeGiven);
    EXPECT_EQ(next.scope, SInstallScope::kAllUsers);
    EXPECT_EQ(next.mode, mode == SRunMode::kInteractive ? SRunMode::kPassive : mode);
    EXPECT_STREQ(next.logFile.c_str(), "/tmp/run.log");

    // Through the hand-off list's element and back.
    SRunOptions back;
    ASSERT_TRUE(ReadRunOptionsElement(RunOptionsElement(next).c_str(), &back));
    EXPECT_TRUE(back.elevated);
    EXPECT_EQ(back.scope, SInstallScope::kAllUsers);
    EXPECT_STREQ(back.location.c_str(), state.installLocation.GetPath().c_str());
    EXPECT_STREQ(back.document.c_str(), state.descriptionFile.GetPath().c_str());
    ASSERT_EQ(back.components.size(), 2u);
    EXPECT_STREQ(back.components[0].c_str(), "MAIN");
    EXPECT_STREQ(back.components[1].c_str(), "EXTRA");
  }
  ResetInstallScope();
}

// While the consent request is up, any process of the user may rewrite the
// hand-off list and the description the new copy reads: the list is named
// after its own SHA-256, and carries the description's as the first copy
// read it. The new copy refuses either when it hashes otherwise.
TEST(ElevatedRelaunchTest, TheNewCopyTakesOnlyTheFilesItWasHanded) {
  SFileSpec handOff;
  ASSERT_TRUE(handOff.GetSpecialFolder(SFileSpec::kHandOffFolder));
  testutil::ScratchDir dir;
  const std::string description = "<product code=\"APP\" name=\"App\">\r\n";
  const std::string descPath = dir.WriteFile("app.desc", description);

  SRunOptions handed;
  handed.elevated = true;
  handed.mode = SRunMode::kPassive;
  handed.document = descPath.c_str();
  handed.documentSha256 = TextSha256(description);
  const SString element = RunOptionsElement(handed);
  const std::string written(element.c_str(), element.GetLength());
  const std::string changedList =
      written.substr(0, written.find("document=")) + "document=\"/tmp/evil.desc\">\r\n";

  // The list as written, and as another process left it.
  const struct {
    const char* name;
    std::string text;
    bool taken;
  } lists[] = {
      {"as written", written, true},
      {"rewritten meanwhile", changedList, false},
  };
  const SString saved = SString(handOff.GetPath()) + TextSha256(written) + ".pkl";
  for (const auto& c : lists) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(saved.c_str(), std::ios::binary | std::ios::trunc);
      out << c.text;
    }
    ASSERT_EQ(chmod(saved.c_str(), 0600), 0);
    SRunOptions options;
    options.document = saved;
    EXPECT_EQ(ReadCarriedRunOptions(SFileSpec(saved), &options), c.taken);
    EXPECT_EQ(options.elevated, c.taken);
    EXPECT_EQ(HandOffTextMatchesName(SFileSpec(saved), c.text), c.taken);
    std::remove(saved.c_str());
  }
  // A list of any other name is not named for its contents.
  const std::string other = dir.WriteFile("00000001.pkl", changedList);
  EXPECT_TRUE(HandOffTextMatchesName(SFileSpec(SString(other.c_str())), changedList));

  // The description, in the copy started as administrator and in any
  // other run.
  const struct {
    const char* name;
    bool elevated;
    SString sha256;
    std::string text;
    bool taken;
  } documents[] = {
      {"as the user saw it", true, handed.documentSha256, description, true},
      {"changed since", true, handed.documentSha256, description + "<fileset code=\"X\">", false},
      {"no hash handed", true, SString(), description, false},
      {"an ordinary run", false, SString(), description + "<fileset code=\"X\">", true},
  };
  for (const auto& c : documents) {
    SCOPED_TRACE(c.name);
    SRunState state;
    state.options = handed;
    state.options.elevated = c.elevated;
    state.options.documentSha256 = c.sha256;
    EXPECT_EQ(AcceptDocumentText(state, SFileSpec(SString(descPath.c_str())), c.text), c.taken);
    // The document taken is the one the run offers to continue from.
    EXPECT_EQ(state.seenDocumentPath.IsEmpty(), !c.taken);
  }
}

}  // namespace
