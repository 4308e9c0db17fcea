// Recovery acts only on a journal this user's run made: one that anybody
// else could have written (or a link standing in its place), or one that
// names a path outside the folders its run wrote in, is removed unread, and
// the files it names are left alone.
#include "app/passes/journal_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/records/journal.h"
#include "app/state/options.h"
#include "app/passes/run_journal.h"
#include "framework/install_scope.h"
#include "framework/system_registry.h"
#include "tests/test_util.h"

namespace {

TEST(JournalRecoveryTest, ActsOnlyOnThisUsersPrivateJournal) {
  struct Case {
    const char* name;
    mode_t mode;   // of the journal file; 0: a link to it instead
    bool obeyed;   // the journal's roll-back deleted the new file
  };
  const Case cases[] = {
      {"private", 0600, true},
      {"readable by all", 0644, true},
      {"writable by the group", 0660, false},
      {"writable by anyone", 0666, false},
      {"a link in its place", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    const std::string folder = dir.MakeDir("Journal") + "/";
    // A committed install whose new file (no backup, temporary gone) is
    // deleted by a roll-back.
    const std::string victim = dir.WriteFile("app/tool", "placed by the run");
    const std::string text =
        JournalLine({"orva-journal", "1", "install", "APP"}) +
        JournalLine({"root", dir.Join("app").c_str()}) +
        JournalLine({"item", dir.Join("app/00000001.tmp").c_str(), victim.c_str(), ""}) +
        JournalLine({"commit"});
    const std::string journal = JournalPathOf(folder.c_str(), "APP").c_str();
    if (c.mode == 0) {
      const std::string elsewhere = dir.WriteFile("elsewhere.jnl", text);
      ASSERT_EQ(symlink(elsewhere.c_str(), journal.c_str()), 0);
    } else {
      dir.WriteFile("Journal/APP.jnl", text);
      ASSERT_EQ(chmod(journal.c_str(), c.mode), 0);
    }
    EXPECT_TRUE(RecoverHeldJournal(folder.c_str(), "APP"));
    EXPECT_EQ(testutil::FileExists(victim), !c.obeyed);
    EXPECT_FALSE(testutil::FileExists(journal));
    if (c.mode == 0) {
      EXPECT_TRUE(testutil::FileExists(dir.Join("elsewhere.jnl")));
    }
  }
}

// A journal that a product's list planted (or anything else put in the
// journal folder) names paths of its own choosing: recovery acts only when
// every path lies in the folders the run wrote in - the install location
// the journal names as its root, if that holds none of the installer's own
// state, and the installer's and the destinations' folders.
TEST(JournalRecoveryTest, ActsOnlyInsideTheFoldersItsRunWroteIn) {
  const std::string home = testutil::HermeticHome();
  ASSERT_FALSE(home.empty());
  struct Case {
    const char* name;
    const char* code;  // the product the first line names (the file's is APP)
    // The lines after the first; a path's "@" is the scratch folder, "~"
    // the home folder.
    std::vector<std::vector<std::string>> lines;
    const char* watched;  // a file the journal would delete or overwrite
    bool obeyed;
  };
  const Case cases[] = {
      {"a target in the root the run recorded", "APP",
       {{"root", "@/app"}, {"item", "@/app/00000001.tmp", "@/app/tool", ""}, {"commit"}},
       "@/app/tool", true},
      {"no root recorded", "APP",
       {{"item", "@/app/00000001.tmp", "@/app/tool", ""}, {"commit"}}, "@/app/tool", false},
      {"a target outside the root", "APP",
       {{"root", "@/app"}, {"item", "@/app/00000001.tmp", "@/victim.txt", ""}, {"commit"}},
       "@/victim.txt", false},
      {"a target that climbs out of the root", "APP",
       {{"root", "@/app"}, {"item", "@/app/00000001.tmp", "@/app/../victim.txt", ""}, {"commit"}},
       "@/victim.txt", false},
      {"a backup from outside moved over a target", "APP",
       {{"root", "@/app"},
        {"item", "@/app/00000001.tmp", "@/app/tool", "@/victim.txt"},
        {"commit"}},
       "@/victim.txt", false},
      {"the home folder as the root: it holds the installer's state", "APP",
       {{"root", "~"}, {"item", "~/00000001.tmp", "~/victim.txt", ""}, {"commit"}},
       "~/victim.txt", false},
      {"the whole disk as the root", "APP",
       {{"root", "/"}, {"item", "@/app/00000001.tmp", "@/app/tool", ""}, {"commit"}},
       "@/app/tool", false},
      {"a file moved into the uninstall folder", "APP",
       {{"root", "@/app"},
        {"item", "@/app/00000001.tmp", "~/.local/share/Varnholt/Internet/Uninstall/ZZZ/_.pkl", ""},
        {"commit"}},
       "~/.local/share/Varnholt/Internet/Uninstall/ZZZ/_.pkl", false},
      {"a saved record outside every folder of the run", "APP",
       {{"root", "@/app"}, {"saved", "~/.bashrc", ""}, {"commit"}}, "~/.bashrc", false},
      {"a saved copy from outside the journal's own copies", "APP",
       {{"root", "@/app"}, {"saved", "@/app/tool", "@/victim.txt"}, {"commit"}}, "@/app/tool",
       false},
      {"a journal that names another product", "OTHER",
       {{"root", "@/app"}, {"item", "@/app/00000001.tmp", "@/app/tool", ""}, {"commit"}},
       "@/app/tool", false},
      {"a temporary file noted by the process, wherever it was probed", "process-1",
       {{"temp", "@/probed/00000001.tmp"}}, "@/probed/00000001.tmp", true},
      {"a process's note of a file that is no temporary file", "process-1",
       {{"temp", "@/victim.txt"}}, "@/victim.txt", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::ScratchDir dir;
    auto expand = [&](const std::string& text) {
      if (!text.empty() && text[0] == '@') return dir.path() + text.substr(1);
      if (!text.empty() && text[0] == '~') return home + text.substr(1);
      return text;
    };
    const std::string folder = dir.MakeDir("Journal") + "/";
    const std::string code = std::string(c.code) == "OTHER" ? "APP" : c.code;
    dir.WriteFile("app/tool", "placed by the run");
    const std::string watched = expand(c.watched);
    const std::string before = "kept " + watched;
    // The outermost folder made for the watched file goes again afterwards:
    // one left in the home folder would change what later tests find there.
    std::filesystem::path made;
    for (auto p = std::filesystem::path(watched).parent_path();
         !p.empty() && !std::filesystem::exists(p); p = p.parent_path()) {
      made = p;
    }
    std::filesystem::create_directories(std::filesystem::path(watched).parent_path());
    {
      std::ofstream out(watched, std::ios::binary | std::ios::trunc);
      out << before;
    }
    std::string text = JournalLine({"orva-journal", "1", "install", c.code});
    for (const auto& line : c.lines) {
      std::vector<SString> fields;
      for (const std::string& field : line) fields.push_back(expand(field).c_str());
      text += JournalLine(fields);
    }
    dir.WriteFile("Journal/" + code + ".jnl", text);
    const std::string journal = JournalPathOf(folder.c_str(), code.c_str()).c_str();
    ASSERT_EQ(chmod(journal.c_str(), 0600), 0);

    EXPECT_TRUE(RecoverHeldJournal(folder.c_str(), code.c_str()));
    EXPECT_FALSE(testutil::FileExists(journal));
    if (c.obeyed) {
      EXPECT_FALSE(testutil::FileExists(watched));
    } else {
      EXPECT_TRUE(testutil::FileExists(watched));
      if (testutil::FileExists(watched)) {
        EXPECT_EQ(testutil::ReadFile(watched), before);
      }
    }
    std::remove(watched.c_str());
    if (!made.empty()) std::filesystem::remove_all(made);
  }
}

// A copy with more rights than the user's ordinary processes (on Linux the
// copy started to continue as administrator stands for it) recovers the
// machine's journals but never the user's own, which any process of the
// user could have planted while the consent request was up.
TEST(JournalRecoveryTest, AnElevatedCopyLeavesTheUsersJournalsAlone) {
  testutil::ScratchDir dir;
  const char* kKey = "Software\\Microsoft\\Windows\\CurrentVersion";
  SString savedCommon;
  const bool hadCommon = SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, kKey,
                                                     "CommonFilesDir", &savedCommon);
  // The machine's folders apart from the user's, as on Windows.
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir",
                                           dir.MakeDir("common").c_str()));
  const SRunOptions savedOptions = CurrentRunOptions();
  for (const bool elevated : {false, true}) {
    SCOPED_TRACE(elevated ? "elevated" : "the user's ordinary run");
    std::string tools[2];
    std::string journals[2];
    const SInstallScope scopes[2] = {SInstallScope::kAllUsers, SInstallScope::kThisUser};
    for (int i = 0; i < 2; ++i) {
      SString folder;
      ASSERT_TRUE(ScopeJournalFolder(scopes[i], true, &folder));
      const std::string app = "app" + std::to_string(i);
      tools[i] = dir.WriteFile(app + "/tool", "placed by the run");
      const std::string text =
          JournalLine({"orva-journal", "1", "install", "APP"}) +
          JournalLine({"root", dir.Join(app).c_str()}) +
          JournalLine({"item", dir.Join(app + "/00000001.tmp").c_str(), tools[i].c_str(), ""}) +
          JournalLine({"commit"});
      journals[i] = JournalPathOf(folder, "APP").c_str();
      {
        std::ofstream out(journals[i], std::ios::binary | std::ios::trunc);
        out << text;
      }
      ASSERT_EQ(chmod(journals[i].c_str(), 0600), 0);
    }
    SRunOptions options;
    options.elevated = elevated;
    SetCurrentRunOptions(options);
    RecoverInterruptedRuns(nullptr);
    // The machine's journal is recovered either way.
    EXPECT_FALSE(testutil::FileExists(tools[0]));
    EXPECT_FALSE(testutil::FileExists(journals[0]));
    // The user's only by the user's ordinary run.
    EXPECT_EQ(testutil::FileExists(tools[1]), elevated);
    EXPECT_EQ(testutil::FileExists(journals[1]), elevated);
    std::remove(journals[1].c_str());
  }
  SetCurrentRunOptions(savedOptions);
  ResetInstallScope();
  if (hadCommon) {
    SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir", savedCommon);
  } else {
    SSystemRegistry::DeleteValue(SRegistryRoot::kLocalMachine, kKey, "CommonFilesDir");
  }
}

}  // namespace
