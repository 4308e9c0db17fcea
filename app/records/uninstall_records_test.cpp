// The records of installed filesets: the index and the brief lists, byte
// for byte over successive installs, and the system's uninstall entry.
#include "app/records/uninstall_records.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/file_faults_for_test.h"
#include "framework/file_spec.h"
#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "framework/system_registry.h"
#include "install/install_test_support_for_test.h"
#include "packlist/pack_entry.h"
#include "registry/installed_registry.h"
#include "tests/test_util.h"

namespace {

// Describes one file for MakeFileSet: where it lies below App, its size, and the single date it
// gets.
struct TestFile {
  const char* path;  // below the root folder App, "/" between folders
  // The byte count written as "datalen" in the brief list; the product's "EstimatedSize" is worked
  // out from these counts.
  int32_t datalen;
  // Used as both the creation and the modification date, which is why every list line shows the
  // same number for cdate and mdate.
  SDateTime mdate;
};

// A fileset whose root folder App holds `files`.
std::unique_ptr<SFileSet> MakeFileSet(const char* code, const char* name, SVersion version,
                                      const std::vector<TestFile>& files) {
  // The fileset owns its tree. rootFolder keeps a raw pointer to the root after ownership moves
  // into the set, so files can still be hung below it.
  auto set = std::make_unique<SFileSet>();
  set->code = code;
  set->name = name;
  set->version = version;
  // The root folder gets no dates, which is why every folder line in the expected lists reads
  // cdate="0" mdate="0".
  auto root = std::make_unique<SPackFolder>();
  root->name = "App";
  root->destination = kDestApplication;
  SPackFolder* rootFolder = root.get();
  set->SetRoot(std::move(root));
  for (const TestFile& f : files) {
    auto file = std::make_unique<SPackFile>();
    // Finds or makes the folders the path names below the root and puts the leaf name into the new
    // file. For example, "docs/readme.txt" yields a "docs" folder under App and a file named
    // "readme.txt", as the docs list expects.
    SPackFolder* parent = install_test::FolderOfPath(rootFolder, f.path, &file->name);
    file->datalen = f.datalen;
    file->cdate = f.mdate;
    file->mdate = f.mdate;
    parent->AddChild(std::move(file));
  }
  return set;
}

// On failure the EXPECT marks the test as failed but still returns, so later paths are then built
// from an empty string.
std::string SandboxPath() {
  SFileSpec sandbox;
  EXPECT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  // Because the path already ends with the separator, callers append "Uninstall" or a leaf name
  // directly.
  return sandbox.GetPath().c_str();  // ends with the separator
}

// Builds the key of one product's entry below kUninstallKeyPath, for example "...\Uninstall\Demo
// Product".
std::string UninstallKey(const char* name) { return std::string(kUninstallKeyPath) + "\\" + name; }

// Reads only under HKLM. A false result means the key or the value is missing, which the tests use
// to check that nothing was registered.
bool ReadEntry(const char* keyName, const char* value, std::string* out) {
  SString text;
  if (!SSystemRegistry::ReadString(SRegistryRoot::kLocalMachine, UninstallKey(keyName).c_str(),
                                   value, &text)) {
    return false;
  }
  *out = text.c_str();
  return true;
}

class UninstallRecordsTest : public testing::Test {
 protected:
  // The product code "demo" equals the code of the main fileset in most tests below, which is the
  // condition for writing an uninstall entry.
  void SetUp() override {
    m_product.code = "demo";
    m_product.name = "Demo Product";
    // The version 0x01020000 is written as "1.2" in the records, and 0x01030000 as "1.3".
    m_product.version = 0x01020000;
    // Mirrors UninstallFolderPath("demo") with a trailing separator, so Index() and List() can
    // append a leaf name directly.
    m_folder = SandboxPath() + "Uninstall" + kPathSeparator + "demo" + kPathSeparator;
  }
  // Both registry roots are cleaned because the scope test writes under HKCU. "Other Name" is the
  // key used by the ownership test. The scope is reset so a scope set in one test does not carry
  // into the next.
  void TearDown() override {
    DeleteUninstallFolder(m_product.code);
    ResetInstallScope();
    for (const char* name : {"Demo Product", "Other Name"}) {
      SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine, UninstallKey(name).c_str());
      SSystemRegistry::DeleteKey(SRegistryRoot::kCurrentUser, UninstallKey(name).c_str());
    }
  }

