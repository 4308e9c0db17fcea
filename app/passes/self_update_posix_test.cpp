// Self-update on Linux with programs that really start: scripts stand in for
// the new installer and the rename helper, and the built rename helper
// finishes a self-update whose rename was refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "app/passes/pass_host_for_test.h"
#include "app/passes/self_update.h"
#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

// A script that reports its own path and its arguments into `out`.
void WriteReportingScript(const std::string& path, const std::string& out) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string body = "#!/bin/sh\n{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$@\"; } > '" +
                             out + ".part'\nmv '" + out + ".part' '" + out + "'\n";
    std::fputs(body.c_str(), f);
    std::fclose(f);
  }
  chmod(path.c_str(), 0755);
}

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1500 && !testutil::FileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testutil::FileExists(path) ? testutil::ReadFile(path) : std::string("(never written)");
}

SRunState OneFilesetProduct() {
  SRunState state;
  state.product.code = "ORVA";
  state.product.name = "Orva";
  state.product.version = 0x02000000;
  SOfferedFileset offered;
  offered.fileset = std::make_unique<SFileSet>();
  offered.fileset->code = "ORVA";
  offered.fileset->name = "Orva";
  offered.source = "http://127.0.0.1:1/tollan/cgi-bin/package.pl#ORVA";
  state.filesets.push_back(std::move(offered));
  return state;
}

std::string SandboxPath() {
  SFileSpec sandbox;
  EXPECT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  return sandbox.GetPath().c_str();
}

class SelfUpdatePosixTest : public testing::Test {
 protected:
  void SetUp() override { SFileSpec::SetUniqueNameCounterForTesting("00000000"); }
  void TearDown() override {
    for (const char* name : {"Updater", "rename", "00000000", "00000001"}) {
      std::filesystem::remove(SandboxPath() + name);
    }
  }
  testutil::ScratchDir m_dir;
};

// The pass succeeded after the rename: the new copy starts on a list that
// asks it to delete the old one, and this run ends.
TEST_F(SelfUpdatePosixTest, SuccessfulPassRestartsIntoTheNewCopy) {
  const std::string folder = m_dir.path();
  const std::string out = m_dir.Join("restarted");
  WriteReportingScript(folder + "/Updater", m_dir.Join("unused"));
  SSelfUpdate selfUpdate{SFileSpec((folder + "/Updater").c_str())};
  ASSERT_TRUE(selfUpdate.RenameRunningProgram());
  // The pass installs the new copy under the old name.
  WriteReportingScript(folder + "/Updater", out);
  SRecordingPassHost host;
  ASSERT_TRUE(selfUpdate.FinishPass(OneFilesetProduct(), true, host));
  EXPECT_EQ(host.quits, 1);
  const std::string report = WaitForFile(out);
  const std::string listPath =
      report.substr(report.find('\n') + 1, report.rfind('\n') - report.find('\n') - 1);
  EXPECT_EQ(report.substr(0, report.find('\n')), folder + "/Updater");
  EXPECT_TRUE(IsTrustedHandOffFile(SFileSpec(listPath.c_str()))) << listPath;
  EXPECT_EQ(testutil::ReadFile(listPath).rfind(
                "\xEF\xBB\xBF<cleanup name=\"00000000\">\r\n<product code=\"ORVA\"", 0),
            0u);
  std::filesystem::remove(listPath);
}

TEST_F(SelfUpdatePosixTest, RestartWithoutTheNewCopyFailsAndLeavesNoList) {
  const std::string program = m_dir.WriteFile("Updater-old", "");
  SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
  SRecordingPassHost host;
  SFileSpec handOff;
  ASSERT_TRUE(handOff.GetSpecialFolder(SFileSpec::kHandOffFolder));
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(handOff.GetPath().c_str()),
                         std::filesystem::directory_iterator());
  };
  const auto before = count();
  EXPECT_FALSE(selfUpdate.RestartWithHandOff(OneFilesetProduct(), CleanupPrefix("x"), host));
  // "Updater" is there but cannot run.
  m_dir.WriteFile("Updater", "not a program");
  chmod(m_dir.Join("Updater").c_str(), 0755);
  EXPECT_FALSE(selfUpdate.RestartWithHandOff(OneFilesetProduct(), CleanupPrefix("x"), host));
  EXPECT_EQ(count(), before);
  EXPECT_EQ(host.quits, 0);
}

// A run started on a list naming a copy to replace ends by restarting into
// that copy, which deletes this one.
TEST_F(SelfUpdatePosixTest, RunWithATargetRestartsAndNamesItselfForCleanup) {
  const std::string out = m_dir.Join("restarted");
  WriteReportingScript(m_dir.Join("Updater"), out);
  const std::string running = m_dir.WriteFile("00000004", "renamed by the helper");
  SRunState state = OneFilesetProduct();
  state.selfUpdateTarget = SFileSpec(m_dir.Join("Updater").c_str());
  SSelfUpdate selfUpdate{SFileSpec(running.c_str())};
  SRecordingPassHost host;
  // A failed pass does not restart.
  EXPECT_TRUE(selfUpdate.FinishPass(state, false, host));
  EXPECT_EQ(host.quits, 0);
  ASSERT_TRUE(selfUpdate.FinishPass(state, true, host));
  EXPECT_EQ(host.quits, 1);
  const std::string report = WaitForFile(out);
  const std::string listPath =
      report.substr(report.find('\n') + 1, report.rfind('\n') - report.find('\n') - 1);
  EXPECT_EQ(testutil::ReadFile(listPath).rfind("\xEF\xBB\xBF<cleanup name=\"00000004\">\r\n", 0), 0u);
  std::filesystem::remove(listPath);
}

