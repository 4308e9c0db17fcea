// The rename helper at work on Linux: a script stands in for the waiting
// installer; the built helper is also run as the installer starts it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/stream.h"
#include "tests/test_util.h"
#include "app/passes/installer_leftovers.h"
#include "app/passes/installer_state.h"
#include "app/records/journal.h"
#include "framework/install_scope.h"
#include "registry/installed_registry.h"
#include "string_ids.h"
#include "tools/rename/remove_helper.h"
#include "tools/rename/rename_helper.h"
#include "tools/rename/rename_test_support_for_test.h"

namespace {

using rename_test::MakeHandOffList;

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1500 && !testutil::FileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testutil::FileExists(path) ? testutil::ReadFile(path) : std::string("(never written)");
}

class RenameHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    m_list = MakeHandOffList("rename-helper.pkl");
    m_out = m_dir.Join("started");
    m_program = m_dir.WriteFile(
        "Updater", "#!/bin/sh\n{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$@\"; } > '" + m_out +
                       ".part'\nmv '" + m_out + ".part' '" + m_out + "'\n");
    chmod(m_program.c_str(), 0755);
    m_content = testutil::ReadFile(m_program);
  }
  void TearDown() override { std::filesystem::remove(m_list); }

  int Run(const rename_tool::SRenameTiming& timing = {}) {
    m_error.Empty();
    return rename_tool::RunRenameHelper(("Updater|00000000|" + m_list).c_str(),
                                        SFileSpec(m_dir.slash().c_str()), timing, &m_error);
  }
  // As it was: only the installer, under its own name.
  void ExpectUntouched() {
    EXPECT_EQ(testutil::ReadFile(m_program), m_content);
    EXPECT_FALSE(testutil::FileExists(m_dir.Join("00000000")));
    EXPECT_FALSE(testutil::FileExists(m_out));
  }

  testutil::ScratchDir m_dir;
  std::string m_list;
  std::string m_out;
  std::string m_program;
  std::string m_content;
  SString m_error;
};

