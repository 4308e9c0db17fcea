// The package server's HTTP front ends: the checks before a body is read,
// the CGI program, the built-in server on a loopback port, and the command
// line.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/trust/release_metadata.h"
#include "tests/test_util.h"
#include "tools/pkgserver/cgi_front.h"
#include "tools/pkgserver/http_daemon.h"
#include "tools/pkgserver/http_rules.h"
#include "tools/pkgserver/loopback_exchange_for_test.h"
#include "tools/pkgserver/metadata_file.h"
#include "tools/pkgserver/pkgserver.h"
#include "tools/pkgserver/pkgserver_test_support_for_test.h"
#include "tools/pkgserver/repository.h"
#include "tools/pkgserver/server_options.h"

namespace pkgserver {
namespace {

using testing_support::ParseReplyBody;
using testing_support::Request;

// Each row is a request head and the status CheckRequestHead must return, where 0 means the body
// may be read. The rows show several rules. The path is checked before the method: a GET on the
// wrong path gets 404, not 405. The method is compared case-sensitively. The content type ignores
// letter case and anything after ";", but must match whole, so "packages" gets 415. 65536 is the
// largest length let through. A length that overflows 64 bits gets 413, not 400.
TEST(HttpRulesTest, RequestHeads) {
  struct Case {
    const char* method;
    // The caller has already decided whether the path is the package path, so the check sees only
    // this flag.
    bool pathMatches;
    const char* contentType;
    // nullptr stands for an absent header (411 for a missing length). An empty string is a header
    // present with no value, which the table expects to be 400.
    const char* contentLength;
    int status;
  };
  const Case cases[] = {
      {"POST", true, "x-varnholt/package", "21", 0},
      {"POST", true, "X-Varnholt/Package; charset=x", "0", 0},
      {"POST", true, "x-varnholt/package", "65536", 0},
      {"POST", false, "x-varnholt/package", "21", 404},
      {"GET", false, nullptr, nullptr, 404},
      {"GET", true, nullptr, nullptr, 405},
      {"post", true, "x-varnholt/package", "21", 405},
      {"POST", true, nullptr, "21", 415},
      {"POST", true, "text/plain", "21", 415},
      {"POST", true, "x-varnholt/packages", "21", 415},
      {"POST", true, "x-varnholt/package", nullptr, 411},
      {"POST", true, "x-varnholt/package", "65537", 413},
      {"POST", true, "x-varnholt/package", "99999999999999999999999", 413},
      {"POST", true, "x-varnholt/package", "-1", 400},
      {"POST", true, "x-varnholt/package", "", 400},
      {"POST", true, "x-varnholt/package", "12 ", 400},
  };
  for (const Case& c : cases) {
    // Absent headers print as "-", so a failing row can be told apart from its neighbours in the
    // trace.
    SCOPED_TRACE(std::string(c.method) + " " + (c.contentType ? c.contentType : "-") + " " +
                 (c.contentLength ? c.contentLength : "-"));
    SRequestHead head;
    head.method = c.method;
    head.pathMatches = c.pathMatches;
    head.contentType = c.contentType;
    head.contentLength = c.contentLength;
    // CheckRequestHead writes the parsed Content-Length here; this test compares only the returned
    // status.
    uint64_t length = 0;
    EXPECT_EQ(CheckRequestHead(head, &length), c.status);
  }
}

TEST(ServerOptionsTest, CommandLines) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    std::string repo;
    std::string bind;
    int port;
    int delayMs;
    int threads;
    // Initialised members let the short rows stop after threads; the missing fields then hold the
    // defaults the parser must produce.
    int headTimeout = 10;
    int perAddress = 128;
    int maxConnections = 4096;
  };
  const Case cases[] = {
      {{"--repo", "/r"}, true, "/r", "127.0.0.1", 0, 0, 4},
      {{"--repo=/r", "--bind", "::1", "--port", "8080", "--delay-ms=250", "--threads", "8"},
       true, "/r", "::1", 8080, 250, 8},
      {{"--repo", "/r", "--head-timeout", "2", "--per-address=5", "--max-connections", "100"},
       true, "/r", "127.0.0.1", 0, 0, 4, 2, 5, 100},
      {{"--head-timeout", "0"}, false, "", "", 0, 0, 0},
      {{"--per-address", "0"}, false, "", "", 0, 0, 0},
      {{"--max-connections", "x"}, false, "", "", 0, 0, 0},
      {{"--port", "65536"}, false, "", "", 0, 0, 0},
      {{"--port", "-1"}, false, "", "", 0, 0, 0},
      {{"--port"}, false, "", "", 0, 0, 0},
      {{"--threads", "0"}, false, "", "", 0, 0, 0},
      {{"--delay-ms", "x"}, false, "", "", 0, 0, 0},
      {{"--verbose"}, false, "", "", 0, 0, 0},
      {{"stray"}, false, "", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Only the first argument labels the trace, so rows that start with "--repo" share a label.
    SCOPED_TRACE(c.args[0]);
    SServerOptions options;
    std::string error;
    // ASSERT stops the field checks when the outcome itself is wrong; the parser's message is
    // printed then.
    ASSERT_EQ(ParseServerOptions(c.args, &options, &error), c.ok) << error;
    if (!c.ok) {
      // A refused command line must always come with an explanation.
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_EQ(options.repo, c.repo);
    EXPECT_EQ(options.daemon.bind, c.bind);
    EXPECT_EQ(options.daemon.port, c.port);
    EXPECT_EQ(options.daemon.delayMs, c.delayMs);
    EXPECT_EQ(options.daemon.threads, c.threads);
    EXPECT_EQ(options.daemon.headTimeoutSeconds, c.headTimeout);
    EXPECT_EQ(options.daemon.perAddressLimit, c.perAddress);
    EXPECT_EQ(options.daemon.maxConnections, c.maxConnections);
  }
}

// A repository with one product of one archive, and a server over it.
class FrontTest : public testing::Test {
 protected:
  // Builds a source tree holding a short text file and 200000 random bytes, packs it as archive
  // "main" of product "demo", and describes that product. The repository must load with no
  // warnings, so each test starts from one product with one readable archive.
  void SetUp() override {
    m_dir.WriteFile("src/App/readme.txt", "hello\n");
    // Large enough that a fetch of data.bin returns a payload over 200000 bytes, which
    // DaemonServesManyClientsAtOnce asserts.
    m_dir.WriteFile("src/App/data.bin", testing_support::RandomBytes(200000, 5));
    m_dir.MakeDir("repo/products");
    testing_support::PackArchive(m_dir, "src/App", "main", "demo", "Demo");
    m_dir.WriteFile("repo/products/demo.txt", "code: demo\nname: Demo\nversion: 1.0\narchive: main\n");
    std::vector<std::string> warnings;
    std::string error;
    // Load reads the "repo" folder: products/ for the product descriptions and the packed archive
    // written by PackArchive.
    ASSERT_TRUE(m_repository.Load(m_dir.Join("repo"), &warnings, &error)) << error;
    ASSERT_TRUE(warnings.empty());
    // The server is given a pointer to m_repository. Members are destroyed in reverse order, so
    // m_server goes before the repository it points to.
    m_server = std::make_unique<SPackageServer>(&m_repository, 77);
  }

  testutil::ScratchDir m_dir;
  SRepository m_repository;
  // A unique_ptr lets the server be made in SetUp, after the repository has loaded.
  std::unique_ptr<SPackageServer> m_server;
};

// One CGI run: the response split into its head and body.
struct CgiResult {
  // The value ServeCgiRequest returned, kept apart from the Status line it wrote.
  int status;
  std::string head;
  std::string body;
  // What SRequestLog wrote: one line per handled request.
  std::string log;
};

// Runs one request through ServeCgiRequest. The environment comes from a map and the body from
// `input`. The lookup returns nullptr for an unset name. Its c_str pointers stay valid because
// `env` is a by-value parameter that lives for the whole call.
CgiResult RunCgi(const SPackageServer& server, std::map<std::string, std::string> env,
                 const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out, log;
  SRequestLog requestLog(&log);
  SEnvLookup lookup = [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  CgiResult result;
  result.status = ServeCgiRequest(server, lookup, in, out, &requestLog);
  const std::string text = out.str();
  // The output is split at the first blank line. With none, the head is the whole text and the
  // body is empty.
  const size_t blank = text.find("\r\n\r\n");
  result.head = text.substr(0, blank);
  result.body = blank == std::string::npos ? std::string() : text.substr(blank + 4);
  result.log = log.str();
  return result;
}

// The environment of a well-formed CGI POST whose CONTENT_LENGTH matches `body`. Tests change or
// remove one entry at a time from it.
std::map<std::string, std::string> CgiEnv(const std::string& body) {
  return {{"GATEWAY_INTERFACE", "CGI/1.1"},
          {"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "x-varnholt/package"},
          {"CONTENT_LENGTH", std::to_string(body.size())},
          {"SCRIPT_NAME", "/pkg/package.pl"},
          {"HTTP_HOST", "mirror.example:8000"}};
}

// A file list for "demo" must come back as a 200 whose Content-Length equals the body it sent. The
// reply's filesrc URL is built from the scheme, the Host header, SCRIPT_NAME, and "#" plus the
// archive name. The log line records the command number, the product and the result code.
TEST_F(FrontTest, CgiAnswersARequest) {
  const std::string request = Request(BuildFileListPayload("demo"));
  CgiResult r = RunCgi(*m_server, CgiEnv(request), request);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.head, "Status: 200 OK\r\nContent-Type: x-varnholt/package\r\nContent-Length: " +
                        std::to_string(r.body.size()));
  testing_support::ParsedReply reply = ParseReplyBody(r.body);
  EXPECT_EQ(reply.line, "0 OK");
  EXPECT_NE(reply.payload.find("filesrc=\"http://mirror.example:8000/pkg/package.pl#main\""),
            std::string::npos)
      << reply.payload;
  EXPECT_EQ(r.log, "cmd=1 product=demo -> 0\n");

  // Without a Host header the server's own name and port stand in.
  auto env = CgiEnv(request);
  // With HTTP_HOST gone, the URL takes SERVER_NAME and SERVER_PORT instead.
  env.erase("HTTP_HOST");
  env["SERVER_NAME"] = "127.0.0.1";
  env["SERVER_PORT"] = "8081";
  reply = ParseReplyBody(RunCgi(*m_server, env, request).body);
  EXPECT_NE(reply.payload.find("filesrc=\"http://127.0.0.1:8081/pkg/package.pl#main\""),
            std::string::npos);

  // A request the web server received over TLS names its files by https:
  // they must not be fetched in the clear.
  env = CgiEnv(request);
  // Only HTTPS changes here; the host and path in the URL stay as in the first request.
  env["HTTPS"] = "on";
  reply = ParseReplyBody(RunCgi(*m_server, env, request).body);
  EXPECT_NE(reply.payload.find("filesrc=\"https://mirror.example:8000/pkg/package.pl#main\""),
            std::string::npos)
      << reply.payload;
}

// Every refusal must give the same four things: the status as the return value, a Status line with
// that code, HttpFaultBody's text, and the log line "http -> status" with no command. "short body"
// keeps the full CONTENT_LENGTH but supplies 10 bytes. A host holding a quote is refused because
// the host is written into the quoted filesrc value. A SCRIPT_NAME without a leading slash is
// answered 500, not 400.
TEST_F(FrontTest, CgiRefusesFaultyRequests) {
  const std::string request = Request(BuildHandshakePayload());
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;  // an empty value unsets
    std::string input;
    int status;
  };
  const Case cases[] = {
      {"get", {{"REQUEST_METHOD", "GET"}}, request, 405},
      {"below the program", {{"PATH_INFO", "/more"}}, request, 404},
      {"content type", {{"CONTENT_TYPE", "application/octet-stream"}}, request, 415},
      {"no length", {{"CONTENT_LENGTH", ""}}, request, 411},
      {"too long", {{"CONTENT_LENGTH", "70000"}}, request, 413},
      {"short body", {}, request.substr(0, 10), 400},
      {"forged host", {{"HTTP_HOST", "x\"><listsrc"}}, request, 400},
      {"no host at all", {{"HTTP_HOST", ""}}, request, 400},
      {"odd script path", {{"SCRIPT_NAME", "pkg"}}, request, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto env = CgiEnv(request);
    for (const auto& [name, value] : c.changes) {
      if (value.empty()) {
        env.erase(name);
      } else {
        env[name] = value;
      }
    }
    CgiResult r = RunCgi(*m_server, env, c.input);
    EXPECT_EQ(r.status, c.status);
    // Twelve characters take in "Status: ", the three-digit code and the space after it.
    EXPECT_EQ(r.head.substr(0, 12), "Status: " + std::to_string(c.status) + " ");
    EXPECT_EQ(r.body, HttpFaultBody(c.status));
    EXPECT_EQ(r.log, "http -> " + std::to_string(c.status) + "\n");
  }
}

// One whole CGI program run on `repo`: what it wrote on standard output
// and standard error.
struct CgiRun {
  std::string out;
  std::string err;
};

// Runs the whole program through Run with no arguments. PKGSERVER_REPO tells it where the
// repository is, so each call loads the repository itself from disk. Unlike RunCgi, it also
// captures standard error, where messages about archives appear.
CgiRun RunCgiProgram(const std::string& repo, const std::string& payload) {
  const std::string body = Request(payload);
  std::map<std::string, std::string> env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                                            {"REQUEST_METHOD", "POST"},
                                            {"CONTENT_TYPE", "x-varnholt/package"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())},
                                            {"SCRIPT_NAME", "/pkg/package.pl"},
                                            {"HTTP_HOST", "mirror.example"},
                                            {"PKGSERVER_REPO", repo}};
  std::istringstream in(body);
  std::ostringstream out, err;
  // Run's return value is not checked; the tests judge a run by what it wrote.
  Run({}, [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  }, in, out, err);
  return {out.str(), err.str()};
}

// Each payload names an archive, directly or through its product. Only requests that name "other"
// may touch the damaged file. This shows the program opens archives only when a request needs
// them, not all of them when it loads.
TEST_F(FrontTest, CgiReadsOnlyTheArchivesTheRequestNames) {
  // A damaged archive of another product: a run that opened it would say so
  // in its log; one that answers about "demo" or "main" never opens it.
  m_dir.WriteFile("repo/archives/other.pka", "not an archive at all");
  // The product loads, since its description is readable; only reading its archive fails.
  m_dir.WriteFile("repo/products/other.txt",
                  "code: other\nname: Other\nversion: 1.0\narchive: other\n");
  const std::string repo = m_dir.Join("repo");
  struct Case {
    const char* what;
    std::string payload;
    const char* result;
    bool opensOther;
  };
  const Case cases[] = {
      {"list of demo", BuildFileListPayload("demo"), "0 OK", false},
      {"item of main", BuildFetchItemPayload("main", "/App/readme.txt"), "0 OK", false},
      {"signature of main", BuildFetchSignaturePayload("main"), "404 no signature", false},
      {"patch signature of main", BuildFetchPatchSignaturePayload("main"), "404 no signature",
       false},
      {"a patch", BuildFetchPatchPayload(std::string(64, 'e')), "404 no such patch", false},
      {"handshake", BuildHandshakePayload(), "0 OK", false},
      {"list of other", BuildFileListPayload("other"), "500 archive other cannot be read", true},
      {"item of other", BuildFetchItemPayload("other", "/x"), "500 archive cannot be read", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CgiRun run = RunCgiProgram(repo, c.payload);
    // Package-level failures such as "404 no signature" still travel inside an HTTP 200. The
    // fifteen characters end at the "\r" of the status line.
    EXPECT_EQ(run.out.substr(0, 15), "Status: 200 OK\r");
    const size_t blank = run.out.find("\r\n\r\n");
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(ParseReplyBody(run.out.substr(blank + 4)).line, c.result);
    // Standard error names the archive's path only when a run tried to read it.
    EXPECT_EQ(run.err.find("archives/other.pka") != std::string::npos, c.opensOther) << run.err;
  }
}

using testing_support::ConnectFrom;
using testing_support::Exchange;

// Builds a raw HTTP/1.0 POST whose Content-Length matches `body`. It sends no Host header, so the
// daemon names itself in any URLs it returns.
std::string Post(const std::string& body, const char* path = kPackagePath,
                 const char* type = kPackageContentType) {
  return std::string("POST ") + path + " HTTP/1.0\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Returns an empty string when there is no blank line. So a connection closed unanswered gives an
// empty body, which ParseReplyBody then sees.
std::string BodyOf(const std::string& response) {
  const size_t blank = response.find("\r\n\r\n");
  return blank == std::string::npos ? std::string() : response.substr(blank + 4);
}

// The default options bind port 0. After Start, port() must report the port actually bound, never
// 0, and every later request goes there.
TEST_F(FrontTest, DaemonAnswersOnALoopbackPort) {
  std::ostringstream logText;
  SRequestLog log(&logText);
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &log);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  ASSERT_NE(daemon.port(), 0);

  // The same file list as the CGI test, now over a real socket.
  const std::string response = Exchange(daemon.port(), Post(Request(BuildFileListPayload("demo"))));
  EXPECT_EQ(response.substr(0, 17), "HTTP/1.0 200 OK\r\n");
  testing_support::ParsedReply reply = ParseReplyBody(BodyOf(response));
  EXPECT_EQ(reply.line, "0 OK");
  // No Host header: the address and port the daemon is on.
  EXPECT_NE(reply.payload.find("filesrc=\"http://127.0.0.1:" + std::to_string(daemon.port()) +
                               "/tollan/cgi-bin/package.pl#main\""),
            std::string::npos);

  struct Case {
    std::string request;
    const char* statusLine;
  };
  const std::string frame = Request(BuildHandshakePayload());
  // These are the same refusals as the CGI front, sent as raw heads. The 70000-byte body is
  // refused on its Content-Length. The head without Content-Length gets 411. A Host holding a
  // quote gets 400, and so does a 20000-character host with a port after it.
  const Case cases[] = {
      {"GET /tollan/cgi-bin/package.pl HTTP/1.0\r\n\r\n", "HTTP/1.0 405"},
      {Post(frame, "/elsewhere"), "HTTP/1.0 404"},
      {Post(frame, kPackagePath, "text/plain"), "HTTP/1.0 415"},
      {Post(std::string(70000, 'x')), "HTTP/1.0 413"},
      {"POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nContent-Type: x-varnholt/package\r\n\r\n",
       "HTTP/1.0 411"},
      {"POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nHost: a\"b\r\nContent-Type: "
       "x-varnholt/package\r\nContent-Length: " +
           std::to_string(frame.size()) + "\r\n\r\n" + frame,
       "HTTP/1.0 400"},
      // A host far too long to be a name, with a port after it.
      {"POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nHost: " + std::string(20000, 'h') +
           ":80\r\nContent-Type: x-varnholt/package\r\nContent-Length: " +
           std::to_string(frame.size()) + "\r\n\r\n" + frame,
       "HTTP/1.0 400"},
  };
  for (const Case& c : cases) {
    // The first twelve characters are "HTTP/1.0" and the code. The first 60 characters of the
    // request show which row failed.
    EXPECT_EQ(Exchange(daemon.port(), c.request).substr(0, 12), c.statusLine) << c.request.substr(0, 60);
  }
  // Stop comes before the log is read, because logText is an unsynchronised stream the daemon's
  // threads write to.
  daemon.Stop();
  EXPECT_NE(logText.str().find("cmd=1 product=demo -> 0\n"), std::string::npos) << logText.str();
  // Refusals before the package layer are logged with only their status.
  EXPECT_NE(logText.str().find("http -> 405\n"), std::string::npos) << logText.str();
}

TEST_F(FrontTest, DaemonServesManyClientsAtOnce) {
  std::ostringstream logText;
  SRequestLog log(&logText);
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &log);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;

  // One fetch first gives the exact payload every later fetch must match byte for byte.
  const std::string expected = ParseReplyBody(
      BodyOf(Exchange(daemon.port(), Post(Request(BuildFetchItemPayload("main", "/App/data.bin"))))))
                                   .payload;
  ASSERT_GT(expected.size(), 200000u);
  // Atomic, because all six threads increment it at the same time.
  std::atomic<int> good{0};
  std::vector<std::thread> clients;
  for (int t = 0; t < 6; ++t) {
    // t is captured by value; the daemon and `expected` are shared by reference, and they outlive
    // the threads because every thread is joined below.
    clients.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i) {
        // The parity of i+t alternates lists and 200000-byte fetches, so at any moment some
        // threads fetch while others list.
        const bool list = (i + t) % 2 == 0;
        const std::string payload = list ? BuildFileListPayload("demo")
                                         : BuildFetchItemPayload("main", "/App/data.bin");
        testing_support::ParsedReply reply =
            ParseReplyBody(BodyOf(Exchange(daemon.port(), Post(Request(payload)))));
        // A reply counts only with "0 OK" and an intact frame, and for a fetch only with a payload
        // equal to `expected`.
        if (reply.line == "0 OK" && reply.frameOk && (list || reply.payload == expected)) ++good;
      }
    });
  }
  for (std::thread& c : clients) c.join();
  // Six threads of eight requests each: all 48 must succeed.
  EXPECT_EQ(good.load(), 48);
}

