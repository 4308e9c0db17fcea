// The list scan: lists and the run state they give, with list fetching played
// by a fake host.
#include "app/list_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "tests/test_util.h"

namespace {

// The fake host answers every fetch itself, so this URL is only compared with what the scan asked
// for and is never contacted.
const char kDefaultUrl[] = "http://127.0.0.1:1/tollan/cgi-bin/package.pl";

// Fetches by handing out one text (null: the fetch gives up) and records what
// it was asked.
class SFakeHost : public SListScanHost {
 public:
  const char* fetchText = nullptr;
  std::vector<std::string> fetches;
  // Gets one entry per ProductIdentified call, an empty string when the product element has no
  // name, so a case with a followed list source expects two entries: the local product, then the
  // fetched one.
  std::vector<std::string> identified;  // install names, in order

  void ProductIdentified(const SProductIdentity& product) override {
    identified.push_back(product.installName.c_str());
  }
  SString DefaultServerUrl() override { return kDefaultUrl; }
  // Each requested URL is recorded before answering, so a fetch that gives up still shows in
  // `fetches`.
  bool FetchList(const SString& url, std::string* text) override {
    fetches.push_back(url.c_str());
    // Returning false is what the scan turns into kAbandoned, as the "a fetch given up" case
    // expects.
    if (fetchText == nullptr) return false;
    *text = fetchText;
    return true;
  }
};

// One offered fileset in a line: code, source, group and flags.
std::string Describe(const SOfferedFileset& offered) {
  // Always prints the angle brackets, so a fileset with no source reads "<>", as in "first <>
  // default selected".
  std::string line = std::string(offered.fileset->code.c_str()) + " <" +
                     offered.source.c_str() + ">";
  if (!offered.group.IsEmpty()) line += std::string(" grp=") + offered.group.c_str();
  if (offered.optional) line += " optional";
  if (offered.isDefault) line += " default";
  if (offered.selected) line += " selected";
  return line;
}

// A fileset with one file, as a package server lists it.
std::string FileSet(const std::string& code, const std::string& filesrc) {
  // Gives the one file every attribute it needs. The "cannot be read" cases leave a file bare, and
  // that makes the whole scan kInvalid.
  return "<fileset code=\"" + code + "\" name=\"" + code + "\" filesrc=\"" + filesrc +
         "\"><file name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" "
         "datachk=\"1\" datalen=\"1\"></fileset>";
}

// Tests that share one scan across several calls use these members. They are declared in this
// order so that m_scan's references bind to a state and host that are already constructed.
class ListScanTest : public testing::Test {
 protected:
  SRunState m_state;
  SFakeHost m_host;
  // The same program name and version as in the table test, checked in the client identification
  // below.
  SListScan m_scan{m_state, m_host, "Orva Test", "2.0"};
};

// Trace of "default list source replaces the rest": the local product "Local" is identified, and
// listsrc="default" fetches kDefaultUrl. The fetched product "Remote" then replaces code, names
// and filesets, so setF never appears and `identified` is {"Local", "Remote"}.
TEST(ListScanTableTest, ListsGiveTheirState) {
  const std::string setF = FileSet("f", "http://h/p#f");
  const std::string setG = FileSet("g", "http://h/p#g");
  const std::string remote = "<product code=\"r\" name=\"Remote\">" + FileSet("r", "http://s/r") +
                             "</product>";
  struct Case {
    const char* name;
    std::string text;
    // Points into `remote`, which outlives the loop. A null pointer makes the fake host give up.
    const char* fetched;  // what a fetch gives; null: the fetch gives up
    SListScanResult result;
    UpdaterMode mode;
    const char* code;
    const char* installCode;
    const char* installName;
    bool internet;
    std::vector<std::string> filesets;
    int optionalCount;
    std::vector<std::string> fetches;
    std::vector<std::string> identified;
  } cases[] = {
      {"product with defaults",
       "<product code=\"p\" name=\"Prod\" version=\"2.5\">" + setF + "</product>", nullptr,
       SListScanResult::kOk, kModeUpdate, "p", "p", "Prod", true,
       {"f <http://h/p#f> default selected"}, 0, {}, {"Prod"}},
      {"install code and name, not from the internet",
       "<product code=\"p\" name=\"Prod\" install_code=\"ic\" install_name=\"In\" "
       "internet=\"no\">" + setF,
       nullptr, SListScanResult::kOk, kModeUpdate, "p", "ic", "In", false,
       {"f <http://h/p#f> default selected"}, 0, {}, {"In"}},
      {"names in any case; /product ends the scan",
       "<PRODUCT CODE=\"p\" NAME=\"Prod\" internet=\"yes\">" + setF + "</Product>" + setG,
       nullptr, SListScanResult::kOk, kModeUpdate, "p", "p", "Prod", true,
       {"f <http://h/p#f> default selected"}, 0, {}, {"Prod"}},
      {"other elements are skipped",
       "<comment text=\"<\"><product code=\"p\"><note>" + setF + "<ignored x>" + setG, nullptr,
       SListScanResult::kOk, kModeUpdate, "p", "p", "", true,
       {"f <http://h/p#f> default selected", "g <http://h/p#g> default selected"}, 0, {}, {""}},
      {"a fileset before any product is the whole list",
       "<fileset code=\"first\" name=\"First\" version=\"1.2\" optional>"
       "<file name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" datachk=\"1\" "
       "datalen=\"1\"></fileset>" + setG,
       nullptr, SListScanResult::kOk, kModeUpdate, "first", "", "", false,
       {"first <> default selected"}, 1, {}, {}},
      {"a fileset that cannot be read",
       "<product code=\"p\"><fileset code=\"p\" name=\"P\"><folder><file name=\"f\"></fileset>",
       nullptr, SListScanResult::kInvalid, kModeUpdate, "p", "p", "", true, {}, 0, {}, {""}},
      {"uninstall list",
       "<uninstall>\r\n<product code=\"demo\" name=\"Demo\" version=\"1.0\">\r\n"
       "<fileset code=\"demo\" name=\"Demo\" filesrc=\"a\" uninstall>\r\n\t</fileset>\r\n"
       "<fileset code=\"extra\" name=\"Extra\" filesrc=\"b\" optional grp=\"Tools\">\r\n"
       "\t</fileset>\r\n</product>\r\n",
       nullptr, SListScanResult::kOk, kModeUninstall, "demo", "demo", "Demo", true,
       {"demo <a> default selected", "extra <b> grp=Tools optional default selected"}, 1, {},
       {"Demo"}},
      {"default list source replaces the rest",
       "<product code=\"p\" name=\"Local\" listsrc=\"default\">" + setF, remote.c_str(),
       SListScanResult::kOk, kModeUpdate, "r", "r", "Remote", true,
       {"r <http://s/r> default selected"}, 0, {kDefaultUrl}, {"Local", "Remote"}},
      {"http list source",
       "<product code=\"p\" listsrc=\"http://example.invalid/list\">" + setF, remote.c_str(),
       SListScanResult::kOk, kModeUpdate, "r", "r", "Remote", true,
       {"r <http://s/r> default selected"}, 0, {"http://example.invalid/list"}, {"", "Remote"}},
      {"only http list sources are fetched",
       "<product code=\"p\" listsrc=\"ftp://example.invalid/list\">" + setF, remote.c_str(),
       SListScanResult::kAbandoned, kModeUpdate, "p", "p", "", true, {}, 0, {}, {""}},
      {"a list source without a product code ends the scan",
       "<product listsrc=\"default\">" + setF, remote.c_str(), SListScanResult::kOk,
       kModeUpdate, "", "", "", true, {}, 0, {}, {""}},
      {"a fetch given up",
       "<product code=\"p\" listsrc=\"default\">" + setF, nullptr, SListScanResult::kAbandoned,
       kModeUpdate, "p", "p", "", true, {}, 0, {kDefaultUrl}, {""}},
      {"an invalid fetched list",
       "<product code=\"p\" listsrc=\"default\">",
       "<product code=\"r\"><fileset code=\"r\"><folder><file name=\"f\"></fileset>",
       SListScanResult::kInvalid, kModeUpdate, "r", "r", "", true, {}, 0, {kDefaultUrl},
       {"", ""}},
  };
  // Each case builds a fresh state, host and scan, so a product seen, or sources followed, in one
  // case cannot leak into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state;
    SFakeHost host;
    host.fetchText = c.fetched;
    SListScan scan(state, host, "Orva Test", "2.0");
    // Every text here is scanned as a non-hand-off list.
    EXPECT_EQ(scan.Scan(c.text.c_str(), false), c.result);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.product.code, c.code);
    EXPECT_EQ(state.product.installCode, c.installCode);
    EXPECT_EQ(state.product.installName, c.installName);
    EXPECT_EQ(state.product.internet, c.internet);
    std::vector<std::string> filesets;
    for (const SOfferedFileset& offered : state.filesets) filesets.push_back(Describe(offered));
    EXPECT_EQ(filesets, c.filesets);
    // Counts only filesets marked optional; in the uninstall case that is "extra", which gives 1.
    EXPECT_EQ(state.optionalCount, c.optionalCount);
    // An empty expectation also proves that no list source was fetched, as with the ftp source or
    // a product without a code.
    EXPECT_EQ(host.fetches, c.fetches);
    EXPECT_EQ(host.identified, c.identified);
    // The connection URL is compared only when something was fetched; it should be the last URL
    // asked for.
    if (!c.fetches.empty()) {
      EXPECT_EQ(state.server.url, c.fetches.back().c_str());
    }
  }
}

