// The installer's package request against the package server on a loopback
// port: the product's list, and every item fetched and unpacked with its
// checksums; an unknown product shows the server's message.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "install/file_unpacker.h"
#include "net/package_request.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_syntax.h"
#include "tests/test_util.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"

namespace pkgserver {
namespace {

// Collects every file of a tree with its path key ("/App/readme.txt").
class FileCollector : public SPackVisitor {
 public:
  // Folder names are kept raw and escaped only when a file's key is built.
  bool EnterFolder(SPackFolder* folder) override {
    m_path.push_back(folder->name);
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_path.pop_back();
    return true;
  }
  // Stores the file's escaped key with a pointer into the tree, which stays valid only while the
  // fileset lives; data.bin under App/bin gives "/App/bin/data.bin".
  bool VisitFile(SPackFile* file) override {
    SString key;
    for (const SString& part : m_path) key += "/" + EscapeName(part);
    files.push_back({key + "/" + EscapeName(file->name), file});
    return true;
  }
  std::vector<std::pair<SString, SPackFile*>> files;

 private:
  std::vector<SString> m_path;
};

class ClientExchangeTest : public testing::Test {
 protected:
  // Builds a repository with one product, demo, whose single archive main packs three files: a
  // short text, 300000 random bytes and an empty file. It then serves that repository on a
  // loopback port.
  void SetUp() override {
    m_dir.WriteFile("src/App/readme.txt", "hello\n");
    m_dir.WriteFile("src/App/bin/data.bin", testing_support::RandomBytes(300000, 9));
    m_dir.WriteFile("src/App/empty.txt", "");
    m_dir.MakeDir("repo/products");
    testing_support::PackArchive(m_dir, "src/App", "main", "demo", "Demo");
    m_dir.WriteFile("repo/products/demo.txt",
                    "code: demo\nname: Demo\nversion: 1.0\narchive: main optional\n");
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(m_repository.Load(m_dir.Join("repo"), &warnings, &error)) << error;
    m_server = std::make_unique<SPackageServer>(&m_repository, 4242);
    m_log = std::make_unique<SRequestLog>(&m_logText);
    m_daemon = std::make_unique<SHttpDaemon>(m_server.get(), SDaemonOptions(), m_log.get());
    ASSERT_TRUE(m_daemon->Start(&error)) << error;
    // The default options ask for port 0, so the daemon picks a free port and the URL can only be
    // built after Start.
    m_url = "http://127.0.0.1:" + std::to_string(m_daemon->port()) + "/tollan/cgi-bin/package.pl";
  }
  void TearDown() override {
    // Stops only when SetUp got as far as creating the daemon, since a failed ASSERT returns
    // early.
    if (m_daemon) m_daemon->Stop();
  }

  // This test's run: its own chain with the server.
  SNetSession m_session;

