// The built rename helper on Windows, run as the installer runs it: a batch
// file stands in for the waiting installer. The Windows program brings its
// own small C++ runtime and only the texts it reads, so its answers are
// checked here, in the program itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "framework/wide_text_win32.h"
#include "string_ids.h"
#include "tests/test_util.h"
#include "tools/rename/rename_test_support_for_test.h"

namespace {

using rename_test::MakeHandOffList;

// Runs `program` with the command-line text `arguments` and its standard
// output and error going to the file `errors`; its exit status, or -1 when
// it could not be run.
int RunProgram(const std::string& program, const std::string& arguments,
               const std::string& errors) {
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE output = CreateFileW(Wide(errors.c_str()).c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                              &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) return -1;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;
  std::wstring line = L"\"" + Wide(program.c_str()) + L"\"";
  if (!arguments.empty()) line += L" " + Wide(arguments.c_str());
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(output);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  const BOOL known = GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return known ? static_cast<int>(status) : -1;
}

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 1500 && !testutil::FileExists(path); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return testutil::FileExists(path) ? testutil::ReadFile(path) : std::string("(never written)");
}

class BuiltRenameHelperTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::string built = std::string(ORVA_BINARY_DIR) + "/rename.exe";
    ASSERT_TRUE(testutil::FileExists(built)) << "build the rename target first: " << built;
    m_helper = m_dir.Join("rename.exe");
    std::filesystem::copy_file(built, m_helper);
    m_list = MakeHandOffList("rename-helper-win32.pkl");
    m_out = m_dir.Join("started.txt");
    m_errors = m_dir.Join("errors.txt");
    // The stand-in installer writes the path it was started as and its
    // argument, the whole file at once.
    m_program = m_dir.WriteFile("Updater.bat", "@echo off\r\n"
                                               "echo %~f0> \"" + m_out + ".part\"\r\n"
                                               "echo %~1>> \"" + m_out + ".part\"\r\n"
                                               "move \"" + m_out + ".part\" \"" + m_out +
                                                   "\" > nul\r\n");
    m_content = testutil::ReadFile(m_program);
  }
  void TearDown() override { std::filesystem::remove(m_list); }

  int Run(const std::string& arguments) { return RunProgram(m_helper, arguments, m_errors); }

  testutil::ScratchDir m_dir;
  std::string m_helper;
  std::string m_list;
  std::string m_out;
  std::string m_errors;
  std::string m_program;
  std::string m_content;
};

// A request refused as it stands: exit status 2, one line on standard error
// (the C runtime writes its line end as CR LF), and nothing renamed. The
// removal request's texts come from the helper's own string table.
TEST_F(BuiltRenameHelperTest, RefusesWithOneLineOfItsOwnTexts) {
  const std::string updater = SString(kStrUpdaterProgram).c_str();
  struct Case {
    std::string arguments;
    std::string error;
  } cases[] = {
      {"", "expected one argument OLD|NEW|HANDOFF"},
      {"a b", "expected one argument OLD|NEW|HANDOFF"},
      {"\"Updater.bat|00000000.bat|C:\\nowhere.pkl\"",
       "the hand-off list is not one of this user's own hand-off lists"},
      {"/remove|42|per-user", SString(kStrRemoveRequestForm).c_str()},
      {"/remove|0|per-user|" + updater, SString(kStrRemoveRequestProcess).c_str()},
      {"/remove|42|everyone|" + updater, SString(kStrRemoveRequestScope).c_str()},
      {"/remove|42|per-user|notes.txt",
       SString::Substitute(SString(kStrRemoveRequestName), "notes.txt").c_str()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.arguments), 2) << c.arguments;
    EXPECT_EQ(testutil::ReadFile(m_errors), "rename: " + c.error + "\r\n") << c.arguments;
  }
  EXPECT_EQ(testutil::ReadFile(m_program), m_content);
  EXPECT_FALSE(testutil::FileExists(m_dir.Join("00000000.bat")));
  EXPECT_FALSE(testutil::FileExists(m_out));
}

TEST_F(BuiltRenameHelperTest, RenamesCopiesBackAndStartsTheRenamedInstaller) {
  ASSERT_EQ(Run("\"Updater.bat|00000000.bat|" + m_list + "\""), 0)
      << testutil::ReadFile(m_errors);
  const std::string renamed = m_dir.Join("00000000.bat");
  EXPECT_EQ(WaitForFile(m_out), renamed + "\r\n" + m_list + "\r\n");
  EXPECT_EQ(testutil::ReadFile(renamed), m_content);
  EXPECT_EQ(testutil::ReadFile(m_program), m_content);
}

}  // namespace