// The install code, not the product code, is what the server is told.
TEST_F(ListScanTest, TheProductNamesTheInstallerToTheServer) {
  ASSERT_EQ(m_scan.Scan("<product code=\"p\" install_code=\"ic\">", false), SListScanResult::kOk);
  EXPECT_EQ(m_state.server.productCode, "ic");
  // Program name, install code, program version, then the system in brackets.
  std::string id = m_state.server.clientIdentification.c_str();
  // `rfind` from position 0 matches only at the start, so this checks a prefix. The system
  // description in brackets varies, and only its closing bracket is checked.
  EXPECT_EQ(id.rfind("Orva Test ic/2.0 (", 0), 0u) << id;
  EXPECT_EQ(id.back(), ')') << id;
}

// The scan and its counter live in the fixture, so the second scan shows that the count starts
// again per scan rather than per SListScan.
TEST_F(ListScanTest, AListSourceThatLeadsOnAndOnIsInvalid) {
  // The server's list names the server again.
  m_host.fetchText = "<product code=\"p\" listsrc=\"default\">";
  // Every fetched list names the default source again. The scan stops after exactly
  // kMaxListSources fetches and fails the chain as invalid instead of looping forever.
  EXPECT_EQ(m_scan.Scan(m_host.fetchText, false), SListScanResult::kInvalid);
  EXPECT_EQ(m_host.fetches.size(), static_cast<size_t>(SListScan::kMaxListSources));
  // The chain is counted per scan: the next one may follow sources again.
  m_host.fetchText = "<product code=\"p\">" "<fileset code=\"p\"></fileset>";
  m_host.fetches.clear();
  // One fetch, not zero: ScanFromUrl itself fetches through the host before scanning.
  EXPECT_EQ(m_scan.ScanFromUrl(kDefaultUrl), SListScanResult::kOk);
  EXPECT_EQ(m_host.fetches.size(), 1u);
}

