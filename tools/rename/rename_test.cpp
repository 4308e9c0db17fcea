// The rename helper's argument: every part is checked before anything is
// renamed or started.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "tests/test_util.h"
#include "app/passes/installer_leftovers.h"
#include "string_ids.h"
#include "tools/rename/remove_request.h"
#include "tools/rename/rename_helper.h"
#include "tools/rename/rename_request.h"
#include "tools/rename/rename_test_support_for_test.h"

namespace {

using rename_test::MakeHandOffList;

// Extensions compare exactly, case included, and the digits must number exactly eight:
// "00000000.EXE" and "0000000.exe" both fail for Updater.exe.
TEST(RenameRequest, CounterNamesKeepTheOldExtension) {
  struct Case {
    const char* oldName;
    const char* newName;
    bool ok;
  } cases[] = {
      {"Updater.exe", "00000000.exe", true},  {"Updater", "00000012", true},
      {"Updater.exe", "00000000", false},     {"Updater", "00000000.exe", false},
      {"Updater.exe", "0000000.exe", false},  {"Updater.exe", "000000000.exe", false},
      {"Updater.exe", "0000000a.exe", false}, {"Updater.exe", "00000000.EXE.exe", false},
      {"Updater.exe", "00000000.EXE", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rename_tool::IsCounterNameFor(c.oldName, c.newName), c.ok)
        << c.oldName << " " << c.newName;
  }
}

// The real list lives in the private hand-off folder, while the foreign one has the same text in a
// scratch folder. Acceptance therefore rests on where and how the list was made, not on what it
// holds.
TEST(RenameRequest, OnlyPlainNamesAndOwnHandOffListsAreAccepted) {
  const std::string list = MakeHandOffList("rename-request.pkl");
  testutil::ScratchDir dir;
  // The same text in a folder others could write to is not a hand-off list.
  const std::string foreign = dir.WriteFile("00000000.pkl", "<product code=\"x\">");
  struct Case {
    std::string argument;
    bool ok;
  } cases[] = {
      {"Updater.exe|00000000.exe|" + list, true},
      {"Updater|00000007|" + list, true},
      {"Updater.exe", false},
      {"Updater.exe|00000000.exe", false},
      {"|00000000|" + list, false},
      {"..|00000000|" + list, false},
      {"../Updater|00000000|" + list, false},
      {"sub/Updater|00000000|" + list, false},
      {"sub\\Updater|00000000|" + list, false},
      {"Updater|../00000000|" + list, false},
      {"00000000|00000000|" + list, false},
      {"Updater.exe|00000000.exe|", false},
      {"Updater.exe|00000000.exe|" + foreign, false},
      {"Updater.exe|00000000.exe|" + list + ".missing", false},
  };
  // The case "00000000|00000000" is a counter name for itself and fails only on the equality check
  // in ParseRenameRequest.
  for (const Case& c : cases) {
    rename_tool::SRenameRequest request;
    SString error;
    EXPECT_EQ(rename_tool::ParseRenameRequest(c.argument.c_str(), &request, &error), c.ok)
        << c.argument << ": " << error.c_str();
    if (c.ok) {
      EXPECT_EQ(request.handOffList.GetPath(), list.c_str());
    } else {
      EXPECT_FALSE(error.IsEmpty()) << c.argument;
    }
  }
  // The list sits in this user's actual hand-off folder, not in a scratch folder, so it is removed
  // by hand.
  std::filesystem::remove(list);
}

// A refused argument touches nothing in the folder.
TEST(RenameRequest, ARefusedArgumentRenamesNothing) {
  testutil::ScratchDir dir;
  const std::string program = dir.WriteFile("Updater", "installer");
  SString error;
  // The list path does not pass the hand-off check, so the parse fails and the status is 2 before
  // the folder is looked at or anything renamed.
  EXPECT_EQ(rename_tool::RunRenameHelper("Updater|00000000|/nowhere.pkl",
                                         SFileSpec(dir.slash().c_str()), {}, &error),
            2);
  EXPECT_FALSE(error.IsEmpty());
  EXPECT_EQ(testutil::ReadFile(program), "installer");
  EXPECT_FALSE(testutil::FileExists(dir.Join("00000000")));
}

// The removal request names only the installer's own files, by leaf name:
// the folder is never part of it.
TEST(RemoveRequest, OnlyTheInstallersOwnProgramNamesAreAccepted) {
  // The accepted names come from the same string ids the parser compares against.
  const std::string updater = SString(kStrUpdaterProgram).c_str();
  const std::string helper = SString(kStrRenameProgram).c_str();
  struct Case {
    std::string argument;
    bool ok;
  } cases[] = {
      {"/remove|42|per-user|" + updater + "|" + helper, true},
      {"/remove|42|all-users|" + updater, true},
      {"/remove|42|per-user", false},
      {"/remove|42|per-user|", false},
      {"/remove|0|per-user|" + updater, false},
      {"/remove||per-user|" + updater, false},
      {"/remove|-4|per-user|" + updater, false},
      {"/remove|4x|per-user|" + updater, false},
      {"/remove|1234567890|per-user|" + updater, false},
      {"/remove|42|everyone|" + updater, false},
      {"/remove|42|per-user|inet_registry", false},
      {"/remove|42|per-user|../" + updater, false},
      {"/remove|42|per-user|sub\\" + updater, false},
      {"/remove|42|per-user|/tmp/" + updater, false},
      {"/remove|42|per-user|" + updater + "|..", false},
      {"/delete|42|per-user|" + updater, false},
  };
  // The cases cover too few parts and an empty name. They also cover zero, empty, signed,
  // non-digit and ten-digit process numbers, an unknown scope, a name that is not a program name,
  // path forms of a program name, a bad name after a good one, and the wrong keyword.
  for (const Case& c : cases) {
    rename_tool::SRemoveRequest request;
    SString error;
    EXPECT_EQ(rename_tool::ParseRemoveRequest(c.argument.c_str(), &request, &error), c.ok)
        << c.argument << ": " << error.c_str();
    // Only refusals are checked further here; an accepted request's fields are checked by the
    // round-trip test.
    if (!c.ok) {
      EXPECT_FALSE(error.IsEmpty()) << c.argument;
    }
  }
}

// What the installer writes is what the helper reads.
TEST(RemoveRequest, TheInstallersTextIsReadBackAsWritten) {
  const std::vector<SString> names = {SString(kStrUpdaterProgram), SString(kStrRenameProgram)};
  // The text comes from the installer's own writer, so the keyword, part order and scope names
  // must agree on both sides.
  const SString text = RemoveRequestText(4321, SInstallScope::kThisUser, names);
  EXPECT_TRUE(rename_tool::IsRemoveRequest(text));
  rename_tool::SRemoveRequest request;
  SString error;
  ASSERT_TRUE(rename_tool::ParseRemoveRequest(text, &request, &error)) << error.c_str();
  EXPECT_EQ(request.process, 4321u);
  EXPECT_EQ(request.scope, SInstallScope::kThisUser);
  // The names compare as a whole vector, so their order must survive the round trip.
  EXPECT_EQ(request.names, names);
  // A rename request is never taken for a removal.
  EXPECT_FALSE(rename_tool::IsRemoveRequest("Updater.exe|00000000.exe|/x.pkl"));
}

}  // namespace