  std::string Index() const { return testutil::ReadFile(m_folder + "_.pkl"); }
  std::string List(const char* code) const {
    return testutil::ReadFile(m_folder + code + ".pkl");
  }

  SProductIdentity m_product;
  std::string m_folder;
};

// The expected head of the index for the fixture's product. The product line has no publisher
// attribute because the fixture's product names none.
constexpr const char* kIndexHead =
    "\xEF\xBB\xBF"  // the mark that declares UTF-8
    "<uninstall>\r\n"
    "<product code=\"demo\" name=\"Demo Product\" version=\"1.2\">\r\n";

// Records the main fileset, then an optional fileset, then a newer main fileset, and checks the
// exact bytes of the index and the lists after each step.
TEST_F(UninstallRecordsTest, SuccessiveInstallsRewriteTheIndexAndGrowTheLists) {
  auto mainV12 = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  auto docs = MakeFileSet("docs", "Docs", 0x01000000, {{"docs/readme.txt", 3, 50}});
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *mainV12, false, ""));
  // After the first install the list carries "uninstall" but no "optional", since the main fileset
  // was recorded as not optional.
  EXPECT_EQ(List("demo"),
            "\xEF\xBB\xBF<fileset code=\"demo\" name=\"Demo Product\" version=\"1.2\" uninstall>\r\n"
            "\t<folder name=\"App\" cdate=\"0\" mdate=\"0\">\r\n"
            "\t\t<file name=\"a.txt\" cdate=\"100\" mdate=\"100\" datalen=\"5\" "
            "type=\"1061109567\" creator=\"1061109567\">\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");

  // The group goes only on the fileset's index line as grp. Its list gets "optional" but no group.
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *docs, true, "Extras\\Docs"));
  // The main fileset's line comes first only because docs, recorded last, takes the last place.
  EXPECT_EQ(Index(), std::string(kIndexHead) +
                         "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Demo Product\" "
                         "version=\"1.2\" uninstall>\r\n"
                         "\t</fileset>\r\n"
                         "\t<fileset code=\"docs\" filesrc=\"docs.pkl\" name=\"Docs\" "
                         "version=\"1.0\" uninstall optional grp=\"Extras\\Docs\">\r\n"
                         "\t</fileset>\r\n"
                         "</product>\r\n");
  EXPECT_EQ(List("docs"),
            "\xEF\xBB\xBF<fileset code=\"docs\" name=\"Docs\" version=\"1.0\" uninstall optional>\r\n"
            "\t<folder name=\"App\" cdate=\"0\" mdate=\"0\">\r\n"
            "\t\t<folder name=\"docs\" cdate=\"0\" mdate=\"0\">\r\n"
            "\t\t\t<file name=\"readme.txt\" cdate=\"50\" mdate=\"50\" datalen=\"3\" "
            "type=\"1061109567\" creator=\"1061109567\">\r\n"
            "\t\t</folder>\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");

  // The main fileset again, a newer version that no longer carries a.txt:
  // its line moves last with the new version, and its list keeps a.txt
  // beside the new b.txt, so that an uninstall removes both.
  auto mainV13 = MakeFileSet("demo", "Demo Product", 0x01030000, {{"b.txt", 7, 200}});
  // Recording "demo" again merges the new tree into the existing demo.pkl instead of replacing it.
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *mainV13, false, ""));
  // Recording demo again moves its line behind docs and updates its version to 1.3.
  EXPECT_EQ(Index(), std::string(kIndexHead) +
                         "\t<fileset code=\"docs\" filesrc=\"docs.pkl\" name=\"Docs\" "
                         "version=\"1.0\" uninstall optional grp=\"Extras\\Docs\">\r\n"
                         "\t</fileset>\r\n"
                         "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Demo Product\" "
                         "version=\"1.3\" uninstall>\r\n"
                         "\t</fileset>\r\n"
                         "</product>\r\n");
  // The merged list keeps a.txt with its old dates and size, and places b.txt after it within the
  // same App folder.
  EXPECT_EQ(List("demo"),
            "\xEF\xBB\xBF<fileset code=\"demo\" name=\"Demo Product\" version=\"1.3\" uninstall>\r\n"
            "\t<folder name=\"App\" cdate=\"0\" mdate=\"0\">\r\n"
            "\t\t<file name=\"a.txt\" cdate=\"100\" mdate=\"100\" datalen=\"5\" "
            "type=\"1061109567\" creator=\"1061109567\">\r\n"
            "\t\t<file name=\"b.txt\" cdate=\"200\" mdate=\"200\" datalen=\"7\" "
            "type=\"1061109567\" creator=\"1061109567\">\r\n"
            "\t</folder>\r\n"
            "</fileset>\r\n");
}