// Release metadata beside the repository, and what lies around it that a
// request must never reach.
class MetadataTest : public FrontTest {
 protected:
  // Files around the metadata folder. There are two plain JSON files, and an empty file that must
  // be served as an empty 200. There is a file one byte over kMaxMetadataSize, and a folder whose
  // name ends in .json. repo/secret.json holds "outside", text no response may ever contain. One
  // symlink leads out of the folder and one stays within it. There is also a FIFO, which a plain
  // open for reading would wait on until a writer appears.
  void SetUp() override {
    FrontTest::SetUp();
    m_dir.WriteFile("repo/metadata/1.root.json", "{\"signed\": {\"version\": 1}}");
    m_dir.WriteFile("repo/metadata/timestamp.json", "{\"signed\": {\"_type\": \"timestamp\"}}");
    m_dir.WriteFile("repo/metadata/empty.json", "");
    m_dir.WriteFile("repo/metadata/big.json", std::string(kMaxMetadataSize + 1, ' '));
    m_dir.MakeDir("repo/metadata/folder.json");
    m_dir.WriteFile("repo/secret.json", "outside");
    ASSERT_EQ(symlink("../secret.json", m_dir.Join("repo/metadata/out.json").c_str()), 0);
    // This link points at a file that is served, yet the table expects 404 for it: names are not
    // followed through links.
    ASSERT_EQ(symlink("timestamp.json", m_dir.Join("repo/metadata/in.json").c_str()), 0);
    ASSERT_EQ(mkfifo(m_dir.Join("repo/metadata/fifo.json").c_str(), 0600), 0);
  }

