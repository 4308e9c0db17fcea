// The list scan: lists and the run state they give, with list fetching played
// by a fake host.
#include "app/records/list_scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "framework/file_spec.h"
#include "framework/language.h"
#include "framework/string_table.h"
#include "framework/text_encoding.h"
#include "tests/test_util.h"

namespace {

const char kDefaultUrl[] = "http://127.0.0.1:1/tollan/cgi-bin/package.pl";

// Fetches by handing out the text kept for the URL, else one text (null: the
// fetch gives up), and records what it was asked.
class SFakeHost : public SListScanHost {
 public:
  const char* fetchText = nullptr;
  std::map<std::string, std::string> textByUrl;
  std::vector<std::string> fetches;
  std::vector<std::string> identified;  // install names, in order

  void ProductIdentified(const SProductIdentity& product) override {
    identified.push_back(product.installName.c_str());
  }
  SString DefaultServerUrl() override { return kDefaultUrl; }
  bool FetchList(const SString& url, std::string* text) override {
    fetches.push_back(url.c_str());
    auto found = textByUrl.find(url.c_str());
    if (found != textByUrl.end()) {
      *text = found->second;
      return true;
    }
    if (fetchText == nullptr) return false;
    *text = fetchText;
    return true;
  }
};

// One offered fileset in a line: code, source, group and flags.
std::string Describe(const SOfferedFileset& offered) {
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
  return "<fileset code=\"" + code + "\" name=\"" + code + "\" filesrc=\"" + filesrc +
         "\"><file name=\"x\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" "
         "datachk=\"1\" datalen=\"1\"></fileset>";
}

class ListScanTest : public testing::Test {
 protected:
  SRunState m_state;
  SFakeHost m_host;
  SListScan m_scan{m_state, m_host, "Orva Test", "2.0"};
};

TEST(ListScanTableTest, ListsGiveTheirState) {
  const std::string setF = FileSet("f", "http://h/p#f");
  const std::string setG = FileSet("g", "http://h/p#g");
  // The server's list for product "p": it may rename it, not replace it.
  const std::string remote = "<product code=\"p\" name=\"Remote\">" + FileSet("r", "http://s/r") +
                             "</product>";
  const std::string uninstallDemo =
      "<product code=\"demo\" name=\"Demo\"><fileset code=\"demo\" name=\"Demo\" "
      "filesrc=\"DEMO.pkl\" uninstall></fileset></product>";
  const std::string openDemo = "<product code=\"demo\" name=\"Demo\" listsrc=\"default\">";
  // What a server answers the update of "demo" with.
  const std::string fetchedUninstall = "<uninstall>" + uninstallDemo;
  const std::string fetchedInnerUninstall = "<product code=\"demo\" name=\"Demo\"><uninstall>" +
                                            FileSet("demo", "http://s/d") + "</product>";
  const std::string fetchedOther =
      "<product code=\"other\" name=\"Demo\">" + FileSet("other", "http://s/o") + "</product>";
  const std::string fetchedOtherInstallCode =
      "<product code=\"demo\" install_code=\"other\" name=\"Demo\">" +
      FileSet("demo", "http://s/d") + "</product>";
  const std::string fetchedNoCode =
      "<product name=\"Demo\">" + FileSet("demo", "http://s/d") + "</product>";
  const std::string fetchedSameInstallCode =
      "<product code=\"demo\" install_code=\"ic\" name=\"Demo 2\">" +
      FileSet("demo", "http://s/d") + "</product>";
  const std::string fetchedDemo =
      "<product code=\"demo\" name=\"Demo\">" + FileSet("demo", "http://s/d") + "</product>";
  const std::string openDemoWithInstallCode =
      "<product code=\"demo\" install_code=\"ic\" name=\"Demo\" listsrc=\"default\">";
  struct Case {
    const char* name;
    std::string text;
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
       {"first <> optional default selected"}, 1, {}, {}},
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
       SListScanResult::kOk, kModeUpdate, "p", "p", "Remote", true,
       {"r <http://s/r> default selected"}, 0, {kDefaultUrl}, {"Local", "Remote"}},
      {"http list source",
       "<product code=\"p\" listsrc=\"http://example.invalid/list\">" + setF, remote.c_str(),
       SListScanResult::kOk, kModeUpdate, "p", "p", "Remote", true,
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
       "<product code=\"p\"><fileset code=\"r\"><folder><file name=\"f\"></fileset>",
       SListScanResult::kInvalid, kModeUpdate, "p", "p", "", true, {}, 0, {kDefaultUrl},
       {"", ""}},
      // A server's list never turns the run into an uninstall, wherever the
      // element stands.
      {"a fetched list that asks for an uninstall", openDemo, fetchedUninstall.c_str(),
       SListScanResult::kInvalid, kModeUpdate, "demo", "demo", "Demo", true, {}, 0,
       {kDefaultUrl}, {"Demo"}},
      {"a fetched list that asks for an uninstall inside its product", openDemo,
       fetchedInnerUninstall.c_str(), SListScanResult::kInvalid, kModeUpdate, "demo", "demo",
       "Demo", true, {}, 0, {kDefaultUrl}, {"Demo", "Demo"}},
      // Nor does it name another product, whose records and key would be
      // used for what it sends.
      {"a fetched list for another product", openDemo, fetchedOther.c_str(),
       SListScanResult::kInvalid, kModeUpdate, "demo", "demo", "Demo", true, {}, 0,
       {kDefaultUrl}, {"Demo"}},
      {"a fetched list for another install code", openDemo, fetchedOtherInstallCode.c_str(),
       SListScanResult::kInvalid, kModeUpdate, "demo", "demo", "Demo", true, {}, 0,
       {kDefaultUrl}, {"Demo"}},
      {"a fetched list without a product code", openDemo, fetchedNoCode.c_str(),
       SListScanResult::kInvalid, kModeUpdate, "demo", "demo", "Demo", true, {}, 0,
       {kDefaultUrl}, {"Demo"}},
      {"a fetched list repeating the install code", openDemoWithInstallCode,
       fetchedSameInstallCode.c_str(), SListScanResult::kOk, kModeUpdate, "demo", "ic", "Demo 2",
       true, {"demo <http://s/d> default selected"}, 0, {kDefaultUrl}, {"Demo", "Demo 2"}},
      {"a fetched list leaving out the install code of the opened one", openDemoWithInstallCode,
       fetchedDemo.c_str(), SListScanResult::kInvalid, kModeUpdate, "demo", "ic", "Demo", true,
       {}, 0, {kDefaultUrl}, {"Demo"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state;
    SFakeHost host;
    host.fetchText = c.fetched;
    SListScan scan(state, host, "Orva Test", "2.0");
    EXPECT_EQ(scan.Scan(c.text.c_str(), false), c.result);
    EXPECT_EQ(state.mode, c.mode);
    EXPECT_EQ(state.product.code, c.code);
    EXPECT_EQ(state.product.installCode, c.installCode);
    EXPECT_EQ(state.product.installName, c.installName);
    EXPECT_EQ(state.product.internet, c.internet);
    std::vector<std::string> filesets;
    for (const SOfferedFileset& offered : state.filesets) filesets.push_back(Describe(offered));
    EXPECT_EQ(filesets, c.filesets);
    EXPECT_EQ(state.optionalCount, c.optionalCount);
    EXPECT_EQ(host.fetches, c.fetches);
    EXPECT_EQ(host.identified, c.identified);
    if (!c.fetches.empty()) {
      EXPECT_EQ(state.server.url, c.fetches.back().c_str());
    }
  }
}

// A product description whose list comes from the package server: the
// fetched filesets are read inline with their sources (no archive beside
// the description is looked for), and the run still installs, offering the
// filesets as their elements say (optional, default, group). A fetched list
// in update mode selects every fileset, keeping the optional flag and group
// (the pass leaves out an optional fileset that was never installed).
TEST(ListScanSourceTest, ADescriptionReadsTheFetchedFilesetsInline) {
  auto withAttributes = [](std::string fileset, const std::string& attributes) {
    return fileset.insert(std::string("<fileset").size(), " " + attributes);
  };
  const std::string remote =
      "<product code=\"r\" name=\"Remote\">" + FileSet("r", "http://s/p#r") +
      withAttributes(FileSet("t", "http://s/p#t"), "optional grp=\"Extras\\Help\"") +
      withAttributes(FileSet("u", "http://s/p#u"), "optional=\"\" default=\"no\" grp=\"X\"") +
      "</product>";
  struct Case {
    UpdaterMode mode;
    std::vector<std::string> filesets;
  } cases[] = {
      {kModeInstall,
       {"r <http://s/p#r> selected", "t <http://s/p#t> grp=Extras\\Help optional",
        "u <http://s/p#u> grp=X optional default selected"}},
      {kModeUpdate,
       {"r <http://s/p#r> default selected",
        "t <http://s/p#t> grp=Extras\\Help optional default selected",
        "u <http://s/p#u> grp=X optional default selected"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SRunState state;
    state.mode = c.mode;
    SFakeHost host;
    host.fetchText = remote.c_str();
    SListScan scan(state, host, "Orva Test", "2.0");
    EXPECT_EQ(scan.Scan("<product code=\"r\" listsrc=\"http://s/p\"></product>", false),
              SListScanResult::kOk);
    EXPECT_EQ(state.mode, c.mode);
    std::vector<std::string> filesets;
    for (const SOfferedFileset& offered : state.filesets) filesets.push_back(Describe(offered));
    EXPECT_EQ(filesets, c.filesets);
    // Both optional elements count, "optional" with an empty value too.
    EXPECT_EQ(state.optionalCount, 2);
  }
}

TEST_F(ListScanTest, TheProductNamesTheInstallerToTheServer) {
  ASSERT_EQ(m_scan.Scan("<product code=\"p\" install_code=\"ic\">", false), SListScanResult::kOk);
  EXPECT_EQ(m_state.server.productCode, "ic");
  // Program name, install code, program version, then the system in brackets.
  std::string id = m_state.server.clientIdentification.c_str();
  EXPECT_EQ(id.rfind("Orva Test ic/2.0 (", 0), 0u) << id;
  EXPECT_EQ(id.back(), ')') << id;
}

TEST_F(ListScanTest, TheProductMayNameItsPublisher) {
  ASSERT_EQ(m_scan.Scan("<product code=\"p\" publisher=\"A &quot;B&quot; %3E C\">", false),
            SListScanResult::kOk);
  EXPECT_STREQ(m_state.product.publisher.c_str(), "A &quot;B&quot; > C");
  SRunState plain;
  SListScan scan{plain, m_host, "Orva Test", "2.0"};
  ASSERT_EQ(scan.Scan("<product code=\"p\">", false), SListScanResult::kOk);
  EXPECT_TRUE(plain.product.publisher.IsEmpty());
}

// The product and its filesets may name themselves per language
// ("name.TAG", "install_name.TAG"): the names shown in the texts' language,
// while the names that identify the product stay the plain ones. A list
// without them shows the one name.
TEST(ListScanLanguageTest, NamesInTheTextsLanguageAreShown) {
  struct Case {
    const char* language;
    const char* product;  // the product element's attributes
    const char* shownName;
    const char* shownInstallName;
    const char* shownFileset;
    const char* shownGroup;
  };
  const Case cases[] = {
      {"de", R"(name="Prod" name.de="Produkt" name.ja="製品")", "Produkt", "Produkt", "Handbuch",
       "Zusätze"},
      {"ja", R"(name="Prod" name.de="Produkt" name.ja="製品")", "製品", "製品", "Docs", "Extras"},
      {"en", R"(name="Prod" name.de="Produkt")", "Prod", "Prod", "Docs", "Extras"},
      {"fr", R"(name="Prod" name.de="Produkt")", "Prod", "Prod", "Docs", "Extras"},
      // An install name of its own is shown as given, or in the language.
      {"de", R"(name="Prod" name.de="Produkt" install_name="In")", "Produkt", "In", "Handbuch",
       "Zusätze"},
      {"de", R"(name="Prod" install_name="In" install_name.de="Ein")", "Prod", "Ein", "Handbuch",
       "Zusätze"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.product);
    SetStringLanguage(LanguageForTag(c.language));
    SRunState state;
    SFakeHost host;
    SListScan scan{state, host, "Orva Test", "2.0"};
    // The names are UTF-8, so the list declares it, as every list now does.
    const std::string text = std::string(kUtf8ByteOrderMark) + "<product code=\"p\" " + c.product + ">" +
                             "<fileset code=\"docs\" name=\"Docs\" name.de=\"Handbuch\" "
                             "grp=\"Extras\" grp.de=\"Zusätze\" "
                             "filesrc=\"docs.pkl\"><file name=\"x\" cdate=\"1\" mdate=\"1\" "
                             "datapos=\"1\" cdatalen=\"1\" datachk=\"1\" datalen=\"1\"></fileset>";
    const SListScanResult result = scan.Scan(text.c_str(), false);
    SetStringLanguage(kEnglish);
    ASSERT_EQ(result, SListScanResult::kOk);
    EXPECT_EQ(state.product.name, "Prod");
    EXPECT_EQ(state.product.ShownName(), c.shownName);
    EXPECT_EQ(state.product.ShownInstallName(), c.shownInstallName);
    ASSERT_EQ(state.filesets.size(), 1u);
    EXPECT_EQ(state.filesets[0].fileset->name, "Docs");
    EXPECT_EQ(state.filesets[0].ShownName(), c.shownFileset);
    EXPECT_EQ(state.filesets[0].group, "Extras");
    EXPECT_EQ(state.filesets[0].ShownGroup(), c.shownGroup);
  }
}

// A list from the server that names a list source again (itself, or a ring
// of two) is read as it stands: one fetch, its filesets offered, its source
// not followed.
// A server's list and the installer's own hand-off list mark each fileset
// that is packed to be uninstalled; one without the mark (the installer's
// own fileset) must not be recorded for uninstalling. A list the user opens
// is read as the pack list reader reads it: every fileset uninstallable.
TEST(ListScanSourceTest, WrittenListsSayWhichFilesetsAreUninstalled) {
  auto marked = [](std::string fileset) {
    return fileset.insert(std::string("<fileset").size(), " uninstall");
  };
  const std::string filesets =
      marked(FileSet("r", "http://s/p#r")) + FileSet("Updater", "http://s/p#Updater");
  const std::string remote = "<product code=\"r\" name=\"Remote\">" + filesets + "</product>";
  struct Case {
    const char* what;
    std::string opened;
    bool handOff;
    int updaterUninstall;
  } cases[] = {
      {"fetched", "<product code=\"r\" listsrc=\"http://s/p\"></product>", false, 0},
      {"hand-off", remote, true, 0},
      {"opened", remote, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SRunState state;
    SFakeHost host;
    host.fetchText = remote.c_str();
    SListScan scan(state, host, "Orva Test", "2.0");
    ASSERT_EQ(scan.Scan(c.opened.c_str(), c.handOff), SListScanResult::kOk);
    ASSERT_EQ(state.filesets.size(), 2u);
    EXPECT_EQ(state.filesets[0].fileset->uninstall, 1);
    EXPECT_EQ(state.filesets[1].fileset->uninstall, c.updaterUninstall);
  }
}

TEST(ListScanSourceTest, AFetchedListFollowsNoFurtherListSource) {
  const char kOther[] = "http://other.invalid/list";
  const std::string naming = "<product code=\"r\" name=\"Remote\" listsrc=\"default\">" +
                             FileSet("r", "http://s/r") + "</product>";
  const std::string ringToOther = "<product code=\"r\" name=\"Remote\" listsrc=\"" +
                                  std::string(kOther) + "\">" + FileSet("r", "http://s/r");
  const std::string ringBack = "<product code=\"o\" listsrc=\"default\">" +
                               FileSet("o", "http://s/o");
  const std::string noCode = "<product listsrc=\"default\">" + FileSet("r", "http://s/r");
  struct Case {
    const char* name;
    std::map<std::string, std::string> server;
    SListScanResult result;
    std::vector<std::string> filesets;
  } cases[] = {
      {"the server names itself", {{kDefaultUrl, naming}}, SListScanResult::kOk,
       {"r <http://s/r> default selected"}},
      {"a ring of two", {{kDefaultUrl, ringToOther}, {kOther, ringBack}}, SListScanResult::kOk,
       {"r <http://s/r> default selected"}},
      // Without a code it is not the opened product's list; read by itself
      // it is not followed, so it does not end the scan: the filesets count.
      {"a source without a product code", {{kDefaultUrl, noCode}}, SListScanResult::kInvalid,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state;
    SFakeHost host;
    host.textByUrl = c.server;
    SListScan scan(state, host, "Orva Test", "2.0");
    EXPECT_EQ(scan.Scan("<product code=\"r\" listsrc=\"default\">", false), c.result);
    EXPECT_EQ(host.fetches, std::vector<std::string>{kDefaultUrl});
    EXPECT_EQ(state.product.code, "r");
    std::vector<std::string> filesets;
    for (const SOfferedFileset& offered : state.filesets) filesets.push_back(Describe(offered));
    EXPECT_EQ(filesets, c.filesets);
    EXPECT_EQ(state.server.url, kDefaultUrl);

    // A list fetched by itself ("Start It Now!") follows none either.
    SRunState again;
    SFakeHost quiet;
    quiet.textByUrl = c.server;
    SListScan rescan(again, quiet, "Orva Test", "2.0");
    EXPECT_EQ(rescan.ScanFetched(c.server.at(kDefaultUrl).c_str()), SListScanResult::kOk);
    EXPECT_TRUE(quiet.fetches.empty());
    EXPECT_EQ(again.filesets.size(), 1u);
  }
}

// A fetched list is held in memory whole: one past kMaxFetchedListBytes is
// no list, one that fills it exactly is read.
TEST(ListScanSourceTest, AFetchedListLongerThanTheLimitIsNoList) {
  const std::string list =
      "<product code=\"p\" name=\"Remote\">" + FileSet("r", "http://s/r") + "</product>";
  struct Case {
    size_t size;
    bool read;
  } cases[] = {
      {kMaxFetchedListBytes, true},
      {kMaxFetchedListBytes + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::string text = list;
    text.resize(c.size, ' ');
    SRunState state;
    SFakeHost host;
    host.textByUrl[kDefaultUrl] = text;
    SListScan scan(state, host, "Orva Test", "2.0");
    std::string fetched;
    EXPECT_EQ(scan.FetchFromUrl(kDefaultUrl, &fetched), c.read);
    EXPECT_EQ(fetched.size(), c.read ? c.size : 0u);
    EXPECT_EQ(scan.Scan("<product code=\"p\" listsrc=\"default\">", false),
              c.read ? SListScanResult::kOk : SListScanResult::kAbandoned);
    EXPECT_EQ(state.filesets.size(), c.read ? 1u : 0u);
  }
}

// Codes become folder and file names: one that is not a plain name makes the
// list invalid, wherever it stands, and nothing is offered from it.
TEST(ListScanCodeTest, CodesThatAreNotPlainNamesMakeTheListInvalid) {
  const std::string fileset = FileSet("f", "http://h/p#f");
  auto product = [&](const std::string& attributes) {
    return "<product name=\"P\" " + attributes + ">" + fileset + "</product>";
  };
  auto uninstall = [](const std::string& attributes) {
    return "<uninstall><product code=\"demo\" name=\"Demo\"><fileset name=\"F\" " + attributes +
           "></fileset></product>";
  };
  constexpr SListScanResult kOk = SListScanResult::kOk;
  constexpr SListScanResult kInvalid = SListScanResult::kInvalid;
  struct Case {
    std::string text;
    SListScanResult result;
    // The same text fetched for the opened product "demo": only a list of
    // that same product (and never an uninstall list) is read.
    SListScanResult fetchedResult;
  } cases[] = {
      // Product code.
      {product("code=\"demo\""), kOk, kOk},
      {product(""), kOk, kInvalid},  // no code: names nothing
      {product("code=\"../../..\""), kInvalid, kInvalid},
      {product("code=\"..\""), kInvalid, kInvalid},
      {product("code=\"a/b\""), kInvalid, kInvalid},
      {product("code=\"a\\b\""), kInvalid, kInvalid},
      {product("code=\"c:x\""), kInvalid, kInvalid},
      {product("code=\"..%2F..\""), kInvalid, kInvalid},  // an escaped "/"
      {product("code=\"a\tb\""), kInvalid, kInvalid},
      // Install code.
      {product("code=\"demo\" install_code=\"demo2\""), kOk, kInvalid},
      {product("code=\"demo\" install_code=\"../x\""), kInvalid, kInvalid},
      {product("code=\"demo\" install_code=\".\""), kInvalid, kInvalid},
      // Uninstall fileset code and the name of its list.
      {uninstall("code=\"demo\" filesrc=\"demo.pkl\""), kOk, kInvalid},
      {uninstall("code=\"../../x\" filesrc=\"x.pkl\""), kInvalid, kInvalid},
      {uninstall("code=\"\" filesrc=\"x.pkl\""), kInvalid, kInvalid},
      {uninstall("filesrc=\"x.pkl\""), kInvalid, kInvalid},
      {uninstall("code=\"demo\" filesrc=\"../../etc/passwd\""), kInvalid, kInvalid},
      {uninstall("code=\"demo\""), kInvalid, kInvalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool fetched : {false, true}) {
      SCOPED_TRACE(fetched ? "fetched" : "opened");
      SRunState state;
      SFakeHost host;
      SListScan scan(state, host, "Orva Test", "2.0");
      SListScanResult result;
      if (fetched) {
        host.fetchText = c.text.c_str();
        result = scan.Scan("<product code=\"demo\" listsrc=\"default\">", false);
      } else {
        result = scan.Scan(c.text.c_str(), false);
      }
      const SListScanResult expected = fetched ? c.fetchedResult : c.result;
      EXPECT_EQ(result, expected);
      if (expected == SListScanResult::kInvalid) {
        EXPECT_TRUE(state.filesets.empty());
      } else {
        EXPECT_EQ(state.filesets.size(), 1u);
      }
    }
  }
}

TEST_F(ListScanTest, AMissingOrUnsafeArchiveOfADescriptionIsInvalid) {
  testutil::ScratchDir dir;
  dir.WriteFile("dist/sub/demo.desc", "");
  dir.WriteFile("dist/demo.pka", "not an archive");
  m_state.mode = kModeInstall;
  m_state.descriptionFile = SFileSpec(dir.Join("dist/sub/demo.desc").c_str());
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
  SFileSpec sandbox;
  ASSERT_TRUE(sandbox.GetSpecialFolder(SFileSpec::kSandboxFolder));
  testutil::ScratchDir dir;
  std::string program = dir.WriteFile("old/Updater", "");
  std::string outside = dir.WriteFile("keep.txt", "");
  std::string oldCopy = std::string(sandbox.GetPath().c_str()) + "00000000.exe";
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::FILE* f = std::fopen(oldCopy.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    SRunState state;
    SFakeHost host;
    SListScan scan(state, host, "Orva Test", "2.0");
    std::string text = handOffElements;
    if (c.fetched) {
      host.fetchText = text.c_str();
      EXPECT_EQ(scan.Scan("<product code=\"p\" listsrc=\"default\">", c.handOff),
                SListScanResult::kOk);
    } else {
      EXPECT_EQ(scan.Scan(text.c_str(), c.handOff), SListScanResult::kOk);
    }
    EXPECT_EQ(!testutil::FileExists(oldCopy), c.acts);
    EXPECT_TRUE(testutil::FileExists(outside));  // never outside the sandbox
    EXPECT_EQ(state.selfUpdateTarget.IsValid(), c.acts);
  }
  std::remove(oldCopy.c_str());
}

// The folder the installer's hand-off lists are written to.
SFileSpec HandOffFolder() {
  SFileSpec folder;
  folder.GetSpecialFolder(SFileSpec::kHandOffFolder);
  return folder;
}

// Whether a list is a hand-off list is the file services' call: the scan's
// answer is IsTrustedHandOffFile's, for a list in the hand-off folder, in the
// shared temporary folder and elsewhere.
TEST(ListScanHandOffTest, AHandOffListIsOneTheFileServicesTrust) {
  SFileSpec handOff = HandOffFolder();
  ASSERT_TRUE(handOff.IsFolder());
  SFileSpec temp;
  ASSERT_TRUE(temp.GetSpecialFolder(SFileSpec::kTemporaryFolder));
  testutil::ScratchDir dir;
  std::string inHandOff = std::string(handOff.GetPath().c_str()) + "00000001.pkl";
  std::string inTemp = std::string(temp.GetPath().c_str()) + "00000002.pkl";
  std::string elsewhere = dir.WriteFile("00000003.pkl", "");
  for (const std::string& path : {inHandOff, inTemp}) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
  }
  EXPECT_TRUE(IsHandOffListFile(SFileSpec(inHandOff.c_str())));
  EXPECT_FALSE(IsHandOffListFile(SFileSpec(elsewhere.c_str())));
  for (const std::string& path : {inHandOff, inTemp, elsewhere, dir.path()}) {
    SCOPED_TRACE(path);
    SFileSpec list(path.c_str());
    EXPECT_EQ(IsHandOffListFile(list), IsTrustedHandOffFile(list));
  }
  std::remove(inHandOff.c_str());
  std::remove(inTemp.c_str());
}

}  // namespace

namespace {

// The names of the one fileset's file and the product, as the scan keeps
// them.
struct ScannedNames {
  SListScanResult result = SListScanResult::kInvalid;
  std::string product;
  std::string file;
};

// Scans `opened`, or a description whose list source gives `fetched`.
ScannedNames ScanNames(const std::string& opened, const char* fetched) {
  ScannedNames names;
  SRunState state;
  state.mode = kModeUpdate;
  SFakeHost host;
  host.fetchText = fetched;
  SListScan scan(state, host, "Orva Test", "2.0");
  names.result = scan.Scan(opened.c_str(), false);
  names.product = state.product.name.c_str();
  if (!state.filesets.empty() && state.filesets[0].fileset->root() != nullptr) {
    names.file = state.filesets[0].fileset->root()->name.c_str();
  }
  return names;
}

// Every list is UTF-8 inside the scan: one that declares UTF-8 with the
// byte-order mark is taken as it is, one without the mark is read in the
// ANSI code page (Windows-1252 on Linux), so a list made before lists
// declared anything means what it meant; a list that declares UTF-8 and is
// not is refused whole, opened or fetched.
TEST(ListScanEncodingTest, ListTextBecomesUtf8ByItsDeclaration) {
  const std::string bom = "\xEF\xBB\xBF";
  auto list = [](const std::string& product, const std::string& file) {
    return "<product code=\"p\" name=\"" + product + "\"><fileset code=\"p\" filesrc=\"http://s/p#p\">"
           "<file name=\"" + file + "\" cdate=\"1\" mdate=\"1\" datapos=\"1\" cdatalen=\"1\" "
           "datachk=\"1\" datalen=\"1\"></fileset></product>";
  };
  const std::string cyrillic = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80";
  const std::string greek = "\xCE\x91\xCE\xBB\xCF\x86\xCE\xB1";
  const std::string cjk = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";
  const std::string arabic = "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A";
  const struct Case {
    const char* what;
    std::string text;
    SListScanResult result;
    std::string product;
    std::string file;
  } cases[] = {
      {"ASCII, undeclared", list("Demo", "a.txt"), SListScanResult::kOk, "Demo", "a.txt"},
      {"Latin-1 in a 1252 list", list("Caf\xE9", "M\xFCller.txt"), SListScanResult::kOk,
       "Caf\xC3\xA9", "M\xC3\xBCller.txt"},
      {"Cyrillic and Greek in a UTF-8 list", bom + list(cyrillic, greek + ".txt"),
       SListScanResult::kOk, cyrillic, greek + ".txt"},
      {"CJK and Arabic in a UTF-8 list", bom + list(cjk, arabic + ".txt"), SListScanResult::kOk,
       cjk, arabic + ".txt"},
      {"Latin-1 in a list that declares UTF-8", bom + list("Caf\xE9", "a.txt"),
       SListScanResult::kInvalid, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScannedNames opened = ScanNames(c.text, nullptr);
    EXPECT_EQ(opened.result, c.result);
    EXPECT_EQ(opened.product, c.product);
    EXPECT_EQ(opened.file, c.file);
    // The same text fetched from a server for a description: the file's
    // name comes from the fetched list.
    const ScannedNames fetched =
        ScanNames("<product code=\"p\" listsrc=\"http://s/p\">", c.text.c_str());
    EXPECT_EQ(fetched.result, c.result);
    EXPECT_EQ(fetched.file, c.file);
  }
}

}  // namespace

namespace {

// The release root a product is pinned to comes from the opened list only,
// as its publisher key does: a fetched list neither brings one nor takes
// the opened one away. Only both attributes, well formed, name a root.
TEST(ListScanReleaseRootTest, OnlyTheOpenedListNamesTheRoot) {
  const std::string hash(64, 'a');
  const std::string root = " rootversion=\"3\" rootsha256=\"" + hash + "\"";
  struct Case {
    const char* name;
    std::string opened;   // the product element's attributes
    std::string fetched;  // those of the list its listsrc gives; empty: none followed
    SListScanResult result;
    int64_t version;
  } cases[] = {
      {"named", root, "", SListScanResult::kOk, 3},
      {"none", "", "", SListScanResult::kOk, 0},
      {"the fetched list cannot name one", "", root, SListScanResult::kOk, 0},
      {"the fetched list cannot drop it", root, " rootversion=\"1\" rootsha256=\"" +
                                                    std::string(64, 'b') + "\"",
       SListScanResult::kOk, 3},
      {"a version without its hash", " rootversion=\"3\"", "", SListScanResult::kInvalid, 0},
      {"a hash without its version", " rootsha256=\"" + hash + "\"", "",
       SListScanResult::kInvalid, 0},
      {"a hash that is not hex", " rootversion=\"3\" rootsha256=\"" + std::string(64, 'g') + "\"",
       "", SListScanResult::kInvalid, 0},
      {"a short hash", " rootversion=\"3\" rootsha256=\"abc\"", "", SListScanResult::kInvalid, 0},
      {"version zero", " rootversion=\"0\" rootsha256=\"" + hash + "\"", "",
       SListScanResult::kInvalid, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SRunState state;
    SFakeHost host;
    std::string opened = "<product code=\"r\" name=\"R\"" + c.opened;
    if (!c.fetched.empty()) {
      opened += " listsrc=\"default\"";
      std::string fetched = "<product code=\"r\" name=\"R\"" + c.fetched;
      fetched += '>';
      fetched += FileSet("r", "http://s/r");
      host.textByUrl[kDefaultUrl] = fetched;
    }
    opened += '>';
    opened += FileSet("r", "http://s/r");
    SListScan scan(state, host, "Orva Test", "2.0");
    EXPECT_EQ(scan.Scan(opened.c_str(), false), c.result);
    EXPECT_EQ(state.product.rootVersion, c.version);
    EXPECT_EQ(state.product.rootSha256, c.version != 0 ? SString(hash.c_str()) : SString());
  }
}

}  // namespace
