// The TLS channel against a real TLS server: lighttpd with mod_openssl on
// 127.0.0.1, one port per certificate, made at test time by the openssl tool
// (tests/scripts/lib/make_test_pki.sh) from a test authority that the
// channel is told to trust besides the system's roots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

#include "net/lighttpd_for_test.h"
#include "net/socket.h"
#include "net/tls_channel.h"
#include "net/tls_channel_for_test.h"
#include "tests/test_util.h"

namespace {

const char kOpenssl[] = "/usr/bin/openssl";
const char kModOpenssl[] = "/usr/lib/lighttpd/mod_openssl.so";
const char kPlainText[] = "hello over tls\n";


// The servers, one port each: the certificate and the protocols it offers.
struct Server {
  const char* certificate;
  bool oldProtocolsOnly;  // TLS 1.0 and 1.1, nothing newer
};
const Server kServers[] = {
    {"good", false},   {"wrong_name", false}, {"expired", false},
    {"not_yet_valid", false}, {"untrusted", false}, {"good", true},
};
enum ServerIndex { kGood, kWrongName, kExpired, kNotYetValid, kUntrusted, kOldProtocols, kServerCount };

class TlsChannelTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new testutil::ScratchDir;
    s_server = new nettest::Lighttpd;
    s_ready = MakeServers();
  }

  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
    delete s_dir;
    s_dir = nullptr;
  }

  static bool MakeServers() {
    if (access(kOpenssl, X_OK) != 0 || access(nettest::kLighttpd, X_OK) != 0 || access(kModOpenssl, R_OK) != 0) {
      return false;
    }
    std::string pki = s_dir->MakeDir("pki");
    std::string command = std::string("bash '") + ORVA_SOURCE_DIR + "/tests/scripts/lib/make_test_pki.sh' '" + pki +
                          "' >'" + s_dir->Join("pki.log") + "' 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    std::string www = s_dir->MakeDir("www");
    s_dir->WriteFile("www/plain.txt", kPlainText);
    std::string config =
        "server.document-root = \"" + www + "\"\n"
        "server.errorlog = \"" + s_dir->Join("error.log") + "\"\n"
        "server.modules = ( \"mod_openssl\" )\n"
        "mimetype.assign = ( \".txt\" => \"text/plain\" )\n";
    std::vector<uint16_t> ports;
    for (int i = 0; i < kServerCount; ++i) {
      s_ports[i] = nettest::FreeLoopbackPort();
      ports.push_back(s_ports[i]);
      const Server& server = kServers[i];
      std::string pem = pki + "/" + server.certificate;
      // The first port is also the server's own (lighttpd needs one); each
      // port's socket condition gives it its certificate.
      if (i == 0) config += "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(s_ports[i]) + "\n";
      config += "$SERVER[\"socket\"] == \"127.0.0.1:" + std::to_string(s_ports[i]) + "\" {\n";
      config += "  ssl.engine = \"enable\"\n"
                "  ssl.pemfile = \"" + pem + ".pem\"\n"
                "  ssl.privkey = \"" + pem + ".key\"\n";
      if (server.oldProtocolsOnly) {
        // Level 0 lets OpenSSL's server side speak the old versions at all.
        config += "  ssl.openssl.ssl-conf-cmd = ( \"MinProtocol\" => \"TLSv1\", \"MaxProtocol\" => \"TLSv1.1\", "
                  "\"CipherString\" => \"DEFAULT:@SECLEVEL=0\" )\n";
      } else {
        config += "  ssl.openssl.ssl-conf-cmd = ( \"MinProtocol\" => \"TLSv1.2\" )\n";
      }
      config += "}\n";
    }
    std::string configPath = s_dir->WriteFile("lighttpd.conf", config);
    return s_server->Start(configPath, ports);
  }

  void SetUp() override {
    ASSERT_EQ(0, access(kOpenssl, X_OK)) << kOpenssl << " is missing: scripts/setup.sh installs it";
    ASSERT_EQ(0, access(nettest::kLighttpd, X_OK)) << nettest::kLighttpd << " is missing: scripts/setup.sh installs it";
    ASSERT_EQ(0, access(kModOpenssl, R_OK)) << kModOpenssl << " is missing: scripts/setup.sh installs lighttpd-mod-openssl";
    ASSERT_TRUE(s_ready) << "the test servers did not start: " << testutil::ReadFile(s_dir->Join("pki.log"))
                         << testutil::ReadFile(s_dir->Join("error.log"));
    m_trust.extraCaFile = (s_dir->Join("pki/ca.pem")).c_str();
  }

  void TearDown() override {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
  }

  // A connected socket to one of the servers.
  SSocketHandle Connect(uint16_t port) {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
    m_socket = SocketCalls().open();
    if (m_socket != kNoSocket && !SocketCalls().connect(m_socket, 0x7F000001, port, nullptr)) {
      SocketCalls().close(m_socket);
      m_socket = kNoSocket;
    }
    return m_socket;
  }

  // GETs /plain.txt through `channel` and returns the whole answer.
  static std::string Get(STlsChannel& channel, const std::string& host) {
    std::string request = "GET /plain.txt HTTP/1.0\r\nHost: " + host + "\r\n\r\n";
    if (channel.Send(request.data(), static_cast<int>(request.size()), nullptr) != static_cast<int>(request.size())) {
      return "send failed";
    }
    std::string answer;
    char block[1024];
    for (;;) {
      int n = channel.Receive(block, sizeof block, nullptr);
      if (n < 0) return answer + "[receive failed: " + channel.Detail().c_str() + "]";
      if (n == 0) return answer;
      answer.append(block, n);
    }
  }

  static testutil::ScratchDir* s_dir;
  static nettest::Lighttpd* s_server;
  static bool s_ready;
  static uint16_t s_ports[kServerCount];

  STlsTrust m_trust;
  SSocketHandle m_socket = kNoSocket;
};