  struct Case {
    const char* name;  // what follows "/metadata/"
    int status;
    const char* body;  // for 200
  };
  // Every form a name may take on its way, for both fronts.
  static std::vector<Case> Cases() {
    return {
        {"1.root.json", 200, "{\"signed\": {\"version\": 1}}"},
        {"timestamp.json", 200, "{\"signed\": {\"_type\": \"timestamp\"}}"},
        {"empty.json", 200, ""},
        {"snapshot.json", 404, nullptr},
        {"", 404, nullptr},
        {"..", 404, nullptr},
        {"../secret.json", 404, nullptr},
        {"..%2fsecret.json", 404, nullptr},
        {"%2e%2e/secret.json", 404, nullptr},
        {"a..json", 404, nullptr},
        {".hidden", 404, nullptr},
        {"/etc/passwd", 404, nullptr},
        {"x/../timestamp.json", 404, nullptr},
        {"out.json", 404, nullptr},
        {"in.json", 404, nullptr},
        {"folder.json", 404, nullptr},
        {"fifo.json", 404, nullptr},
        {"big.json", 500, nullptr},
    };
  }
};

// Every name from Cases() is asked for twice: after kMetadataPrefix at the root, and below
// kPackagePath. A 200 must carry the file's exact text, a JSON content type and no-cache. Any
// other answer must not contain the text of the file outside the folder.
TEST_F(MetadataTest, DaemonServesMetadataFilesAndNothingElse) {
  std::ostringstream logText;
  SRequestLog log(&logText);
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &log);
  daemon.ServeMetadata(m_dir.Join("repo"));
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  // At the root, and below the package path: the URL the installer is given.
  for (const char* base : {"", kPackagePath}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(base) + kMetadataPrefix + c.name);
      const std::string response = Exchange(
          daemon.port(), std::string("GET ") + base + kMetadataPrefix + c.name + " HTTP/1.0\r\n\r\n");
      EXPECT_EQ(response.substr(0, 12), "HTTP/1.0 " + std::to_string(c.status));
      if (c.status == 200) {
        EXPECT_EQ(BodyOf(response), c.body);
        EXPECT_NE(response.find("Content-Type: application/json\r\n"), std::string::npos);
        EXPECT_NE(response.find("Cache-Control: no-cache\r\n"), std::string::npos);
      } else {
        EXPECT_EQ(response.find("outside"), std::string::npos);
      }
    }
  }
  // Only reading methods: a POST there is no package request either.
  EXPECT_EQ(Exchange(daemon.port(), Post(Request(BuildHandshakePayload()),
                                         "/metadata/timestamp.json"))
                .substr(0, 12),
            "HTTP/1.0 404");
  daemon.Stop();
  // Metadata requests log the name asked for and the status, refusals included.
  EXPECT_NE(logText.str().find("metadata=timestamp.json -> 200\n"), std::string::npos)
      << logText.str();
  EXPECT_NE(logText.str().find("metadata=out.json -> 404\n"), std::string::npos);
}

