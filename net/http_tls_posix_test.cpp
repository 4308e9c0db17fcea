// The HTTP client over https against a real TLS server: lighttpd with
// mod_openssl on 127.0.0.1, one port per certificate, made at test time by
// the openssl tool (tests/scripts/lib/make_test_pki.sh) from a test
// authority the request is told to trust besides the system's roots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/event_queue.h"
#include "net/http_request.h"
#include "net/http_test_support_for_test.h"
#include "net/password_prompt.h"
#include "net/socket.h"
#include "net/tinyproxy_for_test.h"
#include "net/tls_servers_for_test.h"
#include "tests/test_util.h"

namespace {

const char kPlainText[] = "hello over https\n";

// The servers' certificates, one port each.
const char* const kCertificates[] = {"good", "wrong_name", "expired", "untrusted"};
enum ServerIndex { kGood, kWrongName, kExpired, kUntrusted };

class HttpsRequestTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_servers = new nettest::TlsServers;
    std::vector<nettest::TlsServerSpec> specs;
    for (const char* certificate : kCertificates) specs.push_back({certificate});
    s_ready = s_servers->Start(specs, kPlainText);
  }

  static void TearDownTestSuite() {
    delete s_servers;
    s_servers = nullptr;
  }

  void SetUp() override {
    ASSERT_EQ(nettest::TlsServers::MissingTool(), "");
    ASSERT_TRUE(s_ready) << "the test servers did not start: " << s_servers->Diagnostics();
    SEventQueue::Get().SetMainThread();
  }

  static std::string Url(ServerIndex server, const char* host, const std::string& path) {
    return std::string("https://") + host + ":" + std::to_string(s_servers->port(server)) + path;
  }

  void TearDown() override { SetPasswordPrompt(nullptr); }

  // Runs a GET of `url` trusting the test authority (or only the system's
  // roots), through `proxy` when given; the listener has the body.
  static void Get(const std::string& url, bool trustTestCa, SHttpRequest* request,
                  nettest::RecordingListener* listener, const std::string& proxy = "none") {
    request->SetURL(SUrl(url.c_str()));
    request->Connection().SetProxySettings(SString(proxy.c_str()), SEnvLookup());
    STlsTrust trust;
    if (trustTestCa) trust.extraCaFile = s_servers->CaFile().c_str();
    request->Connection().SetTlsTrust(trust);
    request->SetListener(listener);
    nettest::RunToEnd(*request);
  }

  static nettest::TlsServers* s_servers;
  static bool s_ready;
};

nettest::TlsServers* HttpsRequestTest::s_servers = nullptr;
bool HttpsRequestTest::s_ready = false;

TEST_F(HttpsRequestTest, FetchesOverTheVerifiedChannel) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    SHttpRequest request;
    nettest::RecordingListener listener;
    Get(Url(kGood, host, "/plain.txt"), true, &request, &listener);
    EXPECT_EQ("", std::string(request.StatusText()));
    EXPECT_TRUE(listener.success);
    EXPECT_EQ(kPlainText, listener.body);
    EXPECT_EQ(200, request.StatusCode());
  }
}

// A body far larger than one TLS record and one receive block arrives
// whole: the bytes the channel has decrypted ahead are not left waiting.
TEST_F(HttpsRequestTest, FetchesALargeBodyWhole) {
  std::string big;
  for (int i = 0; big.size() < 3u * 1000 * 1000; ++i) big += "line " + std::to_string(i) + "\n";
  s_servers->dir().WriteFile("www/big.bin", big);
  SHttpRequest request;
  nettest::RecordingListener listener;
  Get(Url(kGood, "127.0.0.1", "/big.bin"), true, &request, &listener);
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_TRUE(listener.success);
  EXPECT_TRUE(listener.body == big) << listener.body.size() << " of " << big.size() << " bytes";
}