testutil::ScratchDir* TlsChannelTest::s_dir = nullptr;
nettest::Lighttpd* TlsChannelTest::s_server = nullptr;
bool TlsChannelTest::s_ready = false;
uint16_t TlsChannelTest::s_ports[kServerCount] = {};

TEST_F(TlsChannelTest, VerifiesTheServerAndRefusesEachFaultWithItsOwnKind) {
  struct Case {
    const char* name;
    ServerIndex server;
    const char* host;
    ETlsFailure failure;
  };
  const Case cases[] = {
      {"good certificate, address", kGood, "127.0.0.1", ETlsFailure::kNone},
      {"good certificate, name", kGood, "localhost", ETlsFailure::kNone},
      // Only the name the caller asked for counts, not the address reached.
      {"good certificate, another name", kGood, "127.0.0.2", ETlsFailure::kWrongName},
      {"made out to another name", kWrongName, "127.0.0.1", ETlsFailure::kWrongName},
      {"expired", kExpired, "127.0.0.1", ETlsFailure::kExpired},
      {"not yet valid", kNotYetValid, "127.0.0.1", ETlsFailure::kExpired},
      {"unknown authority", kUntrusted, "127.0.0.1", ETlsFailure::kUntrusted},
      // The client's floor is TLS 1.2. (Debian's OpenSSL would refuse the
      // old versions at its default security level anyway; the floor makes
      // it so whatever the system's configuration says.)
      {"TLS 1.0 and 1.1 only", kOldProtocols, "127.0.0.1", ETlsFailure::kHandshake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(kNoSocket, Connect(s_ports[c.server]));
    STlsChannel channel;
    const bool ok = channel.Handshake(m_socket, c.host, m_trust, nullptr);
    EXPECT_EQ(c.failure == ETlsFailure::kNone, ok) << channel.Detail().c_str();
    EXPECT_EQ(c.failure, channel.Failure()) << channel.Detail().c_str();
    EXPECT_EQ(ok, channel.IsOpen());
    if (ok) {
      std::string answer = Get(channel, c.host);
      EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\n")) << answer;
      EXPECT_NE(std::string::npos, answer.find(std::string("\r\n\r\n") + kPlainText)) << answer;
    }
  }
}

TEST_F(TlsChannelTest, TheTestAuthorityIsTrustedOnlyWhenGiven) {
  // Without the extra file the test authority is as unknown as any other.
  ASSERT_NE(kNoSocket, Connect(s_ports[kGood]));
  STlsChannel channel;
  EXPECT_FALSE(channel.Handshake(m_socket, "127.0.0.1", STlsTrust(), nullptr));
  EXPECT_EQ(ETlsFailure::kUntrusted, channel.Failure());
  // A file that cannot be read fails the handshake rather than dropping the
  // check.
  ASSERT_NE(kNoSocket, Connect(s_ports[kGood]));
  STlsTrust missing;
  missing.extraCaFile = s_dir->Join("pki/none.pem").c_str();
  EXPECT_FALSE(channel.Handshake(m_socket, "127.0.0.1", missing, nullptr));
  EXPECT_EQ(ETlsFailure::kHandshake, channel.Failure());
}

TEST_F(TlsChannelTest, AStopOrASilentServerEndsTheHandshakeThroughTheSocketCalls) {
  // A peer that accepts and then says nothing: the handshake waits on the
  // socket, where the stop flag and the stall limit reach it.
  uint16_t port = 0;
  SSocketHandle listener = ListenOnLoopback(&port);
  ASSERT_NE(kNoSocket, listener);
  struct Case {
    const char* name;
    bool stop;
    ETlsFailure failure;
    int socketError;
  };
  const Case cases[] = {
      {"stopped", true, ETlsFailure::kStopped, 0},
      {"silent past the stall limit", false, ETlsFailure::kConnection, kSocketStalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(kNoSocket, Connect(port));
    SSocketHandle accepted = AcceptConnection(listener);
    ASSERT_NE(kNoSocket, accepted);
    std::atomic<bool> stop{c.stop};
    STlsChannel channel;
    channel.SetStallMs(1);
    EXPECT_FALSE(channel.Handshake(m_socket, "127.0.0.1", m_trust, &stop));
    EXPECT_EQ(c.failure, channel.Failure());
    if (c.socketError != 0) {
      EXPECT_EQ(c.socketError, channel.SocketError());
    }
    SocketCalls().close(accepted);
  }
  SocketCalls().close(listener);
}

}  // namespace
