// The Schannel channel against real TLS servers: lighttpd on the host's
// loopback, started with its certificates by tests/scripts/wine_tls_channel.sh,
// which names the ports and the test authority in the environment. The test
// puts that authority into the machine's root store of the (fresh) Wine
// prefix, where Schannel's chain check finds it.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "net/socket.h"
#include "net/tls_channel.h"
#include "net/tls_channel_for_test.h"

namespace {

// The order in which the script names the ports.
enum ServerIndex { kGood, kWrongName, kExpired, kNotYetValid, kUntrusted, kOldProtocols, kServerCount };

std::vector<uint16_t> PortsFromEnvironment() {
  std::vector<uint16_t> ports;
  const char* text = std::getenv("ORVA_TLS_TEST_PORTS");
  if (text == nullptr) return ports;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ',')) ports.push_back(static_cast<uint16_t>(std::atoi(item.c_str())));
  return ports;
}

// Adds (or, with add false, removes) the DER certificate in `path` to the
// local machine's root store.
bool ChangeMachineRoot(const std::string& path, bool add) {
  std::ifstream file(path, std::ios::binary);
  std::vector<char> der((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (der.empty()) return false;
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "ROOT");
  if (store == nullptr) return false;
  PCCERT_CONTEXT added = nullptr;
  BOOL ok = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                               static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING,
                                               &added);
  if (ok && !add) ok = ::CertDeleteCertificateFromStore(added);  // frees `added`
  else if (added != nullptr) ::CertFreeCertificateContext(added);
  ::CertCloseStore(store, 0);
  return ok != FALSE;
}

class TlsChannelWin32Test : public testing::Test {
 protected:
  void SetUp() override {
    m_ports = PortsFromEnvironment();
    const char* ca = std::getenv("ORVA_TLS_TEST_CA");
    if (m_ports.empty() || ca == nullptr) GTEST_SKIP() << "needs tests/scripts/wine_tls_channel.sh";
    ASSERT_EQ(static_cast<size_t>(kServerCount), m_ports.size());
    m_caPath = ca;
    ASSERT_TRUE(SocketCalls().startup());
  }

  void TearDown() override {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
    if (m_rootAdded) ChangeMachineRoot(m_caPath, false);
  }

  SSocketHandle Connect(ServerIndex server) {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
    m_socket = SocketCalls().open();
    if (m_socket != kNoSocket && !SocketCalls().connect(m_socket, 0x7F000001, m_ports[server], nullptr)) {
      SocketCalls().close(m_socket);
      m_socket = kNoSocket;
    }
    return m_socket;
  }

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

  std::vector<uint16_t> m_ports;
  std::string m_caPath;
  bool m_rootAdded = false;
  SSocketHandle m_socket = kNoSocket;
};

TEST_F(TlsChannelWin32Test, VerifiesAgainstTheSystemStoreAndRefusesEachFaultWithItsOwnKind) {
  // Added before the first chain is built: Wine's chain engine reads the
  // root store once per process. The "unknown authority" case below is the
  // one an authority outside the store gets.
  ASSERT_TRUE(ChangeMachineRoot(m_caPath, true)) << "the test authority did not go into the root store";
  m_rootAdded = true;

  struct Case {
    const char* name;
    ServerIndex server;
    const char* host;
    ETlsFailure failure;
  };
  const Case cases[] = {
      {"good certificate, name", kGood, "localhost", ETlsFailure::kNone},
      {"good certificate, address", kGood, "127.0.0.1", ETlsFailure::kNone},
      {"good certificate, another name", kGood, "other.example", ETlsFailure::kWrongName},
      // Only the address the caller asked for counts, not the one reached.
      {"good certificate, another address", kGood, "127.0.0.2", ETlsFailure::kWrongName},
      {"made out to another name", kWrongName, "localhost", ETlsFailure::kWrongName},
      {"expired", kExpired, "localhost", ETlsFailure::kExpired},
      {"not yet valid", kNotYetValid, "localhost", ETlsFailure::kExpired},
      {"unknown authority", kUntrusted, "localhost", ETlsFailure::kUntrusted},
      {"TLS 1.0 and 1.1 only", kOldProtocols, "localhost", ETlsFailure::kHandshake},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(kNoSocket, Connect(c.server));
    STlsChannel channel;
    const bool ok = channel.Handshake(m_socket, c.host, STlsTrust(), nullptr);
    EXPECT_EQ(c.failure == ETlsFailure::kNone, ok) << channel.Detail().c_str();
    EXPECT_EQ(c.failure, channel.Failure()) << channel.Detail().c_str();
    if (ok) {
      std::string answer = Get(channel, c.host);
      EXPECT_EQ(0u, answer.find("HTTP/1.0 200 OK\r\n")) << answer;
      EXPECT_NE(std::string::npos, answer.find("\r\n\r\nhello over tls\n")) << answer;
    }
  }
}

TEST_F(TlsChannelWin32Test, AStopEndsTheHandshakeThroughTheSocketCalls) {
  ASSERT_NE(kNoSocket, Connect(kGood));
  std::atomic<bool> stop{true};
  STlsChannel channel;
  EXPECT_FALSE(channel.Handshake(m_socket, "localhost", STlsTrust(), &stop));
  EXPECT_EQ(ETlsFailure::kStopped, channel.Failure());
}

}  // namespace