// repo/products has no metadata folder. The daemon must still start and answer 404, rather than
// fail or serve something else.
TEST_F(MetadataTest, DaemonWithoutMetadataFolderAnswers404) {
  std::ostringstream logText;
  SRequestLog quiet(&logText);
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &quiet);
  daemon.ServeMetadata(m_dir.Join("repo/products"));
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  EXPECT_EQ(Exchange(daemon.port(), "GET /metadata/timestamp.json HTTP/1.0\r\n\r\n").substr(0, 12),
            "HTTP/1.0 404");
  daemon.Stop();
}

// The same names through the whole CGI program, by GET and by HEAD. No CONTENT_* variables are set
// and standard input is empty, because reads carry no body.
TEST_F(MetadataTest, CgiServesMetadataFilesAndNothingElse) {
  for (const Case& c : Cases()) {
    for (const char* method : {"GET", "HEAD"}) {
      SCOPED_TRACE(std::string(method) + " " + kMetadataPrefix + c.name);
      // The web server has decoded the path; a name that came with "%" in
      // it keeps it.
      std::map<std::string, std::string> env = {{"GATEWAY_INTERFACE", "CGI/1.1"},
                                                {"REQUEST_METHOD", method},
                                                {"SCRIPT_NAME", "/pkg/package.pl"},
                                                {"PATH_INFO", std::string(kMetadataPrefix) + c.name},
                                                {"HTTP_HOST", "mirror.example"},
                                                {"PKGSERVER_REPO", m_dir.Join("repo")}};
      std::istringstream in;
      std::ostringstream out, err;
      pkgserver::Run({}, [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      }, in, out, err);
      const std::string text = out.str();
      // Eleven characters are "Status: " and the three-digit code.
      EXPECT_EQ(text.substr(0, 11), "Status: " + std::to_string(c.status)) << text;
      EXPECT_EQ(text.find("outside"), std::string::npos);
      if (c.status != 200) continue;
      const size_t blank = text.find("\r\n\r\n");
      ASSERT_NE(blank, std::string::npos);
      // HEAD gets the same head as GET, with Content-Length still the file's size below, but no
      // body after the blank line.
      const std::string body = std::string(method) == "HEAD" ? "" : c.body;
      EXPECT_EQ(text.substr(blank + 4), body);
      EXPECT_NE(text.find("Content-Type: application/json\r\n"), std::string::npos);
      EXPECT_NE(text.find("Cache-Control: no-cache\r\n"), std::string::npos);
      EXPECT_NE(text.find("Content-Length: " + std::to_string(std::strlen(c.body)) + "\r\n"),
                std::string::npos);
    }
  }
}