// Each case writes an old index by hand and then records the main fileset, to show which old lines
// survive and in what order.
TEST_F(UninstallRecordsTest, OldIndexLinesAreKeptByCodeWithoutRegardToCase) {
  struct Case {
    const char* label;
    const char* oldLines;  // fileset lines (and others) after the product line
    const char* kept;      // the lines written before the new one
  } cases[] = {
      {"a code differing only in case stays beside",
       "\t<fileset code=\"Demo\" filesrc=\"Demo.pkl\" name=\"Upper\" version=\"1.0\" uninstall>\r\n"
       "\t</fileset>\r\n",
       "\t<fileset code=\"Demo\" filesrc=\"Demo.pkl\" name=\"Upper\" version=\"1.0\" uninstall>\r\n"
       "\t</fileset>\r\n"},
      {"the same code is replaced by the new line",
       "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Old\" version=\"0.9\" uninstall>\r\n"
       "\t</fileset>\r\n",
       ""},
      {"a later line of a code replaces an earlier one; lines are ordered by code",
       "\t<fileset code=\"zeta\" name=\"Z\">\r\n"
       "\t<fileset code=\"x\" name=\"first\">\r\n"
       "<fileset code=\"X\" name=\"second\">\r\n"
       "\t<fileset code=\"_under\" name=\"U\">\r\n",
       "\t<fileset code=\"_under\" name=\"U\">\r\n\t</fileset>\r\n"
       "<fileset code=\"X\" name=\"second\">\r\n\t</fileset>\r\n"
       "\t<fileset code=\"zeta\" name=\"Z\">\r\n\t</fileset>\r\n"},
      {"lines that are no fileset line, or name no code, are dropped",
       "\t<Fileset code=\"upper\">\r\n"
       "\t<fileset name=\"no code\">\r\n"
       "<junk code=\"j\">\r\n",
       ""},
      {"lines ending in a bare LF are read too",
       "\t<fileset code=\"lf\" name=\"L\">\n\t</fileset>\n",
       "\t<fileset code=\"lf\" name=\"L\">\r\n\t</fileset>\r\n"},
  };
  // The same main fileset is recorded in every case, so its line is always the one written last.
  auto main = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  // Every rewritten index ends with the demo line, its closing line and the product's closing
  // line.
  const std::string newLine =
      "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Demo Product\" version=\"1.2\" "
      "uninstall>\r\n\t</fileset>\r\n</product>\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SFileSpec folder;
    // The folder is made here because the old index is written before any record exists.
    ASSERT_TRUE(UninstallFolder("demo", true, &folder));
    {
      SFileStream out;
      ASSERT_TRUE(out.Open(m_folder.c_str() + SString("_.pkl"), SFileStream::kWrite));
      // The old index reuses the current head, so only the fileset lines differ between cases.
      const std::string old = std::string(kIndexHead) + c.oldLines + "</product>\r\n";
      out.Write(old.data(), static_cast<int64_t>(old.size()));
      ASSERT_TRUE(out.Close());
    }
    // The result is checked by comparing the whole index, not by checking for a line.
    ASSERT_TRUE(RecordInstalledFileSet(m_product, *main, false, ""));
    // In the third case "x" and "X" count as one code, so the later "X" line wins. The kept lines
    // sort ignoring case: "_under" < "x" < "zeta". Each kept line keeps its own text, even without
    // its tab, and is followed by a fresh "\t</fileset>\r\n". An old code that equals "demo"
    // exactly is replaced, while "Demo" stays.
    EXPECT_EQ(Index(), std::string(kIndexHead) + c.kept + newLine);
    // Deleting the folder between cases means each case starts from its hand-written index alone.
    DeleteUninstallFolder("demo");
  }
}

