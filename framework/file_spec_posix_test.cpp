// The POSIX stand-ins of SFileSpec: special folders under the hermetic HOME,
// links, write bits as the read-only attribute.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

TEST(FileSpecPosixTest, SpecialFoldersUnderHome) {
  const std::string home = testutil::HermeticHome();
  ASSERT_FALSE(home.empty());
  // The temporary folder follows TMPDIR, so the test needs it set; each expected path carries the
  // single trailing separator that a resolved folder gets.
  const char* tmp = getenv("TMPDIR");
  ASSERT_NE(tmp, nullptr);
  const struct {
    int kind;
    std::string path;
  } cases[] = {
      {SFileSpec::kSystemFolder, home + "/.local/lib/"},
      {SFileSpec::kWindowsFolder, home + "/.config/"},
      {SFileSpec::kTemporaryFolder, std::string(tmp) + "/"},
      {SFileSpec::kApplicationSupportFolder, home + "/.local/share/"},
      {SFileSpec::kSandboxFolder, home + "/.local/share/Varnholt/Internet/"},
      {SFileSpec::kHandOffFolder, home + "/.cache/orva/"},
  };
  // The folder must exist after the call, since GetSpecialFolder creates any missing one.
  for (const auto& c : cases) {
    // Failures are tagged with the numeric kind, because all six cases share this loop body.
    SCOPED_TRACE(c.kind);
    SFileSpec spec;
    ASSERT_TRUE(spec.GetSpecialFolder(c.kind));
    EXPECT_EQ(std::string(spec.GetPath()), c.path);
    struct stat st;
    EXPECT_EQ(stat(c.path.c_str(), &st), 0);
  }
}

// XDG_DATA_HOME moves the sandbox folder from .local/share under home to the given place, keeping
// the same two folders beneath it.
TEST(FileSpecPosixTest, XdgDataHomeMovesTheSandbox) {
  testutil::ScratchDir dir;
  const std::string data = dir.Join("data");
  setenv("XDG_DATA_HOME", data.c_str(), 1);
  SFileSpec spec;
  const bool found = spec.GetSpecialFolder(SFileSpec::kSandboxFolder);
  // The variable is removed before the assertions, so a failing ASSERT, which returns from the
  // test, cannot leave it set for later tests.
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(spec.GetPath()), data + "/Varnholt/Internet/");
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  // Overwrites any value already set; the destructor unsets the variable instead of restoring it,
  // so an earlier value is gone once the scope ends.
  ScopedEnv(const char* name, const std::string& value) : m_name(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(m_name); }

 private:
  // Holds the caller's pointer, not a copy; the literal names passed here outlive the object.
  const char* m_name;
};