  testutil::ScratchDir m_dir;
  SRepository m_repository;
  std::unique_ptr<SPackageServer> m_server;
  std::ostringstream m_logText;
  std::unique_ptr<SRequestLog> m_log;
  std::unique_ptr<SHttpDaemon> m_daemon;
  ScopedTextUi m_ui;
  std::string m_url;
};

TEST_F(ClientExchangeTest, FetchesTheListAndEveryItemVerifies) {
  SPackageRequest request(m_session);
  request.SetServerUrl(m_url.c_str());
  request.SetProductCode("demo");
  std::string text;
  ASSERT_TRUE(request.GetFileList(&text, 1 << 20)) << request.ErrorText().c_str();
  ASSERT_NE(text.find("<product code=\"demo\""), std::string::npos) << text;

  // The fileset element carries its source: the server's URL and the
  // archive's identifier.
  size_t at = text.find("<fileset");
  ASSERT_NE(at, std::string::npos);
  const char* end = nullptr;
  SString source;
  // Parsing starts at the fileset tag; `source` receives the tag's source, which must be the
  // server URL, "#" and the archive stem.
  std::unique_ptr<SFileSet> fileset = ReadPackList(text.c_str() + at, &end, &source, false);
  ASSERT_TRUE(fileset);
  EXPECT_EQ(std::string(source.c_str()), m_url + "#main");

  FileCollector files;
  fileset->Accept(&files);
  // readme.txt, bin/data.bin and the empty empty.txt; the empty file still has a record to fetch.
  ASSERT_EQ(files.files.size(), 3u);
  for (const auto& [key, file] : files.files) {
    SCOPED_TRACE(key.c_str());
    SPackageRequest item(m_session);
    item.SetServerUrl(m_url.c_str());
    // Items are fetched by archive, so the code given here is the archive stem "main", not the
    // product code.
    item.SetProductCode("main");
    std::string data;
    // The unpacker decodes the reply frames by the file's record layout into `data`, whose size
    // must then equal the file's unpacked length.
    SFileUnpacker unpacker(std::make_unique<SStringSink>(&data), RecordLayoutOf(*file));
    SFrameReplyListener listener(&unpacker);
    ASSERT_TRUE(item.FetchItem(key, &listener));
    item.Wait();
    EXPECT_EQ(item.resultCode(), 0);
    EXPECT_EQ(listener.status(), SPackageFrameDecoder::kOk);
    EXPECT_EQ(static_cast<int64_t>(data.size()), file->datalen);
  }
  // One handshake for the whole process.
  EXPECT_NE(m_logText.str().find("cmd=20"), std::string::npos);
  // The first and last positions coincide only when cmd=20 was logged once across all these
  // requests on the shared m_session.
  EXPECT_EQ(m_logText.str().find("cmd=20"), m_logText.str().rfind("cmd=20"));
}

TEST_F(ClientExchangeTest, UnknownProductAndItemShowTheServersMessage) {
  SPackageRequest request(m_session);
  request.SetServerUrl(m_url.c_str());
  request.SetProductCode("nosuch");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 1 << 20));
  // The failure comes back as a status code with the server's own text.
  EXPECT_EQ(request.resultCode(), 404);
  EXPECT_EQ(std::string(request.serverMessage().c_str()), "no such product");

  SPackageRequest item(m_session);
  item.SetServerUrl(m_url.c_str());
  item.SetProductCode("main");
  std::string data;
  SStringSink sink(&data);
  // No unpacker here: the request fails before any data frame arrives.
  SFrameReplyListener listener(&sink);
  ASSERT_TRUE(item.FetchItem("/App/missing.txt", &listener));
  item.Wait();
  EXPECT_EQ(item.resultCode(), 404);
  EXPECT_EQ(std::string(item.serverMessage().c_str()), "no such file");
}

// Command 3: the signed manifest beside a listed archive, byte for byte; an
// archive without one, and one the repository does not list, answer "not
// found" (the installer counts such an archive as unsigned).
TEST_F(ClientExchangeTest, TheSignatureOfAnArchiveIsServedWhenThereIsOne) {
  struct Case {
    const char* archive;
    bool withManifest;
    int32_t code;
    const char* message;
  } cases[] = {
      {"main", true, 0, "OK"},
      {"main", false, 404, "no signature"},
      {"nosuch", false, 404, "no such archive"},
  };
  // The manifest is compared byte for byte with what the server returns.
  const std::string manifest = std::string("orva-signed-manifest 1\n") + std::string(5000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + (c.withManifest ? " with" : " without"));
    // The cases run in order on one directory: the first writes main.sig and the second removes
    // it, so the server must look at the disk on each request.
    if (c.withManifest) {
      m_dir.WriteFile("repo/archives/main.sig", manifest);
    } else {
      std::remove(m_dir.Join("repo/archives/main.sig").c_str());
    }
    SPackageRequest request(m_session);
    request.SetServerUrl(m_url.c_str());
    request.SetProductCode(c.archive);
    std::string text;
    EXPECT_EQ(request.GetSignature(&text, 1 << 20), c.code == 0);
    EXPECT_EQ(request.resultCode(), c.code);
    EXPECT_EQ(std::string(request.serverMessage().c_str()), c.message);
    if (c.code == 0) {
      EXPECT_EQ(text, manifest);
    }
  }
  // The log line records the command, the archive and the result code.
  EXPECT_NE(m_logText.str().find("cmd=3 archive=main -> 0"), std::string::npos) << m_logText.str();
}

}  // namespace
}  // namespace pkgserver