// The loopback address of made-up client machine `n` (127.0.1.0 up).
std::string ClientAddress(int n) {
  return "127.0." + std::to_string(1 + n / 250) + "." + std::to_string(n % 250 + 1);
}

// Closes the sockets when the test ends, however it ends.
struct SocketList {
  std::vector<int> fds;
  // Runs on every exit from the test, including an ASSERT that returns early, so no socket
  // outlives its test.
  ~SocketList() {
    for (int fd : fds) close(fd);
  }
};

// True once the server has closed `fd`'s connection (end of stream or a
// reset), without anything sent before.
bool ClosedUnanswered(int fd) {
  // recv returns 0 at end of stream and -1 on a reset; one byte received means the server did
  // answer. Call it only once poll reports `fd` readable, or it waits.
  char byte;
  return recv(fd, &byte, 1, 0) <= 0;
}

TEST_F(FrontTest, DaemonAnswersWhileManySlowClientsHang) {
  // Slow clients each hold a connection with a head that never ends. They
  // must not keep a normal request out, however many of them there are: the
  // socket numbers run past what select() can wait on (FD_SETSIZE).
  RaiseOpenFileLimit();
  // Raising the limit may not reach the hard limit's ceiling, so the number of slow clients is
  // worked out from the soft limit actually in force.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Both ends of each connection are open files of this process.
  const rlim_t fit = (limit.rlim_cur - 200) / 2;
  const int slow = static_cast<int>(fit < 1100 ? fit : 1100);
  // Each connection costs the daemon at least one socket. More than 512 client sockets plus their
  // server ends push its descriptor numbers past 1024.
  ASSERT_GT(slow, 1024 / 2) << "the open-file limit is too low to pass FD_SETSIZE";
  std::ostringstream logText;
  SRequestLog log(&logText);
  SHttpDaemon daemon(m_server.get(), SDaemonOptions(), &log);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  SocketList slowClients;
  // i/20 puts twenty connections on each made-up address, so 1100 connections use 55 addresses and
  // each stays under the default per-address limit.
  for (int i = 0; i < slow; ++i) {
    // Twenty to a client address, under the limit per address.
    const int fd = ConnectFrom(ClientAddress(i / 20).c_str(), daemon.port());
    ASSERT_GE(fd, 0) << "connection " << i;
    slowClients.fds.push_back(fd);
    // One byte starts a head that never finishes. MSG_NOSIGNAL keeps a closed peer from raising
    // SIGPIPE in the test process.
    ASSERT_EQ(send(fd, "P", 1, MSG_NOSIGNAL), 1);
  }
  const std::string response = Exchange(daemon.port(), Post(Request(BuildHandshakePayload())));
  EXPECT_EQ(response.substr(0, 17), "HTTP/1.0 200 OK\r\n") << slow << " slow clients";
  EXPECT_EQ(ParseReplyBody(BodyOf(response)).line, "0 OK");
  daemon.Stop();
}