// An index written before indexes declared UTF-8 holds group texts as they
// were, in the ANSI code page (Windows-1252 here): the lines kept from it
// are read in that code page, so that the new index, which declares UTF-8,
// still names the same group.
TEST_F(UninstallRecordsTest, LinesOfAnIndexWithoutTheMarkKeepTheirMeaning) {
  // The folder is made before the hand-written index, which lacks the leading UTF-8 mark.
  SFileSpec folder;
  ASSERT_TRUE(UninstallFolder("demo", true, &folder));
  {
    SFileStream out;
    ASSERT_TRUE(out.Open(m_folder.c_str() + SString("_.pkl"), SFileStream::kWrite));
    const std::string old =
        "<uninstall>\r\n<product code=\"demo\" name=\"Demo Product\" version=\"1.2\">\r\n"
        "\t<fileset code=\"extra\" filesrc=\"extra.pkl\" name=\"Extra\" version=\"1.0\" uninstall "
        "optional grp=\"Caf\xE9\">\r\n\t</fileset>\r\n</product>\r\n";
    out.Write(old.data(), static_cast<int64_t>(old.size()));
    ASSERT_TRUE(out.Close());
  }
  auto main = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *main, false, ""));
  // The new index starts with the mark, and the group's single non-ASCII byte comes back in its
  // two-byte UTF-8 form.
  EXPECT_EQ(Index(), std::string(kIndexHead) +
                         "\t<fileset code=\"extra\" filesrc=\"extra.pkl\" name=\"Extra\" "
                         "version=\"1.0\" uninstall optional grp=\"Caf\xC3\xA9\">\r\n\t</fileset>\r\n"
                         "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Demo Product\" "
                         "version=\"1.2\" uninstall>\r\n\t</fileset>\r\n</product>\r\n");
}

// Only the key named after the fileset is checked. An entry is expected only when the code equals
// the product code exactly and the fileset is not optional.
TEST_F(UninstallRecordsTest, OnlyTheMainFilesetInstalledAsNotOptionalIsRegistered) {
  struct Case {
    const char* label;
    const char* code;
    const char* name;
    bool optional;
    bool registered;
  } cases[] = {
      {"main fileset", "demo", "Demo Product", false, true},
      {"main fileset installed as optional", "demo", "Demo Product", true, false},
      {"another fileset", "docs", "Demo Product", false, false},
      {"the code compares with case", "DEMO", "Demo Product", false, false},
      {"a name that would reach into another key", "demo", "Run\\Evil", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto set = MakeFileSet(c.code, c.name, 0x01020000, {{"a.txt", 5, 100}});
    // Recording still succeeds in every case; only the registry entry differs.
    ASSERT_TRUE(RecordInstalledFileSet(m_product, *set, c.optional, ""));
    std::string value;
    EXPECT_EQ(ReadEntry(c.name, "UninstallString", &value), c.registered);
    if (c.registered) {
      const std::string sandbox = SandboxPath();
      // The installer's file name differs by platform, so the expected command is built per build.
      const std::string updater = kWindowsBuild ? "Updater.exe" : "Updater";
      // The expected command is the quoted installer path, a blank, then the unquoted index path,
      // matching what UninstallCommand builds.
      EXPECT_EQ(value, "\"" + sandbox + updater + "\" " + sandbox + "Uninstall" + kPathSeparator +
                           "demo" + kPathSeparator + "_.pkl");
      EXPECT_EQ(value, UninstallCommand("demo").c_str());
      ASSERT_TRUE(ReadEntry(c.name, "DisplayName", &value));
      EXPECT_EQ(value, c.name);
    }
    // Each case deletes its key and folder so the next one starts empty. For unregistered cases
    // this deletes a key that does not exist.
    SSystemRegistry::DeleteKey(SRegistryRoot::kLocalMachine, UninstallKey(c.name).c_str());
    DeleteUninstallFolder("demo");
  }
}

// The entry tells the system's list of programs what it shows and how to
// remove the product without a question; its size follows every fileset
// recorded after the main one.
TEST_F(UninstallRecordsTest, TheEntryDescribesTheProduct) {
  // A publisher is set so the "Publisher" value and the publisher attribute on the index's product
  // line can both be checked.
  m_product.publisher = "Varnholt Software";
  SUninstallEntryFacts facts;
  // The facts hold sandbox paths only so that their GetPath() texts give known expected values.
  facts.installLocation = SFileSpec(SString(SandboxPath().c_str()));
  facts.program = SFileSpec(SString((SandboxPath() + "Uninstall").c_str()));
  auto main = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.bin", 3000, 100}});
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *main, false, "", facts));
  const std::string sandbox = SandboxPath();
  const std::string updater = kWindowsBuild ? "Updater.exe" : "Updater";
  // The quiet option sits between the quoted installer and the index path.
  const std::string quiet = kWindowsBuild ? "/quiet" : "--quiet";
  struct Case {
    const char* value;
    std::string expected;
  } cases[] = {
      {"QuietUninstallString", "\"" + sandbox + updater + "\" " + quiet + " " + sandbox +
                                   "Uninstall" + kPathSeparator + "demo" + kPathSeparator +
                                   "_.pkl"},
      {"DisplayVersion", "1.2"},
      {"Publisher", "Varnholt Software"},
      {"InstallLocation", facts.installLocation.GetPath().c_str()},
      {"DisplayIcon", facts.program.GetPath().c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string value;
    ASSERT_TRUE(ReadEntry("Demo Product", c.value, &value));
    EXPECT_EQ(value, c.expected);
  }
  const SString key = UninstallKey("Demo Product").c_str();
  uint32_t number = 0;
  // NoRepair is a number value, not a string, so it is read with ReadNumber.
  ASSERT_TRUE(SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, key, "NoRepair", &number));
  EXPECT_EQ(number, 1u);
  ASSERT_TRUE(
      SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, key, "EstimatedSize", &number));
  // 3000 / 1024 is about 2.93 KiB, which becomes 3.
  EXPECT_EQ(number, 3u);  // 3000 bytes, rounded up
  auto docs = MakeFileSet("docs", "Docs", 0x01000000, {{"d.txt", 2000, 100}});
  // The docs fileset is optional, so it writes no entry of its own, but recording it still updates
  // the main entry's size.
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *docs, true, "Extras"));
  ASSERT_TRUE(
      SSystemRegistry::ReadNumber(SRegistryRoot::kLocalMachine, key, "EstimatedSize", &number));
  // 3000 plus 2000 bytes of listed files gives 5 KiB, whether the rounding is done per file (3 +
  // 2) or on the total (4.88 rounded up).
  EXPECT_EQ(number, 5u);
  // In the index the publisher follows the version on the product line.
  EXPECT_NE(Index().find("version=\"1.2\" publisher=\"Varnholt Software\">"), std::string::npos)
      << Index();
  // Removing the entry takes every value with it.
  EXPECT_TRUE(RemoveUninstallEntry(m_product, {}));
  std::string value;
  // One value that was written is checked to be absent, which shows the whole key went.
  EXPECT_FALSE(ReadEntry("Demo Product", "QuietUninstallString", &value));
}