// Gives the item's permission bits plus setuid, setgid and sticky, e.g. 0700 for a private folder,
// or 0 when the path is missing. It uses lstat, so a link reports its own mode.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// With only XDG_CACHE_HOME set, the hand-off folder is cache/orva with mode 0700; the second block
// shows that XDG_RUNTIME_DIR wins when both are set.
TEST(FileSpecPosixTest, HandOffFolderIsPrivateAndInTheUsersOwnPlace) {
  testutil::ScratchDir dir;
  {
    ScopedEnv cache("XDG_CACHE_HOME", dir.Join("cache"));
    SFileSpec spec;
    ASSERT_TRUE(spec.GetSpecialFolder(SFileSpec::kHandOffFolder));
    EXPECT_EQ(std::string(spec.GetPath()), dir.Join("cache/orva/"));
    EXPECT_EQ(ModeOf(dir.Join("cache/orva")), 0700u);
  }
  {
    // The runtime folder comes first.
    ScopedEnv cache("XDG_CACHE_HOME", dir.Join("cache"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Join("run"));
    // The test makes the runtime folder itself, private; GetSpecialFolder then makes orva inside
    // it, also 0700.
    ASSERT_EQ(mkdir(dir.Join("run").c_str(), 0700), 0);
    SFileSpec spec;
    ASSERT_TRUE(spec.GetSpecialFolder(SFileSpec::kHandOffFolder));
    EXPECT_EQ(std::string(spec.GetPath()), dir.Join("run/orva/"));
    EXPECT_EQ(ModeOf(dir.Join("run/orva")), 0700u);
  }
}

// A hand-off folder that someone else could write to, or that leads
// elsewhere, is refused rather than used or repaired.
TEST(FileSpecPosixTest, HandOffFolderRefusesOneOthersCouldWriteTo) {
  // Each case builds a bad entry at the orva path, given a second path that a link may point to.
  struct Case {
    const char* what;
    void (*make)(const std::string& folder, const std::string& elsewhere);
  };
  const Case cases[] = {
      {"a link to a private folder",
       [](const std::string& folder, const std::string& elsewhere) {
         // The link's target is private, so the refusal rests on the link alone.
         mkdir(elsewhere.c_str(), 0700);
         symlink(elsewhere.c_str(), folder.c_str());
       }},
      {"writable by the group",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         // chmod comes after mkdir because mkdir's mode is reduced by the umask, so the exact bits
         // would otherwise be uncertain.
         chmod(folder.c_str(), 0770);
       }},
      {"writable by others",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         chmod(folder.c_str(), 0703);
       }},
      {"world-writable with the sticky bit, as /tmp",
       [](const std::string& folder, const std::string&) {
         mkdir(folder.c_str(), 0700);
         // Even with the sticky bit, a world-writable folder is refused.
         chmod(folder.c_str(), 01777);
       }},
      {"a file",
       [](const std::string& folder, const std::string&) {
         // An empty file stands where a folder is expected; the descriptor is closed at once.
         close(open(folder.c_str(), O_WRONLY | O_CREAT, 0600));
       }},
  };
  for (const Case& c : cases) {
    testutil::ScratchDir dir;
    // Each case gets a fresh scratch folder as its runtime folder, so one case's orva entry cannot
    // affect the next.
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    c.make(dir.Join("orva"), dir.Join("elsewhere"));
    SFileSpec spec;
    EXPECT_FALSE(spec.GetSpecialFolder(SFileSpec::kHandOffFolder)) << c.what;
    // A refused look-up also leaves the reference invalid, not naming the refused folder.
    EXPECT_FALSE(spec.IsValid()) << c.what;
  }
  // Giving a folder to another user's ids needs root, so this case runs only then.
  if (geteuid() == 0) {
    // Owned by another user (only root can make one to test with).
    testutil::ScratchDir dir;
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ASSERT_EQ(mkdir(dir.Join("orva").c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.Join("orva").c_str(), 65534, 65534), 0);
    SFileSpec spec;
    EXPECT_FALSE(spec.GetSpecialFolder(SFileSpec::kHandOffFolder)) << "another user's folder";
  }
}

TEST(FileSpecPosixTest, OnlyThisUsersPlainFilesInTheHandOffFolderAreTrusted) {
  testutil::ScratchDir dir;
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  SFileSpec folder;
  // This creates dir/orva privately, so the files below can be written into it.
  ASSERT_TRUE(folder.GetSpecialFolder(SFileSpec::kHandOffFolder));
  const std::string base = dir.Join("orva/");
  const std::string list = dir.WriteFile("orva/list.pkl", "<fileset>");
  chmod(list.c_str(), 0600);
  const std::string shared = dir.WriteFile("orva/shared.pkl", "<fileset>");
  // Mode 0622 lets group and others write, which alone makes the file untrusted.
  chmod(shared.c_str(), 0622);
  const std::string outside = dir.WriteFile("tmp/list.pkl", "<fileset>");
  chmod(outside.c_str(), 0600);
  const std::string deeper = dir.WriteFile("orva/sub/list.pkl", "<fileset>");
  chmod(deeper.c_str(), 0600);
  // Both names are links, one to the trusted file and one outside; each is refused for being a
  // link.
  ASSERT_EQ(symlink(list.c_str(), (base + "link.pkl").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (base + "out.pkl").c_str()), 0);
  const std::string foreign = dir.WriteFile("orva/foreign.pkl", "<fileset>");
  chmod(foreign.c_str(), 0600);
  // canChown is true only when running as root and the chown succeeded; only then does the foreign
  // file belong to someone else.
  const bool canChown = geteuid() == 0 && chown(foreign.c_str(), 65534, 65534) == 0;

  const struct {
    std::string path;
    bool trusted;
  } cases[] = {
      {list, true},
      {shared, false},             // others may write to it
      {outside, false},            // not in the hand-off folder
      {deeper, false},             // only directly in it
      {base + "link.pkl", false},  // a link, even to a trusted file
      {base + "out.pkl", false},
      {base + "sub", false},       // a folder
      {base + "missing.pkl", false},
      {base + "../orva/list.pkl", true},
  };
  // The "../orva/list.pkl" spelling is trusted because constructing the SFileSpec folds ".." away
  // before the check.
  for (const auto& c : cases) {
    EXPECT_EQ(IsTrustedHandOffFile(SFileSpec(c.path.c_str())), c.trusted) << c.path;
  }
  if (canChown) {
    EXPECT_FALSE(IsTrustedHandOffFile(SFileSpec(foreign.c_str()))) << "another user's file";
  }
  // A cleared reference is never trusted.
  EXPECT_FALSE(IsTrustedHandOffFile(SFileSpec()));
}