TEST_F(FrontTest, DaemonClosesAHeadThatDoesNotEndInTime) {
  // One byte of the head at a time keeps the connection from ever being
  // idle; the deadline from its start closes it all the same.
  SDaemonOptions options;
  // One second, so the deadline falls far inside the 60 seconds the loop below can run.
  options.headTimeoutSeconds = 1;
  std::ostringstream logText;
  SRequestLog log(&logText);
  SHttpDaemon daemon(m_server.get(), options, &log);
  std::string error;
  ASSERT_TRUE(daemon.Start(&error)) << error;
  SocketList client;
  client.fds.push_back(ConnectFrom("127.0.0.1", daemon.port()));
  const int fd = client.fds[0];
  ASSERT_GE(fd, 0);
  const std::string head = "POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nX-Slow: ";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  // The server's idle timeout is 30 s; a byte every 50 ms for far longer
  // than the head deadline never lets it fire, so only the deadline can
  // close the connection.
  bool closed = false;
  // At most 1200 rounds of one byte followed by up to 50 ms of waiting, about a minute in all. A
  // failed send also counts as closed, since it means the server has already dropped the
  // connection.
  for (int i = 0; i < 1200 && !closed; ++i) {
    if (send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    pollfd wait{fd, POLLIN, 0};
    // Readable may also mean data arrived; then ClosedUnanswered is false and the loop goes on
    // sending.
    if (poll(&wait, 1, 50) > 0) closed = ClosedUnanswered(fd);
  }
  EXPECT_TRUE(closed) << "the server kept a head that never ends";
  // The server still answers others.
  EXPECT_EQ(Exchange(daemon.port(), Post(Request(BuildHandshakePayload()))).substr(0, 17),
            "HTTP/1.0 200 OK\r\n");
  daemon.Stop();
}

// Each row holds some connections open with a partial head, then sends a handshake from `from`. At
// the per-address limit, a third connection from the same address is closed with nothing sent,
// while another address is served. At the connection limit, the request is answered 503 and
// logged.
TEST_F(FrontTest, DaemonLimitsConnectionsPerAddressAndAnswers503WhenFull) {
  // One answering thread: connections are accepted in the order they came.
  // The held connections stay however slow the machine is (no head deadline
  // cuts them off before the next one comes).
  const std::string handshake = Post(Request(BuildHandshakePayload()));
  const std::string partialHead = "POST /tollan/cgi-bin/package.pl HTTP/1.0\r\n";
  struct Case {
    const char* name;
    int perAddressLimit;  // the types of SDaemonOptions' fields
    int maxConnections;
    std::vector<const char*> held;  // a connection with a partial head from each
    const char* from;               // the request's source, then its answer
    const char* answer;
    const char* logged;             // a line the log holds, or nullptr
  };
  // Default-constructed options give the value for whichever limit a row leaves alone.
  const SDaemonOptions defaults;
  const Case cases[] = {
      // A third from the same address is closed unanswered...
      {"per address, same", 2, defaults.maxConnections, {"127.0.0.7", "127.0.0.7"}, "127.0.0.7",
       "", nullptr},
      // ...while other addresses are served.
      {"per address, other", 2, defaults.maxConnections, {"127.0.0.7", "127.0.0.7"}, "127.0.0.8",
       "HTTP/1.0 200 OK\r\n", nullptr},
      {"full", defaults.perAddressLimit, 2, {"127.0.0.9", "127.0.0.10"}, "127.0.0.1",
       "HTTP/1.0 503", "http -> 503\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDaemonOptions options;
    // With one thread, held connections are taken in order before the test's request. A one-hour
    // head timeout means none are cut off while the row runs.
    options.threads = 1;
    options.headTimeoutSeconds = 3600;
    options.perAddressLimit = c.perAddressLimit;
    options.maxConnections = c.maxConnections;
    std::ostringstream logText;
    SRequestLog log(&logText);
    SHttpDaemon daemon(m_server.get(), options, &log);
    std::string error;
    ASSERT_TRUE(daemon.Start(&error)) << error;
    SocketList held;
    // Each held connection sends a request line and stops, so its head never ends.
    for (const char* source : c.held) {
      held.fds.push_back(ConnectFrom(source, daemon.port()));
      ASSERT_GE(held.fds.back(), 0);
      send(held.fds.back(), partialHead.data(), partialHead.size(), MSG_NOSIGNAL);
    }
    // The third argument makes the request come from c.from, which the per-address count is keyed
    // on.
    const std::string answer = Exchange(daemon.port(), handshake, c.from);
    // The expected answer is compared as a prefix. An empty expected answer must match the whole
    // reply, meaning the connection was closed unanswered.
    EXPECT_EQ(answer.substr(0, std::strlen(c.answer)), c.answer);
    if (*c.answer == '\0') {
      EXPECT_EQ(answer, "");
    }
    // Stop before the log is read, as in the other daemon tests.
    daemon.Stop();
    if (c.logged != nullptr) {
      EXPECT_NE(logText.str().find(c.logged), std::string::npos) << logText.str();
    }
  }
}

}  // namespace
}  // namespace pkgserver