TEST_F(UninstallRecordsTest, TheEntryIsRemovedOnlyWhereItIsThisProductsOwn) {
  // The main fileset has a name that differs from the product name, so its entry lands under
  // "Other Name" and not "Demo Product".
  auto main = MakeFileSet("demo", "Other Name", 0x01020000, {{"a.txt", 5, 100}});
  ASSERT_TRUE(RecordInstalledFileSet(m_product, *main, false, ""));
  // Another program's entry under the product's name.
  ASSERT_TRUE(SSystemRegistry::WriteString(SRegistryRoot::kLocalMachine,
                                           UninstallKey("Demo Product").c_str(), "UninstallString",
                                           "\"C:\\Elsewhere\\uninst.exe\""));
  // Under the product name alone the entry is not found; the foreign one
  // stays.
  EXPECT_FALSE(RemoveUninstallEntry(m_product, {}));
  std::string value;
  // The foreign key survives because its UninstallString is not UninstallCommand("demo").
  EXPECT_TRUE(ReadEntry("Demo Product", "UninstallString", &value));
  EXPECT_TRUE(ReadEntry("Other Name", "UninstallString", &value));
  // The main fileset's name, as the index wrote it, finds it.
  EXPECT_TRUE(RemoveUninstallEntry(m_product, {"Other%20Name"}));
  // "%20" in the given key name is decoded to a blank, so the key "Other Name" is matched and
  // removed with all its values.
  EXPECT_FALSE(ReadEntry("Other Name", "UninstallString", &value));
  EXPECT_FALSE(ReadEntry("Other Name", "DisplayName", &value));
  // The foreign entry under the product name is still left untouched.
  EXPECT_TRUE(ReadEntry("Demo Product", "UninstallString", &value));
}