TEST_F(RenameHelperTest, RenamesCopiesBackAndStartsTheRenamedInstaller) {
  ASSERT_EQ(Run(), 0) << m_error.c_str();
  EXPECT_EQ(WaitForFile(m_out), m_dir.Join("00000000") + "\n" + m_list + "\n");
  EXPECT_EQ(testutil::ReadFile(m_dir.Join("00000000")), m_content);
  EXPECT_EQ(testutil::ReadFile(m_program), m_content);
  struct stat st;
  ASSERT_EQ(stat(m_program.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(RenameHelperTest, WaitsUntilTheRenameWorks) {
  SFileFaults faults;
  faults.FailNth(SFileFaults::kMoveItem, 1);  // the installer still holds it once
  ASSERT_EQ(Run({2000, 10}), 0) << m_error.c_str();
  EXPECT_EQ(faults.Failures(SFileFaults::kMoveItem), 1);
  EXPECT_EQ(WaitForFile(m_out), m_dir.Join("00000000") + "\n" + m_list + "\n");
}

TEST_F(RenameHelperTest, GivesUpWhenTheRenameNeverWorks) {
  SFileFaults faults;
  faults.FailNth(SFileFaults::kMoveItem, 1, true);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run({200, 20}), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_GE(faults.Failures(SFileFaults::kMoveItem), 3);
  EXPECT_NE(std::string(m_error.c_str()).find("could not rename"), std::string::npos);
  ExpectUntouched();
}

// Waiting changes neither a missing installer nor a taken name.
TEST_F(RenameHelperTest, FailsAtOnceWithoutTheInstallerOrWithTheNameTaken) {
  m_dir.WriteFile("00000000", "taken");
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(testutil::ReadFile(m_dir.Join("00000000")), "taken");
  EXPECT_EQ(testutil::ReadFile(m_program), m_content);
  std::filesystem::remove(m_dir.Join("00000000"));
  std::filesystem::remove(m_program);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_FALSE(testutil::FileExists(m_out));
}

// A copy that fails puts the installer back under its name.
TEST_F(RenameHelperTest, AFailedCopyBackUndoesTheRename) {
  SFileFaults faults;
  faults.FailNth(SFileFaults::kWriteFile, 1);
  EXPECT_EQ(Run(), 1);
  EXPECT_NE(std::string(m_error.c_str()).find("could not copy"), std::string::npos);
  ExpectUntouched();
}

// The built helper as the installer starts it: one argument, exit status 0;
// anything wrong gives a non-zero status and one line on standard error.
TEST_F(RenameHelperTest, BuiltHelperRunsFromItsOwnFolder) {
  const std::string built = std::string(ORVA_BINARY_DIR) + "/rename";
  ASSERT_TRUE(testutil::FileExists(built)) << "build the rename target first: " << built;
  const std::string helper = m_dir.Join("rename");
  std::filesystem::copy_file(built, helper);
  const std::string errors = m_dir.Join("errors.txt");
  const auto run = [&](const std::string& arguments) {
    const int status =
        std::system(("'" + helper + "' " + arguments + " 2>'" + errors + "'").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run(""), 2);
  EXPECT_EQ(testutil::ReadFile(errors), "rename: expected one argument OLD|NEW|HANDOFF\n");
  EXPECT_EQ(run("'Updater|00000000|/etc/passwd'"), 2);
  ExpectUntouched();
  EXPECT_EQ(run("'Updater|00000000|" + m_list + "'"), 0) << testutil::ReadFile(errors);
  EXPECT_EQ(WaitForFile(m_out), m_dir.Join("00000000") + "\n" + m_list + "\n");
}

std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The removal request at work: the installer's copies in the sandbox folder
// of this user's scope, with the maker's folder around it.
class RemoveHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    SString sandbox;
    ASSERT_TRUE(ScopeSandboxPath(SInstallScope::kThisUser, &sandbox));
    m_sandbox = sandbox.c_str();
    m_maker = std::filesystem::path(m_sandbox).parent_path().string();
    std::filesystem::create_directories(m_sandbox);
    m_updater = m_sandbox + "/" + SString(kStrUpdaterProgram).c_str();
    m_helper = m_sandbox + "/" + SString(kStrRenameProgram).c_str();
    WriteText(m_updater, "installer");
    WriteText(m_helper, "helper");
    // The registry binds to the sandbox folder's file afresh, as in the
    // helper's own process.
    RebindRegistry();
  }
  void TearDown() override {
    std::filesystem::remove_all(m_maker);
    ResetInstallScope();
    RebindRegistry();
  }

  // A process number that no process holds any more: a child that has
  // ended and been reaped.
  static unsigned long EndedProcess() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<unsigned long>(child);
  }
  int Run(unsigned long process, const std::vector<SString>& names) {
    m_error.Empty();
    return rename_tool::RunRemoveHelper(RemoveRequestText(process, SInstallScope::kThisUser, names),
                                        {2000, 10}, &m_error);
  }
  std::vector<SString> BothNames() const {
    return {SString(kStrUpdaterProgram), SString(kStrRenameProgram)};
  }

  std::string m_sandbox;
  std::string m_maker;
  std::string m_updater;
  std::string m_helper;
  SString m_error;
};

TEST_F(RemoveHelperTest, DeletesTheNamedCopiesAndTheFoldersTheyLeaveEmpty) {
  std::filesystem::create_directories(m_sandbox + "/" + kJournalFolderName);
  ASSERT_EQ(Run(EndedProcess(), BothNames()), 0) << m_error.c_str();
  EXPECT_FALSE(std::filesystem::exists(m_maker));
}

TEST_F(RemoveHelperTest, OnlyTheNamedFilesGoAndAFolderWithAnythingElseStays) {
  const std::string other = WriteText(m_sandbox + "/notes.txt", "mine");
  ASSERT_EQ(Run(EndedProcess(), {SString(kStrUpdaterProgram)}), 0) << m_error.c_str();
  EXPECT_FALSE(testutil::FileExists(m_updater));
  EXPECT_EQ(testutil::ReadFile(m_helper), "helper");
  EXPECT_EQ(testutil::ReadFile(other), "mine");
}

// A product installed since the request keeps every file of the installer.
TEST_F(RemoveHelperTest, AProductRecordedSinceKeepsEverything) {
  SetInstallScope(SInstallScope::kThisUser);
  ASSERT_TRUE(OpenRegistry(true));
  ASSERT_TRUE(SetInstall("product", SFileSpec(m_maker.c_str())));
  CloseRegistry();
  EXPECT_EQ(Run(EndedProcess(), BothNames()), 1);
  EXPECT_FALSE(m_error.IsEmpty());
  EXPECT_EQ(testutil::ReadFile(m_updater), "installer");
  EXPECT_EQ(testutil::ReadFile(m_helper), "helper");
}

// A link planted under the installer's name is not followed or removed,
// and neither is a sandbox folder that is a link.
TEST_F(RemoveHelperTest, LinksAreNotFollowed) {
  testutil::ScratchDir outside;
  const std::string target = outside.WriteFile("precious", "keep");
  std::filesystem::remove(m_updater);
  std::filesystem::create_symlink(target, m_updater);
  EXPECT_EQ(Run(EndedProcess(), BothNames()), 1);
  EXPECT_EQ(m_error, SString::Substitute(SString(kStrRemoveNotAFile), m_updater.c_str()));
  EXPECT_TRUE(std::filesystem::is_symlink(m_updater));
  EXPECT_EQ(testutil::ReadFile(target), "keep");

  std::filesystem::remove_all(m_sandbox);
  const std::string elsewhere = outside.MakeDir("elsewhere");
  const std::string lookalike = outside.WriteFile(std::string("elsewhere/") +
                                                  SString(kStrUpdaterProgram).c_str(), "x");
  std::filesystem::create_directory_symlink(elsewhere, m_sandbox);
  EXPECT_EQ(Run(EndedProcess(), BothNames()), 1);
  EXPECT_EQ(m_error, SString(kStrRemoveNoSandbox));
  EXPECT_EQ(testutil::ReadFile(lookalike), "x");
}

// Nothing goes while the asking process runs; once it has ended, the files
// go.
TEST_F(RemoveHelperTest, WaitsForTheAskingProcessToEnd) {
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[1]);
    char byte;
    while (read(pipeEnds[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(pipeEnds[0]);
  int status = -1;
  std::thread helper([&] { status = Run(static_cast<unsigned long>(child), BothNames()); });
  EXPECT_EQ(testutil::ReadFile(m_updater), "installer");
  close(pipeEnds[1]);  // the child ends
  waitpid(child, nullptr, 0);
  helper.join();
  EXPECT_EQ(status, 0) << m_error.c_str();
  EXPECT_FALSE(std::filesystem::exists(m_maker));
}

}  // namespace
