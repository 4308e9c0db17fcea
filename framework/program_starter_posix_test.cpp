// Starting programs on Linux: scripts in a scratch folder stand in for the
// product, the new installer and the rename helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/program_starter.h"
#include "tests/test_util.h"

namespace {

// Writes an executable shell script.
std::string WriteScript(const testutil::ScratchDir& dir, const std::string& name,
                        const std::string& body) {
  const std::string path = dir.WriteFile(name, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
  return path;
}

// The started program runs on its own: wait (bounded) for what it leaves.
std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1000 && !testutil::FileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testutil::FileExists(path) ? testutil::ReadFile(path) : std::string("(never written)");
}

// The scripts write to a side file and rename it, so a file that exists is
// complete.
std::string ReportTo(const std::string& out, const std::string& lines) {
  return "{\n" + lines + "} > '" + out + ".part'\nmv '" + out + ".part' '" + out + "'\n";
}

TEST(ProgramStarter, StartedProgramGetsItsArgumentAsOneUnchanged) {
  testutil::ScratchDir dir;
  const std::string out = dir.Join("out.txt");
  const std::string program = WriteScript(
      dir, "program", ReportTo(out, "echo \"count=$#\"\nprintf 'first=%s\\n' \"$1\"\n"));
  const char* arguments[] = {
      "plain",
      "two words",
      "quote \" and 'single' and ; rm -rf x ; $(echo no) `echo no` | & > <",
      "old|00000000|/run/user/1/orva/00000000.pkl",
  };
  for (const char* argument : arguments) {
    std::remove(out.c_str());
    ASSERT_TRUE(StartProgram(program.c_str(), argument)) << argument;
    EXPECT_EQ(WaitForFile(out), std::string("count=1\nfirst=") + argument + "\n");
  }
}

TEST(ProgramStarter, NoArgumentMeansNone) {
  testutil::ScratchDir dir;
  const std::string out = dir.Join("out.txt");
  const std::string program = WriteScript(dir, "program", ReportTo(out, "echo \"count=$#\"\n"));
  ASSERT_TRUE(StartProgram(program.c_str(), SString()));
  EXPECT_EQ(WaitForFile(out), "count=0\n");
}

// The started program outlives the installer: its own session, nothing to
// read from the installer's input.
TEST(ProgramStarter, StartedProgramIsDetached) {
  testutil::ScratchDir dir;
  const std::string out = dir.Join("out.txt");
  const std::string program =
      WriteScript(dir, "detached",
                  ReportTo(out,
                           "read -r _ _ _ _ _ sid _ < /proc/$$/stat\n"
                           "[ \"$sid\" = \"$$\" ] && echo own-session\n"
                           "if read -r line; then echo input; else echo no-input; fi\n"));
  ASSERT_TRUE(StartProgram(program.c_str(), SString()));
  EXPECT_EQ(WaitForFile(out), "own-session\nno-input\n");
}

TEST(ProgramStarter, ProgramsThatCannotRunFail) {
  testutil::ScratchDir dir;
  EXPECT_FALSE(StartProgram(dir.Join("missing").c_str(), SString()));
  EXPECT_FALSE(StartProgram(SString(), SString()));
  // Executable, but its interpreter is missing: exec fails, and says so.
  const std::string broken = dir.WriteFile("broken", "#!/nonexistent/interpreter\n");
  chmod(broken.c_str(), 0755);
  EXPECT_FALSE(StartProgram(broken.c_str(), "x"));
}

// Changes PATH for one test.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& path) {
    const char* old = std::getenv("PATH");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("PATH", path.c_str(), 1);
  }
  ~ScopedPath() {
    if (m_had) {
      setenv("PATH", m_old.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// A file that is not executable is opened by the desktop's opener, its path
// as one argument; without an opener the start fails.
TEST(ProgramStarter, DocumentsGoToTheDesktopOpener) {
  testutil::ScratchDir dir;
  const std::string out = dir.Join("out.txt");
  const std::string document = dir.WriteFile("read me; now.txt", "text");
  testutil::ScratchDir bin;
  {
    ScopedPath path(bin.path());
    EXPECT_FALSE(StartProgram(document.c_str(), SString()));
  }
  WriteScript(bin, "xdg-open", ReportTo(out, "echo \"count=$#\"\nprintf 'first=%s\\n' \"$1\"\n"));
  ScopedPath path(bin.path() + ":/usr/bin:/bin");
  ASSERT_TRUE(StartProgram(document.c_str(), "ignored"));
  EXPECT_EQ(WaitForFile(out), "count=1\nfirst=" + document + "\n");
}

}  // namespace