// Each refusal has its own message naming the host, and no body arrives.
TEST_F(HttpsRequestTest, RefusesABadCertificateWithItsOwnMessage) {
  struct Case {
    ServerIndex server;
    bool trustTestCa;
    const char* message;
  };
  const Case cases[] = {
      {kWrongName, true, "the certificate of 127.0.0.1 is made out to another name"},
      {kExpired, true, "the certificate of 127.0.0.1 has expired or is not yet valid"},
      {kUntrusted, true, "the certificate of 127.0.0.1 is not issued by a trusted authority"},
      // The test authority is nobody's root unless the settings name it.
      {kGood, false, "the certificate of 127.0.0.1 is not issued by a trusted authority"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kCertificates[c.server]);
    SHttpRequest request;
    nettest::RecordingListener listener;
    Get(Url(c.server, "127.0.0.1", "/plain.txt"), c.trustTestCa, &request, &listener);
    EXPECT_TRUE(request.HasError());
    EXPECT_EQ(c.message, std::string(request.StatusText()));
    EXPECT_FALSE(listener.success);
    EXPECT_EQ("", listener.body);
  }
}

// An http URL to a TLS port is not upgraded, nor is an https URL to a
// plain port answered in the clear: the request fails.
TEST_F(HttpsRequestTest, NeverSpeaksPlainHttpToAnHttpsUrl) {
  uint16_t port = 0;
  SSocketHandle listener = ListenOnLoopback(&port);
  ASSERT_NE(kNoSocket, listener);
  // A plain server that would answer anything in the clear.
  std::thread server([listener] {
    SSocketHandle client = AcceptConnection(listener);
    if (client == kNoSocket) return;
    char bytes[4096];
    SocketCalls().recv(client, bytes, sizeof bytes, nullptr, 0);
    const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nhi\n";
    SocketCalls().send(client, reply, sizeof reply - 1, nullptr);
    SocketCalls().close(client);
  });
  SHttpRequest request;
  nettest::RecordingListener recording;
  Get("https://127.0.0.1:" + std::to_string(port) + "/plain.txt", true, &request, &recording);
  server.join();
  SocketCalls().close(listener);
  EXPECT_TRUE(request.HasError());
  EXPECT_EQ(0u, std::string(request.StatusText()).find("the secure connection to 127.0.0.1 failed"))
      << request.StatusText();
  EXPECT_EQ("", recording.body);
}

// Through a proxy the request asks for a tunnel (CONNECT), answers the
// proxy's 407 with the proxy's credentials, and runs TLS inside for the
// URL's host: the host's certificate is checked as without a proxy. A
// proxy that refuses the tunnel says so.
TEST_F(HttpsRequestTest, ThroughAProxysTunnel) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start("friend", "s3cret")) << tinyproxy.Log();
  nettest::Tinyproxy strict;
  ASSERT_TRUE(strict.Start("", "", "ConnectPort 1\n")) << strict.Log();
  const std::string address = "127.0.0.1:" + std::to_string(tinyproxy.port());
  const std::string strictAddress = "127.0.0.1:" + std::to_string(strict.port());
  struct Case {
    const char* name;
    std::string proxy;
    ServerIndex server;
    int prompts;
    std::string error;  // "": the file arrives
  };
  const Case cases[] = {
      {"credentials in the proxy URL", "http://friend:s3cret@" + address, kGood, 0, ""},
      {"typed at the prompt", "http://" + address, kGood, 1, ""},
      {"the host's certificate is checked", "http://friend:s3cret@" + address, kWrongName, 0,
       "the certificate of 127.0.0.1 is made out to another name"},
      {"tunnel refused", "http://" + strictAddress, kGood, 0,
       "the proxy " + strictAddress + " refused the connection to 127.0.0.1:" +
           std::to_string(s_servers->port(kGood)) + ": 403"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int prompts = 0;
    std::string asked;
    SetPasswordPrompt([&](const SString& who, SString* user, SString* password) {
      ++prompts;
      asked = who.c_str();
      *user = "friend";
      *password = "s3cret";
      return true;
    });
    SHttpRequest request;
    nettest::RecordingListener listener;
    Get(Url(c.server, "127.0.0.1", "/plain.txt"), true, &request, &listener, c.proxy);
    EXPECT_EQ(c.prompts, prompts);
    if (c.prompts > 0) {
      EXPECT_EQ("the proxy " + address, asked);
    }
    if (c.error.empty()) {
      EXPECT_EQ("", std::string(request.StatusText()));
      EXPECT_EQ(kPlainText, listener.body);
    } else {
      EXPECT_EQ(0u, std::string(request.StatusText()).find(c.error)) << request.StatusText();
      EXPECT_EQ("", listener.body);
    }
  }
}

