// Self-update: counter names, renaming the running program aside and back,
// and the hand-off list's bytes as the next run reads them.
#include "app/passes/self_update.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/records/list_scan.h"
#include "app/trust/release_check.h"
#include "framework/file_faults_for_test.h"
#include "framework/stream.h"
#include "framework/text_encoding.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_writer.h"
#include "tests/test_util.h"

namespace {

// A fileset with a folder and a file, as a package server lists it.
std::unique_ptr<SFileSet> FileSetFromText(const std::string& code, const std::string& name) {
  const std::string text =
      "<fileset code=\"" + code + "\" name=\"" + name +
      "\" version=\"2.1\">\r\n"
      "\t<folder name=\"App\" cdate=\"10\" mdate=\"20\">\r\n"
      "\t\t<file name=\"" +
      code +
      ".txt\" cdate=\"30\" mdate=\"40\" datapos=\"64\" "
      "cdatalen=\"9\" datalen=\"5\" datachk=\"123\" type=\"1413830740\" creator=\"1061109567\">\r\n"
      "\t</folder>\r\n</fileset>\r\n";
  const char* end = nullptr;
  SString source;
  std::unique_ptr<SFileSet> fileset = ReadPackList(text.c_str(), &end, &source, false);
  EXPECT_NE(fileset, nullptr) << text;
  return fileset;
}

SRunState TwoFilesetProduct() {
  SRunState state;
  state.product.code = "ORVA";
  state.product.name = "Orva Demo";
  state.product.version = 0x01050000;
  const char* sources[] = {"http://127.0.0.1:8080/tollan/cgi-bin/package.pl#APP",
                           "file:///dist/with%20blank/DOC.pka"};
  const char* codes[] = {"APP", "DOC"};
  for (int i = 0; i < 2; ++i) {
    SOfferedFileset offered;
    offered.fileset = FileSetFromText(codes[i], std::string("Set ") + codes[i]);
    offered.source = sources[i];
    state.filesets.push_back(std::move(offered));
  }
  return state;
}

// The hand-off folder's lists, removed between tests.
void RemoveHandOffLists() {
  SFileSpec folder;
  ASSERT_TRUE(folder.GetSpecialFolder(SFileSpec::kHandOffFolder));
  for (const auto& entry : std::filesystem::directory_iterator(folder.GetPath().c_str())) {
    std::filesystem::remove(entry.path());
  }
}

int HandOffListCount() {
  SFileSpec folder;
  EXPECT_TRUE(folder.GetSpecialFolder(SFileSpec::kHandOffFolder));
  return static_cast<int>(
      std::distance(std::filesystem::directory_iterator(folder.GetPath().c_str()),
                    std::filesystem::directory_iterator()));
}

class SelfUpdateTest : public testing::Test {
 protected:
  void SetUp() override {
    RemoveHandOffLists();
    SFileSpec::SetUniqueNameCounterForTesting("00000000");
  }
  void TearDown() override { RemoveHandOffLists(); }
};

TEST(SelfUpdateNames, ExtensionsAndFirstFreeCounterNames) {
  struct Case {
    const char* leaf;
    const char* extension;
  } extensions[] = {
      {"Updater.exe", ".exe"}, {"Updater", ""}, {"a.b.exe", ".exe"}, {".hidden", ""}, {"x.", "."}};
  for (const Case& c : extensions) EXPECT_EQ(ExtensionOf(c.leaf), c.extension) << c.leaf;

  testutil::ScratchDir dir;
  SFileSpec folder(dir.slash().c_str());
  SString leaf;
  ASSERT_TRUE(FirstFreeCounterName(folder, ".exe", &leaf));
  EXPECT_EQ(leaf, "00000000.exe");
  dir.WriteFile("00000000.exe", "");
  dir.WriteFile("00000001", "");  // another extension does not count
  ASSERT_TRUE(FirstFreeCounterName(folder, ".exe", &leaf));
  EXPECT_EQ(leaf, "00000001.exe");
  dir.WriteFile("00000000", "");
  ASSERT_TRUE(FirstFreeCounterName(folder, "", &leaf));
  EXPECT_EQ(leaf, "00000002");
  EXPECT_FALSE(FirstFreeCounterName(SFileSpec(dir.Join("00000000").c_str()), ".exe", &leaf));
}

TEST_F(SelfUpdateTest, RenamedAsideToTheFirstFreeNameAndPutBack) {
  testutil::ScratchDir dir;
  const std::string program = dir.WriteFile("Updater.exe", "old installer");
  dir.WriteFile("00000000.exe", "someone else's");
  SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
  ASSERT_TRUE(selfUpdate.RenameRunningProgram());
  ASSERT_TRUE(selfUpdate.IsRenamed());
  EXPECT_EQ(selfUpdate.renamedTo().GetName(), "00000001.exe");
  EXPECT_EQ(testutil::ReadFile(dir.Join("00000001.exe")), "old installer");
  EXPECT_FALSE(testutil::FileExists(program));

  // The failed pass left part of a new copy under the old name.
  dir.WriteFile("Updater.exe", "half a new");
  ASSERT_TRUE(selfUpdate.PutRunningProgramBack());
  EXPECT_FALSE(selfUpdate.IsRenamed());
  EXPECT_EQ(testutil::ReadFile(program), "old installer");
  EXPECT_FALSE(testutil::FileExists(dir.Join("00000001.exe")));
  EXPECT_EQ(testutil::ReadFile(dir.Join("00000000.exe")), "someone else's");
}

// The two ways a rename fails: the system refuses it, or a test (or an
// end-to-end script) asks for the refusal through the environment.
TEST_F(SelfUpdateTest, ARefusedRenameLeavesTheProgramWhereItWas) {
  testutil::ScratchDir dir;
  const std::string program = dir.WriteFile("Updater.exe", "old installer");
  {
    SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
    SFileFaults faults;
    faults.FailNth(SFileFaults::kMoveItem, 1, true);
    EXPECT_FALSE(selfUpdate.RenameRunningProgram());
    EXPECT_FALSE(selfUpdate.IsRenamed());
  }
  {
#if defined(_WIN32)
    _putenv((std::string(kDenySelfRenameVariable) + "=1").c_str());
#else
    setenv(kDenySelfRenameVariable, "1", 1);
#endif
    SSelfUpdate selfUpdate{SFileSpec(program.c_str())};
    const bool renamed = selfUpdate.RenameRunningProgram();
#if defined(_WIN32)
    _putenv((std::string(kDenySelfRenameVariable) + "=").c_str());
#else
    unsetenv(kDenySelfRenameVariable);
#endif
    EXPECT_FALSE(renamed);
  }
  EXPECT_EQ(testutil::ReadFile(program), "old installer");
  EXPECT_FALSE(testutil::FileExists(dir.Join("00000000.exe")));
  // Nothing renamed: putting back has nothing to do.
  SSelfUpdate untouched{SFileSpec(program.c_str())};
  EXPECT_TRUE(untouched.PutRunningProgramBack());
}

TEST(SelfUpdatePrefixes, SelfUpdateHasNoLineEndAndValuesAreEscaped) {
  EXPECT_EQ(SelfUpdatePrefix("C:\\Program Files\\Updater.exe"),
            "<self_update path=\"C:\\Program Files\\Updater.exe\">");
  EXPECT_EQ(CleanupPrefix("00000000.exe"), "<cleanup name=\"00000000.exe\">\r\n");
  // A quote cannot end the value early, nor ">" the element.
  EXPECT_EQ(SelfUpdatePrefix("/a\"b>c%d"), "<self_update path=\"/a%22b%3Ec%25d\">");
}

TEST_F(SelfUpdateTest, HandOffListHoldsPrefixProductFilesetsAndEnd) {
  const SRunState state = TwoFilesetProduct();
  const SString prefix = CleanupPrefix("00000003.exe");
  SFileSpec list;
  ASSERT_TRUE(WriteHandOffList(state, prefix, &list));
  EXPECT_EQ(list.GetName(), "00000000.pkl");
  EXPECT_TRUE(IsTrustedHandOffFile(list));

  // Each fileset as the writer writes it in the full form, with its source
  // ("%" escaped, so that the reader gives back "%20" and not a blank).
  std::string expected =
      "\xEF\xBB\xBF<cleanup name=\"00000003.exe\">\r\n"
      "<product code=\"ORVA\" name=\"Orva Demo\" version=\"1.5\">\r\n";
  const char* filesrc[] = {"http://127.0.0.1:8080/tollan/cgi-bin/package.pl#APP",
                           "file:///dist/with%2520blank/DOC.pka"};
  for (size_t i = 0; i < state.filesets.size(); ++i) {
    SMemoryStream fileset;
    WriteFileSet(*state.filesets[i].fileset, &fileset, SString("filesrc=\"") + filesrc[i] + "\"",
                 false);
    expected += fileset.Data();
  }
  expected += "</product>\r\n";
  const std::string written = testutil::ReadFile(list.GetPath().c_str());
  EXPECT_EQ(written, expected);
  EXPECT_NE(written.find(
                "<fileset code=\"APP\" name=\"Set APP\" version=\"2.1\" uninstall filesrc=\"http://"
                "127.0.0.1:8080/tollan/cgi-bin/package.pl#APP\">\r\n\t<folder name=\"App\""),
            std::string::npos);

  // A second list takes the next name.
  SFileSpec second;
  ASSERT_TRUE(WriteHandOffList(state, SString(), &second));
  EXPECT_EQ(second.GetName(), "00000001.pkl");
}

TEST_F(SelfUpdateTest, SelfUpdatePrefixIsFollowedOnTheSameLineByTheProduct) {
  const SRunState state = TwoFilesetProduct();
  SFileSpec list;
  ASSERT_TRUE(WriteHandOffList(state, SelfUpdatePrefix("/opt/x/Updater"), &list));
  const std::string written = testutil::ReadFile(list.GetPath().c_str());
  EXPECT_EQ(written.substr(0, written.find("\r\n")),
            "\xEF\xBB\xBF<self_update path=\"/opt/x/Updater\"><product code=\"ORVA\" name=\"Orva Demo\" "
            "version=\"1.5\">");
}

// The options a restarted copy runs with are those of the run that writes
// the list (its state's), read back as the next copy's.
TEST_F(SelfUpdateTest, HandOffListCarriesTheOptionsOfItsRun) {
  SRunState state = TwoFilesetProduct();
  state.options.mode = SRunMode::kQuiet;
  state.options.noStart = true;
  state.options.logFile = "/tmp/orva-run.log";
  SFileSpec list;
  ASSERT_TRUE(WriteHandOffList(state, CleanupPrefix("00000003.exe"), &list));
  const std::string written = testutil::ReadFile(list.GetPath().c_str());
  // The element comes first, after the mark that declares the list UTF-8.
  EXPECT_EQ(written.rfind(std::string(kUtf8ByteOrderMark) + RunOptionsElement(state.options).c_str(), 0), 0u)
      << written;
  SRunOptions next;
  ASSERT_TRUE(ReadRunOptionsElement(written.c_str(), &next));
  EXPECT_EQ(next.mode, SRunMode::kQuiet);
  EXPECT_TRUE(next.noStart);
  EXPECT_EQ(next.logFile, state.options.logFile);
}

// What matters in the end: the next run reads back the product, every
// fileset with its tree and source, and the prefix, from the list - also
// when names and sources hold characters the syntax gives a meaning.
TEST_F(SelfUpdateTest, TheNextRunReadsTheHandOffListBack) {
  SRunState state = TwoFilesetProduct();
  state.product.name = "Say \"Hi\" <now> 100%";
  state.filesets[1].source = "http://h/p?a=\"b\">c#D%22";
  testutil::ScratchDir dir;
  const std::string target = dir.WriteFile("Updater", "to replace");
  SFileSpec list;
  ASSERT_TRUE(WriteHandOffList(state, SelfUpdatePrefix(target.c_str()), &list));

  class SNoFetch : public SListScanHost {
    void ProductIdentified(const SProductIdentity&) override {}
    SString DefaultServerUrl() override { return SString(); }
    bool FetchList(const SString&, std::string*) override { return false; }
  } host;
  SRunState next;
  SListScan scan(next, host, "Orva Test", "2.0");
  ASSERT_TRUE(IsHandOffListFile(list));
  const std::string text = testutil::ReadFile(list.GetPath().c_str());
  ASSERT_EQ(scan.Scan(text.c_str(), true), SListScanResult::kOk);
  EXPECT_EQ(next.product.code, "ORVA");
  EXPECT_EQ(next.product.name, state.product.name);
  EXPECT_EQ(next.product.version, 0x01050000u);
  EXPECT_EQ(next.selfUpdateTarget.GetPath(), target.c_str());
  ASSERT_EQ(next.filesets.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(next.filesets[i].source, state.filesets[i].source);
    SMemoryStream before;
    SMemoryStream after;
    WriteFileSet(*state.filesets[i].fileset, &before, SString(), false);
    WriteFileSet(*next.filesets[i].fileset, &after, SString(), false);
    EXPECT_EQ(after.Data(), before.Data());
  }
}

// The next copy is held to the publisher's release metadata as this run
// was, also before a first install has pinned the product: the list names
// the root this run accepted (else the one its description named), and
// the next copy reads it back from its hand-off list.
TEST_F(SelfUpdateTest, TheNextRunIsHeldToTheReleaseRootOfThisRun) {
  const std::string hash(64, 'c');
  struct Case {
    const char* name;
    bool accepted;            // this run accepted release metadata (root 4)
    int64_t describedVersion;  // the description's root; 0: none
    int64_t version;          // what the next copy reads
    std::string sha256;
  } cases[] = {
      {"the root this run accepted", true, 2, 4, Sha256Hex("root 4").c_str()},
      {"the description's root", false, 2, 2, hash},
      {"none", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state = TwoFilesetProduct();
    state.product.rootVersion = c.describedVersion;
    if (c.describedVersion != 0) state.product.rootSha256 = hash.c_str();
    if (c.accepted) {
      auto release = std::make_shared<SVerifiedRelease>();
      release->rootVersion = 4;
      release->pin.rootText = "root 4";
      state.release = release;
    }
    SFileSpec list;
    ASSERT_TRUE(WriteHandOffList(state, SString(), &list));
    class SNoFetch : public SListScanHost {
      void ProductIdentified(const SProductIdentity&) override {}
      SString DefaultServerUrl() override { return SString(); }
      bool FetchList(const SString&, std::string*) override { return false; }
    } host;
    SRunState next;
    SListScan scan(next, host, "Orva Test", "2.0");
    const std::string text = testutil::ReadFile(list.GetPath().c_str());
    ASSERT_EQ(scan.Scan(text.c_str(), true), SListScanResult::kOk);
    EXPECT_EQ(next.product.rootVersion, c.version);
    EXPECT_EQ(std::string(next.product.rootSha256.c_str()), c.sha256);
    list.Delete(false);
  }
}

// After a self-update the next copy goes on with the same choice: what may
// be left out stays optional under its group (so Partial Uninstall stays
// and an update does not bring in left-out components), an install's
// left-out component stays out and a chosen one is still installed.
TEST_F(SelfUpdateTest, TheNextRunKeepsOptionalGroupsAndTheChoice) {
  struct Case {
    UpdaterMode mode;
    bool selected;
    bool listed;           // the fileset is in the hand-off list
    bool chosenForInstall;  // marked as chosen (installed although new)
  } cases[] = {
      {kModeInstall, true, true, true},
      {kModeInstall, false, false, false},
      {kModeUpdate, true, true, false},
  };
  class SNoFetch : public SListScanHost {
    void ProductIdentified(const SProductIdentity&) override {}
    SString DefaultServerUrl() override { return SString(); }
    bool FetchList(const SString&, std::string*) override { return false; }
  } host;
  for (const Case& c : cases) {
    SRunState state = TwoFilesetProduct();
    state.mode = c.mode;
    state.optionalCount = 1;
    state.filesets[1].optional = true;
    state.filesets[1].group = "Extras\\Docs \"EN\"";
    state.filesets[1].isDefault = false;
    state.filesets[1].selected = c.selected;
    SFileSpec list;
    ASSERT_TRUE(WriteHandOffList(state, CleanupPrefix("00000003.exe"), &list));
    const std::string text = testutil::ReadFile(list.GetPath().c_str());
    SRunState next;
    SListScan scan(next, host, "Orva Test", "2.0");
    ASSERT_EQ(scan.Scan(text.c_str(), true), SListScanResult::kOk) << text;
    ASSERT_EQ(next.filesets.size(), c.listed ? 2u : 1u) << text;
    EXPECT_FALSE(next.filesets[0].optional);
    EXPECT_TRUE(next.filesets[0].group.IsEmpty());
    if (!c.listed) continue;
    const SOfferedFileset& docs = next.filesets[1];
    EXPECT_EQ(docs.fileset->code, "DOC");
    EXPECT_TRUE(docs.optional) << text;
    EXPECT_EQ(docs.group, state.filesets[1].group) << text;
    EXPECT_EQ(next.optionalCount, 1);
    EXPECT_EQ(next.fromHandOff && docs.isDefault, c.chosenForInstall) << text;
  }
}

TEST_F(SelfUpdateTest, AFailedWriteLeavesNoList) {
  const SRunState state = TwoFilesetProduct();
  struct Case {
    SFileFaults::Operation op;
    int nth;
  } cases[] = {{SFileFaults::kOpenFile, 1},
               {SFileFaults::kWriteFile, 1},
               {SFileFaults::kWriteFile, 4},
               {SFileFaults::kCloseFile, 1}};
  for (const Case& c : cases) {
    SFileSpec list;
    {
      SFileFaults faults;
      faults.FailNth(c.op, c.nth);
      EXPECT_FALSE(WriteHandOffList(state, CleanupPrefix("x.exe"), &list)) << c.op;
    }
    EXPECT_EQ(HandOffListCount(), 0) << c.op << " " << c.nth;
  }
}

}  // namespace