TEST_F(UninstallRecordsTest, CodesThatAreNoPlainNamesMakeNoFolder) {
  auto set = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  // Each value either is empty, is "." or "..", or holds a separator, which would take a folder or
  // list path outside the product's own folder.
  for (const char* code : {"", ".", "..", "../demo", "a/b", "a\\b"}) {
    SCOPED_TRACE(code);
    SProductIdentity product = m_product;
    product.code = code;
    // An unsafe product code fails before anything is written.
    EXPECT_FALSE(RecordInstalledFileSet(product, *set, false, ""));
    SFileSpec folder;
    EXPECT_FALSE(UninstallFolder(code, true, &folder));
    EXPECT_TRUE(UninstallCommand(code).IsEmpty());
    // Here the product code is fine but the fileset code is unsafe. Its list would be named code +
    // ".pkl", so "../demo" would point at "Uninstall/demo.pkl".
    auto badSet = MakeFileSet(code, "Bad", 0x01000000, {});
    EXPECT_FALSE(RecordInstalledFileSet(m_product, *badSet, false, ""));
  }
  // Nothing was written beside or above the Uninstall folder either.
  EXPECT_FALSE(testutil::FileExists(SandboxPath() + "_.pkl"));
  // An index for the product code ".." would resolve to "Uninstall/_.pkl", and this checks it was
  // not written.
  EXPECT_FALSE(testutil::FileExists(SandboxPath() + "Uninstall" + kPathSeparator + "_.pkl"));
  EXPECT_FALSE(testutil::FileExists(SandboxPath() + "Uninstall" + kPathSeparator + "demo.pkl"));
}

TEST_F(UninstallRecordsTest, AListThatDoesNotReadIsNotReplaced) {
  SFileSpec folder;
  ASSERT_TRUE(UninstallFolder("demo", true, &folder));
  testutil::ScratchDir unused;
  {
    SFileStream out;
    ASSERT_TRUE(out.Open(m_folder.c_str() + SString("demo.pkl"), SFileStream::kWrite));
    // Ten bytes that do not parse as a pack list.
    out.Write("not a list", 10);
    ASSERT_TRUE(out.Close());
  }
  auto set = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  // The old list cannot be read for merging, so recording fails instead of overwriting it.
  EXPECT_FALSE(RecordInstalledFileSet(m_product, *set, false, ""));
  // The unreadable list is left byte for byte.
  EXPECT_EQ(List("demo"), "not a list");
}

TEST_F(UninstallRecordsTest, AFailedWriteLeavesTheOldFilesWhole) {
  auto v12 = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.txt", 5, 100}});
  auto v13 = MakeFileSet("demo", "Demo Product", 0x01030000, {{"b.txt", 7, 200}});
  auto docs = MakeFileSet("docs", "Docs", 0x01000000, {{"readme.txt", 3, 50}});
  // Each step of the one-step replace is failed in turn: writing the file beside, syncing it, and
  // renaming it over the old one.
  for (SFileFaults::Operation op :
       {SFileFaults::kWriteFile, SFileFaults::kSyncFile, SFileFaults::kReplaceWithNewFile}) {
    for (int nth : {1, 2}) {  // the list is written first, then the index
      SCOPED_TRACE(testing::Message() << "operation " << op << ", call " << nth);
      // Each round starts from a fresh record of v12, so the files compared afterwards are known.
      DeleteUninstallFolder("demo");
      ASSERT_TRUE(RecordInstalledFileSet(m_product, *v12, false, ""));
      const std::string index = Index();
      const std::string list = List("demo");
      {
        SFileFaults faults;
        faults.FailNth(op, nth);
        // Installing v13 over v12 under the injected fault must report failure.
        EXPECT_FALSE(RecordInstalledFileSet(m_product, *v13, false, ""));
      }
      // The index is unchanged in both rounds: after a list failure it is never written, and after
      // an index failure the old one is kept.
      EXPECT_EQ(Index(), index);
      // When the second write fails, the list has already been replaced with the merged one, so it
      // is compared only when the list itself failed.
      if (nth == 1) {
        EXPECT_EQ(List("demo"), list);
      }
      std::vector<SString> names;
      ASSERT_TRUE(SFileSpec(m_folder.c_str()).ListChildren(&names));
      // Only _.pkl and demo.pkl may remain. A leftover file written beside them would make three.
      EXPECT_EQ(names.size(), 2u) << "a temporary file was left behind";
      // A new fileset whose index line could not be written leaves an index
      // that still reads: it does not name the new list.
      {
        SFileFaults faults;
        faults.FailNth(op, nth);
        // In the second round docs.pkl has already been written, but the old index does not name
        // docs, so nothing points at it.
        EXPECT_FALSE(RecordInstalledFileSet(m_product, *docs, true, ""));
      }
      EXPECT_EQ(Index(), index);
    }
  }
}