// A body of many small records followed at once by the end of the session
// (close_notify), read to that end: the records that have arrived together
// are read into one block, and the end that comes with them is answered
// after the block, so the body arrives whole and the transfer succeeds, in
// whatever pieces the records reach the client. The server is Python's ssl
// module: each send is one record, unwrap() sends the close_notify.
TEST_F(HttpsRequestTest, ManySmallRecordsAndTheSessionsEndArriveWhole) {
  const std::string script = s_servers->dir().WriteFile("records.py", R"PY(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
raw, _ = listener.accept()
conn = context.wrap_socket(raw, server_side=True)
request = b""
while b"\r\n\r\n" not in request:
    chunk = conn.recv(4096)
    if not chunk:
        break
    request += chunk
conn.send(b"HTTP/1.0 200 OK\r\n\r\n")
for i in range(400):
    conn.send(b"record %04d " % i + b"x" * 989 + b"\n")
conn.unwrap().close()
)PY");
  std::string expected;
  for (int i = 0; i < 400; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    expected += "record " + std::string(number) + " " + std::string(989, 'x') + "\n";
  }
  const std::string pki = s_servers->dir().Join("pki");
  const std::string command = "python3 '" + script + "' '" + pki + "/good.pem' '" + pki + "/good.key'";
  FILE* server = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, server);
  // The first line is the port: reading it is the wait for the server.
  char line[32] = {};
  ASSERT_NE(nullptr, fgets(line, sizeof line, server));
  SHttpRequest request;
  nettest::RecordingListener listener;
  Get("https://127.0.0.1:" + std::string(line, strcspn(line, "\n")) + "/records", true, &request, &listener);
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_TRUE(listener.success);
  EXPECT_TRUE(listener.body == expected) << listener.body.size() << " of " << expected.size() << " bytes";
  pclose(server);
}

// A server that closes the connection without ending the TLS session
// (no close_notify), as some servers and Wine's Schannel do: a body whose
// announced length has fully arrived is whole; one read to the end of the
// connection may have been cut, and fails. The server is Python's ssl
// module, whose close() sends no close_notify.
TEST_F(HttpsRequestTest, AClosedSessionWithoutCloseNotifyEndsOnlyAnAnnouncedBody) {
  const std::string script = s_servers->dir().WriteFile("no_notify.py", R"PY(
import socket, ssl, sys
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
for _ in range(2):
    raw, _ = listener.accept()
    conn = context.wrap_socket(raw, server_side=True)
    request = b""
    while b"\r\n\r\n" not in request:
        chunk = conn.recv(4096)
        if not chunk:
            break
        request += chunk
    if b"/whole" in request:
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\nwhole\n")
    else:
        conn.sendall(b"HTTP/1.0 200 OK\r\n\r\nmaybe cut\n")
    conn.close()
)PY");
  const std::string pki = s_servers->dir().Join("pki");
  const std::string command = "python3 '" + script + "' '" + pki + "/good.pem' '" + pki + "/good.key'";
  FILE* server = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, server);
  // The first line is the port: reading it is the wait for the server.
  char line[32] = {};
  ASSERT_NE(nullptr, fgets(line, sizeof line, server));
  const std::string base = "https://127.0.0.1:" + std::string(line, strcspn(line, "\n"));
  {
    SHttpRequest request;
    nettest::RecordingListener listener;
    Get(base + "/whole", true, &request, &listener);
    EXPECT_EQ("", std::string(request.StatusText()));
    EXPECT_EQ("whole\n", listener.body);
  }
  {
    SHttpRequest request;
    nettest::RecordingListener listener;
    Get(base + "/open", true, &request, &listener);
    EXPECT_TRUE(request.HasError());
    EXPECT_EQ("the secure connection to 127.0.0.1 failed (connection closed)", std::string(request.StatusText()));
    EXPECT_FALSE(listener.success);
  }
  pclose(server);
}

}  // namespace