TEST_F(SelfUpdatePosixTest, FailedPassPutsTheProgramBackAndDoesNotRestart) {
  const std::string program = m_dir.WriteFile("Updater", "old");
  SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
  ASSERT_TRUE(selfUpdate.RenameRunningProgram());
  m_dir.WriteFile("Updater", "partial new");
  SRecordingPassHost host;
  EXPECT_TRUE(selfUpdate.FinishPass(OneFilesetProduct(), false, host));
  EXPECT_EQ(host.quits, 0);
  EXPECT_EQ(testutil::ReadFile(program), "old");
  EXPECT_FALSE(testutil::FileExists(m_dir.Join("00000000")));
}

// The helper is handed the running program's name, the name picked for it
// and the list, which names the running program for replacement.
TEST_F(SelfUpdatePosixTest, RenameHelperGetsOldNewAndTheList) {
  const std::string sandbox = SandboxPath();
  const std::string out = m_dir.Join("helper");
  WriteReportingScript(sandbox + "rename", out);
  const std::string running = sandbox + "Updater";
  WriteReportingScript(running, m_dir.Join("unused"));
  std::filesystem::copy_file(running, sandbox + "00000000");
  SSelfUpdate selfUpdate{SFileSpec(running.c_str())};
  SRecordingPassHost host;
  ASSERT_TRUE(selfUpdate.HandOffToRenameHelper(OneFilesetProduct(), host));
  EXPECT_EQ(host.quits, 1);
  const std::string report = WaitForFile(out);
  const std::string prefix = sandbox + "rename\nUpdater|00000001|";
  ASSERT_EQ(report.rfind(prefix, 0), 0u) << report;
  const std::string listPath = report.substr(prefix.size(), report.size() - prefix.size() - 1);
  EXPECT_TRUE(IsTrustedHandOffFile(SFileSpec(listPath.c_str())));
  EXPECT_EQ(testutil::ReadFile(listPath).rfind("\xEF\xBB\xBF<self_update path=\"" + running + "\"><product", 0),
            0u);
  std::filesystem::remove(listPath);
}

TEST_F(SelfUpdatePosixTest, RenameHelperNeedsTheProgramInTheSandboxAndTheHelper) {
  SRecordingPassHost host;
  // Not in the sandbox folder: the helper, working in its own folder, would
  // not find it.
  const std::string elsewhere = m_dir.WriteFile("Updater", "");
  WriteReportingScript(SandboxPath() + "rename", m_dir.Join("unused"));
  EXPECT_FALSE(
      SSelfUpdate(SFileSpec(elsewhere.c_str())).HandOffToRenameHelper(OneFilesetProduct(), host));
  // In the sandbox folder, but no helper there.
  std::filesystem::remove(SandboxPath() + "rename");
  const std::string running = SandboxPath() + "Updater";
  WriteReportingScript(running, m_dir.Join("unused"));
  EXPECT_FALSE(
      SSelfUpdate(SFileSpec(running.c_str())).HandOffToRenameHelper(OneFilesetProduct(), host));
  EXPECT_EQ(host.quits, 0);
}

// The whole refused-rename path with the built helper: the installer's
// rename is refused, the helper renames it aside once it can, puts a copy
// back under the old name and starts the renamed installer on the list.
TEST_F(SelfUpdatePosixTest, BuiltRenameHelperFinishesARefusedSelfRename) {
  const std::string helper = std::string(ORVA_BINARY_DIR) + "/rename";
  ASSERT_TRUE(testutil::FileExists(helper)) << "build the rename target first: " << helper;
  const std::string sandbox = SandboxPath();
  std::filesystem::copy_file(helper, sandbox + "rename",
                             std::filesystem::copy_options::overwrite_existing);
  const std::string out = m_dir.Join("started");
  const std::string running = sandbox + "Updater";
  WriteReportingScript(running, out);

  setenv(kDenySelfRenameVariable, "1", 1);
  SSelfUpdate selfUpdate{SFileSpec(running.c_str())};
  const bool renamed = selfUpdate.RenameRunningProgram();
  unsetenv(kDenySelfRenameVariable);
  ASSERT_FALSE(renamed);
  SRecordingPassHost host;
  ASSERT_TRUE(selfUpdate.HandOffToRenameHelper(OneFilesetProduct(), host));
  EXPECT_EQ(host.quits, 1);

  const std::string report = WaitForFile(out);
  const std::string started = sandbox + "00000000\n";
  ASSERT_EQ(report.rfind(started, 0), 0u) << report;
  const std::string listPath = report.substr(started.size(), report.size() - started.size() - 1);
  EXPECT_EQ(testutil::ReadFile(listPath).rfind("\xEF\xBB\xBF<self_update path=\"" + running + "\">", 0), 0u);
  // The copy under the old name is what the list names, and runs the same.
  EXPECT_EQ(testutil::ReadFile(running), testutil::ReadFile(sandbox + "00000000"));
  struct stat st;
  ASSERT_EQ(stat(running.c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u);
  std::filesystem::remove(listPath);
  std::filesystem::remove(sandbox + "rename");
}

}  // namespace