// Delete removes only the link. A link to a folder resolves as a folder, yet its target's contents
// survive.
TEST(FileSpecPosixTest, DeletingALinkLeavesItsTarget) {
  testutil::ScratchDir dir;
  dir.WriteFile("target/keep.txt", "keep");
  ASSERT_EQ(symlink(dir.Join("target").c_str(), dir.Join("link").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("gone").c_str(), dir.Join("dangling").c_str()), 0);

  SFileSpec link(dir.Join("link").c_str());
  ASSERT_TRUE(link.IsFolder());
  EXPECT_TRUE(link.Delete(false));
  EXPECT_EQ(testutil::ReadFile(dir.Join("target/keep.txt")), "keep");
  struct stat st;
  // lstat, not stat, so the check sees the link itself and not its target.
  EXPECT_NE(lstat(dir.Join("link").c_str(), &st), 0);

  SFileSpec dangling(dir.Join("dangling").c_str());
  // A dangling link counts as existing, so Delete acts on the link itself rather than answering
  // true for a missing item.
  ASSERT_TRUE(dangling.Exists());
  EXPECT_TRUE(dangling.Delete(false));
  EXPECT_NE(lstat(dir.Join("dangling").c_str(), &st), 0);
}

// Lock clears every write bit, turning 0664 into 0444. Unlock gives back only the owner's write
// bit, 0644, not the group's earlier one.
TEST(FileSpecPosixTest, LockClearsEveryWriteBit) {
  testutil::ScratchDir dir;
  const std::string path = dir.WriteFile("f", "x");
  ASSERT_EQ(chmod(path.c_str(), 0664), 0);
  SFileSpec file(path.c_str());
  ASSERT_TRUE(file.Lock());
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  ASSERT_TRUE(file.Unlock());
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// "/" keeps its single separator, is its own drive root, and ToParent clears it and returns false.
TEST(FileSpecPosixTest, TheRootHasNoParent) {
  SFileSpec root("/");
  ASSERT_TRUE(root.IsFolder());
  EXPECT_EQ(root.GetPath(), "/");
  EXPECT_EQ(root.DriveRoot(), "/");
  EXPECT_FALSE(root.ToParent());
}

// Whether a path lies in a folder, by text alone: the check that keeps
// lists out of the installer's own folders and journals inside theirs.
TEST(FileSpecPosixTest, PathLiesInAFolderOnlyByWholeNames) {
  const struct {
    const char* path;
    const char* folder;
    bool inside;
  } cases[] = {
      {"/a/b", "/a/b", true},
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b/c/d", "/a/b", true},
      {"/a/b/c", "/", true},
      {"/a/bc", "/a/b", false},
      {"/a", "/a/b", false},
      {"/A/b", "/a", false},  // names keep their case here
      {"/a/b/../../etc/passwd", "/a/b", false},
      {"/a/b/./c", "/a/b", false},
      {"/a/b//c", "/a/b", false},
      {"a/b", "a", false},
      {"/a/b", "", false},
      {"/a/b", "/a/../a", false},
  };
  // PathLiesIn matches whole names only ("/a/bc" is not in "/a/b") and ignores trailing separators
  // on either side. Names keep their case here. An empty, "." or ".." component, a relative path
  // or an empty folder means "not inside", even "/a/../a", whose text names "/a".
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " in " + c.folder);
    EXPECT_EQ(PathLiesIn(c.path, c.folder), c.inside);
  }
}

}  // namespace