TEST_F(UninstallRecordsTest, TheIndexIsRewrittenWithTheFilesetsThatRemain) {
  // Unlike RecordInstalledFileSet, the index is written in the order given here, not sorted by
  // code.
  std::vector<SOfferedFileset> offered(2);
  offered[0].fileset = MakeFileSet("demo", "Demo Product", 0x01020000, {});
  // The name holds quotes and a percent sign to show escaping: '"' becomes %22 and "100%" becomes
  // "100%25".
  offered[1].fileset = MakeFileSet("extra", "Extra \"Tools\" 100%", 0x02000000, {});
  offered[1].optional = true;
  offered[1].group = "Tools\\More";
  SProductIdentity product = m_product;
  // The product name's ">" becomes %3E on the product line.
  product.name = "Demo \"Quoted\" >";
  SFileSpec folder;
  // The folder is made first, since the rewrite only writes the index into it.
  ASSERT_TRUE(UninstallFolder("demo", true, &folder));
  // The backslash in the group is written as it stands; only quotes, ">" and "%" are escaped.
  ASSERT_TRUE(RewriteUninstallIndex(product, {&offered[1], &offered[0]}));
  // Quotes, ">" and "%" are escaped in every value so that no text can end
  // the element or add an attribute; the reader decodes them back.
  EXPECT_EQ(Index(),
            "\xEF\xBB\xBF<uninstall>\r\n"
            "<product code=\"demo\" name=\"Demo %22Quoted%22 %3E\" version=\"1.2\">\r\n"
            "\t<fileset code=\"extra\" filesrc=\"extra.pkl\" name=\"Extra %22Tools%22 100%25\" "
            "version=\"2.0\" uninstall optional grp=\"Tools\\More\">\r\n"
            "\t</fileset>\r\n"
            "\t<fileset code=\"demo\" filesrc=\"demo.pkl\" name=\"Demo Product\" "
            "version=\"1.2\" uninstall>\r\n"
            "\t</fileset>\r\n"
            "</product>\r\n");
}

// Each scope's records: the entry under its own registry root only, found
// again from where the records are, and removed from there.
TEST_F(UninstallRecordsTest, EachScopeWritesFindsAndRemovesItsOwnEntry) {
  // Each scope paired with the registry root its entry must use, and the root that must stay
  // empty.
  const struct {
    SInstallScope scope;
    SRegistryRoot root;
    SRegistryRoot otherRoot;
  } cases[] = {
      {SInstallScope::kThisUser, SRegistryRoot::kCurrentUser, SRegistryRoot::kLocalMachine},
      {SInstallScope::kAllUsers, SRegistryRoot::kLocalMachine, SRegistryRoot::kCurrentUser},
  };
  const SString key = UninstallKey("Demo Product").c_str();
  for (const auto& c : cases) {
    SCOPED_TRACE(InstallScopeName(c.scope));
    // Set before recording, so the records and the entry go to this scope's places.
    SetInstallScope(c.scope);
    // Recomputed after the scope changes, because the sandbox path is read again under the new
    // scope.
    m_folder = SandboxPath() + "Uninstall" + kPathSeparator + "demo" + kPathSeparator;
    auto main = MakeFileSet("demo", "Demo Product", 0x01020000, {{"a.bin", 10, 100}});
    ASSERT_TRUE(RecordInstalledFileSet(m_product, *main, false, ""));
    SString command;
    EXPECT_TRUE(SSystemRegistry::ReadString(c.root, key, "UninstallString", &command));
    EXPECT_EQ(command, UninstallCommand("demo"));
    // The other root must hold no entry, so each scope writes only under its own root.
    EXPECT_FALSE(SSystemRegistry::ReadString(c.otherRoot, key, "UninstallString", &command));

    // A later run that was not told the scope finds it from the records.
    ResetInstallScope();
    // Seeded with the opposite scope, so a lookup that succeeded without writing the result would
    // fail the next check.
    SInstallScope found = c.scope == SInstallScope::kAllUsers ? SInstallScope::kThisUser
                                                              : SInstallScope::kAllUsers;
    ASSERT_TRUE(FindRecordedInstallScope("demo", &found));
    EXPECT_EQ(found, c.scope);
    // ResetInstallScope left no chosen scope, so the recorded one is adopted.
    EXPECT_TRUE(AdoptRecordedInstallScope("demo"));
    EXPECT_EQ(CurrentInstallScope(), c.scope);
    // A scope the command line chose is kept.
    EXPECT_FALSE(AdoptRecordedInstallScope("demo"));

    // Removal looks under the adopted scope's root, which is where the entry was written.
    EXPECT_TRUE(RemoveUninstallEntry(m_product, {}));
    EXPECT_FALSE(SSystemRegistry::ReadString(c.root, key, "UninstallString", &command));
    EXPECT_TRUE(DeleteUninstallFolder("demo"));
    // With the folder gone, no scope holds the product's index any more.
    EXPECT_FALSE(FindRecordedInstallScope("demo", &found));
    ResetInstallScope();
  }
}