// Install mode reads each fileset head from an archive beside the description, which here lies in
// dist/sub. The only archive planted, dist/demo.pka, sits one folder up and is not an archive.
TEST_F(ListScanTest, AMissingOrUnsafeArchiveOfADescriptionIsInvalid) {
  testutil::ScratchDir dir;
  dir.WriteFile("dist/sub/demo.desc", "");
  dir.WriteFile("dist/demo.pka", "not an archive");
  // Set before scanning, because the mode decides how fileset elements are read, and install mode
  // needs the description's location.
  m_state.mode = kModeInstall;
  m_state.descriptionFile = SFileSpec(dir.Join("dist/sub/demo.desc").c_str());
  // "missing" names no archive, "../demo" climbs to the planted non-archive, and the empty code
  // names nothing. Each must be refused without leaving an offered fileset behind.
  for (const char* code : {"missing", "../demo", ""}) {
    SCOPED_TRACE(code);
    std::string text = std::string("<product code=\"demo\"><fileset code=\"") + code + "\">";
    EXPECT_EQ(m_scan.Scan(text.c_str(), false), SListScanResult::kInvalid);
    EXPECT_TRUE(m_state.filesets.empty());
  }
}

// Cleanup and self_update act only in a hand-off list, and a list fetched
// from a server never is one.
TEST_F(ListScanTest, CleanupAndSelfUpdateActOnlyInAHandOffList) {
  // The cleanup target lives in the real sandbox folder, not the scratch folder, because cleanup
  // acts only there.
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  testutil::ScratchDir dir;
  std::string program = dir.WriteFile("old/Updater", "");
  std::string outside = dir.WriteFile("keep.txt", "");
  std::string oldCopy = std::string(sandbox.GetPath().c_str()) + "00000000.exe";
  // The first cleanup names a file in the sandbox; the second tries to leave it, and self_update
  // names a program file that exists.
  std::string handOffElements = "<cleanup name=\"00000000.exe\"><cleanup name=\"../keep.txt\">"
                                "<self_update path=\"" + program + "\">";
  struct Case {
    const char* name;
    bool handOff;
    bool fetched;  // the elements come in a list fetched through listsrc
    bool acts;
  } cases[] = {
      {"local list", false, false, false},
      {"hand-off list", true, false, true},
      {"fetched for a hand-off list", true, true, false},
  };
  // Each case gets a fresh state, host and scan, so a self-update target set by one case cannot
  // carry into another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Recreated on every pass, since the acting case deletes it and later cases must still find it
    // present.
    std::FILE* f = std::fopen(oldCopy.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    SRunState state;
    SFakeHost host;
    SListScan scan(state, host, "Orva Test", "2.0");
    std::string text = handOffElements;
    // The outer list is a hand-off list, but the elements arrive through a fetch, so they must not
    // act even though `handOff` is true.
    if (c.fetched) {
      host.fetchText = text.c_str();
      EXPECT_EQ(scan.Scan("<product code=\"p\" listsrc=\"default\">", c.handOff),
                SListScanResult::kOk);
    } else {
      EXPECT_EQ(scan.Scan(text.c_str(), c.handOff), SListScanResult::kOk);
    }
    // The old copy is gone exactly when the elements acted, and in that same case self_update sets
    // a target.
    EXPECT_EQ(!testutil::FileExists(oldCopy), c.acts);
    EXPECT_TRUE(testutil::FileExists(outside));  // never outside the sandbox
    EXPECT_EQ(state.selfUpdateTarget.IsValid(), c.acts);
  }
  // The last case does not act, so the file it recreated is still in the sandbox and is removed
  // here.
  std::remove(oldCopy.c_str());
}

// Two files with the same name, one written into the real temporary folder and one into a scratch
// folder: only the location decides.
TEST(ListScanHandOffTest, OnlyAListInTheTemporaryFolderIsAHandOffList) {
  SFileSpec temp;
  ASSERT_TRUE(temp.GetSpecialFolder(SFileSpec::kTemporaryFolder));
  testutil::ScratchDir dir;
  std::string elsewhere = dir.WriteFile("00000001.pkl", "");
  std::string inTemp = std::string(temp.GetPath().c_str()) + "00000001.pkl";
  std::FILE* f = std::fopen(inTemp.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // The temporary-folder file is created by hand and removed afterwards, because the scratch
  // folder lies elsewhere.
  EXPECT_TRUE(IsHandOffListFile(SFileSpec(inTemp.c_str())));
  EXPECT_FALSE(IsHandOffListFile(SFileSpec(elsewhere.c_str())));
  std::remove(inTemp.c_str());
}

}  // namespace
