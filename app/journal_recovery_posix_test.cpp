// Recovery acts only on a journal this user's run made: one that anybody
// else could have written (or a link standing in its place) is removed
// unread, and the files it names are left alone.
#include "app/journal_recovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "app/journal.h"
#include "app/run_journal.h"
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
    const std::string folder = dir.slash();
    // A committed install whose new file (no backup, temporary gone) is
    // deleted by a roll-back.
    const std::string victim = dir.WriteFile("app/tool", "placed by the run");
    const std::string text =
        JournalLine({"orva-journal", "1", "install", "APP"}) +
        JournalLine({"item", dir.Join("app/00000001.tmp").c_str(), victim.c_str(), ""}) +
        JournalLine({"commit"});
    const std::string journal = JournalPathOf(folder.c_str(), "APP").c_str();
    if (c.mode == 0) {
      const std::string elsewhere = dir.WriteFile("elsewhere.jnl", text);
      ASSERT_EQ(symlink(elsewhere.c_str(), journal.c_str()), 0);
    } else {
      dir.WriteFile("APP.jnl", text);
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

}  // namespace