TEST_F(UninstallRecordsTest, NoScopeIsFoundForAProductWithoutRecords) {
  // Unsafe codes are included as well, and must also find no scope and adopt none.
  for (const char* code : {"demo", "..", ""}) {
    SCOPED_TRACE(code);
    SInstallScope found = SInstallScope::kAllUsers;
    EXPECT_FALSE(FindRecordedInstallScope(code, &found));
    EXPECT_FALSE(AdoptRecordedInstallScope(code));
    // A failed adoption leaves the run with no scope set.
    EXPECT_FALSE(InstallScopeWasSet());
  }
}

// The files other installed products record: each at the location its
// registry record names (one without a record counts at the location
// given), never this product's own, and only the filesets its index names.
TEST_F(UninstallRecordsTest, FilesOfOtherProductsLieWhereTheirProductsWereInstalled) {
  testutil::ScratchDir dir;
  // Points the installation registry at a file in the scratch folder, so SetInstall and the lookup
  // below do not touch the real one.
  SetRegistryPathForTesting(dir.Join("inet_registry").c_str());
  const SFileSpec mine(dir.MakeDir("mine").c_str());
  const SFileSpec theirs(dir.MakeDir("theirs").c_str());
  struct Installed {
    const char* code;
    const SFileSpec* location;  // null: no install record
    const char* file;
  } products[] = {{"demo", &mine, "own.txt"},
                  {"other", &theirs, "other.txt"},
                  {"norecord", nullptr, "norecord.txt"}};
  // Each product records one fileset with one file; "norecord" gets no install location in the
  // registry.
  for (const Installed& p : products) {
    SProductIdentity product;
    product.code = p.code;
    product.name = p.code;
    if (p.location != nullptr) {
      // The recorded location is the App folder within the product's own folder.
      SFileSpec app = *p.location;
      ASSERT_TRUE(app.Child("App"));
      ASSERT_TRUE(SetInstall(p.code, app));
    }
    ASSERT_TRUE(RecordInstalledFileSet(product, *MakeFileSet(p.code, p.code, 0x01000000,
                                                             {{p.file, 1, 1000}}),
                                       false, ""));
  }
  // A list the index does not name (its fileset was removed) counts not.
  const std::string otherFolder = SandboxPath() + "Uninstall" + kPathSeparator + "other" +
                                  kPathSeparator;
  // A copy of other's list under another name, with other.txt renamed, sits in other's folder but
  // is never named by its index.
  std::string gone = testutil::ReadFile(otherFolder + "other.pkl");
  const size_t name = gone.find("other.txt");
  ASSERT_NE(name, std::string::npos);
  // 9 is the length of "other.txt", which is replaced by "gone.txt".
  gone.replace(name, 9, "gone.txt");
  SFileStream out;
  ASSERT_TRUE(out.Open((otherFolder + "gone.pkl").c_str(), SFileStream::kWrite));
  ASSERT_TRUE(out.Write(gone.data(), static_cast<int64_t>(gone.size())) && out.Close());

  SFileOwners owners;
  // "mine" is the fallback location, so norecord's file is counted as lying where demo's own files
  // do.
  ASSERT_TRUE(FilesOfOtherProducts("demo", mine, &owners));
  // The other products' folders and the registry path are cleaned before the comparison, so a
  // failed EXPECT leaves nothing behind. demo's folder is removed by TearDown.
  for (const char* code : {"other", "norecord"}) DeleteUninstallFolder(code);
  SetRegistryPathForTesting(SString());
  // demo's own file is absent, gone.txt is absent because its list is not named, other.txt lies
  // under theirs, and norecord.txt lies under the fallback.
  const SFileOwners expected = {
      {OwnedFileKey(theirs, "/App/other.txt"), "other"},
      {OwnedFileKey(mine, "/App/norecord.txt"), "norecord"},
  };
  EXPECT_EQ(owners, expected);
}

}  // namespace
