// The proxy request texts against a real proxy: tinyproxy on 127.0.0.1 in
// front of a real lighttpd, spoken to by hand over a plain socket, with and
// without Basic authentication, in the absolute form and through CONNECT.
#include <gtest/gtest.h>

#include <string>

#include "net/http_request_writer.h"
#include "net/http_response.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/proxy_request_line.h"
#include "net/socket.h"
#include "net/tinyproxy_for_test.h"

namespace {

constexpr uint32_t kLoopback = 0x7F000001;
const char kFileText[] = "hello through the proxy\n";

// One connection to the proxy: sends, reads answers.
class Connection {
 public:
  explicit Connection(uint16_t port) {
    m_socket = SocketCalls().open();
    m_connected = m_socket != kNoSocket && SocketCalls().connect(m_socket, kLoopback, port, nullptr);
  }
  ~Connection() {
    if (m_socket != kNoSocket) SocketCalls().close(m_socket);
  }
  bool connected() const { return m_connected; }

  bool Send(const std::string& bytes) {
    return SocketCalls().send(m_socket, bytes.data(), static_cast<int>(bytes.size()), nullptr) ==
           static_cast<int>(bytes.size());
  }
  bool Send(const SSecretBytes& bytes) { return Send(std::string(bytes.begin(), bytes.end())); }

  // Everything until the peer closes.
  std::string ReadToEnd() {
    std::string text;
    char buffer[4096];
    for (;;) {
      const int n = SocketCalls().recv(m_socket, buffer, sizeof buffer, nullptr, kDefaultSocketStallMs);
      if (n <= 0) return text;
      text.append(buffer, static_cast<size_t>(n));
    }
  }

  // A response header (up to its blank line), parsed; what came after it
  // is kept in `rest`.
  bool ReadHeader(SHttpResponse* response, std::string* rest) {
    response->Reset();
    char buffer[4096];
    while (response->ReadingHeader()) {
      const int n = SocketCalls().recv(m_socket, buffer, sizeof buffer, nullptr, kDefaultSocketStallMs);
      if (n <= 0) return false;
      const int taken = response->Feed(buffer, n);
      rest->append(buffer + taken, static_cast<size_t>(n - taken));
    }
    return response->HeaderComplete();
  }

 private:
  SSocketHandle m_socket = kNoSocket;
  bool m_connected = false;
};

class TinyproxyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK)) << "lighttpd is missing: scripts/setup.sh installs it";
    ASSERT_EQ(0, access(nettest::Tinyproxy::kProgram, X_OK)) << "tinyproxy is missing: scripts/setup.sh installs it";
    m_server.WriteFile("plain.txt", kFileText);
    ASSERT_TRUE(m_server.Start());
  }

  // The direct request's parts for a file of the origin server.
  SHttpRequestParts Parts(const char* path) {
    SHttpRequestParts parts;
    parts.path = path;
    parts.hostName = "127.0.0.1";
    parts.port = m_server.port();
    parts.userAgent = "Orva";
    return parts;
  }

  // A GET in absolute form through the proxy, with `proxy`'s credentials.
  std::string GetThrough(uint16_t proxyPort, const SProxyChoice& proxy) {
    Connection connection(proxyPort);
    EXPECT_TRUE(connection.connected());
    const SHttpRequestParts parts = Parts("/plain.txt");
    const std::string head = HttpProxyRequestHead(parts);
    SSecretBytes request(head.begin(), head.end());
    AppendProxyAuthorizationLine(proxy, &request);
    const std::string tail = HttpRequestTail(parts);
    AppendSecret(&request, tail.data(), tail.size());
    EXPECT_TRUE(connection.Send(request));
    return connection.ReadToEnd();
  }

  static SProxyChoice Proxy(const std::string& url) {
    SProxyChoice proxy;
    SString error;
    EXPECT_TRUE(ParseProxyUrl(url.c_str(), kDefaultProxyPort, &proxy, &error)) << error.c_str();
    return proxy;
  }

  static SHttpResponse Parse(const std::string& answer) {
    SHttpResponse response;
    response.Feed(answer.data(), static_cast<int>(answer.size()));
    return response;
  }

  nettest::LighttpdFolder m_server;
};

TEST_F(TinyproxyTest, AbsoluteFormRequestGetsTheFile) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start()) << tinyproxy.Log();
  const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(tinyproxy.port());
  const std::string answer = GetThrough(tinyproxy.port(), Proxy(proxyUrl));
  SHttpResponse response = Parse(answer);
  ASSERT_TRUE(response.HeaderComplete()) << answer;
  EXPECT_EQ(200, response.StatusCode()) << answer;
  EXPECT_TRUE(answer.size() >= sizeof kFileText - 1 &&
              answer.compare(answer.size() - (sizeof kFileText - 1), std::string::npos, kFileText) == 0)
      << answer;
}

TEST_F(TinyproxyTest, BasicAuthenticationAsks407AndTakesTheUrlsCredentials) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start("friend", "s3cret")) << tinyproxy.Log();
  const std::string port = std::to_string(tinyproxy.port());
  struct Case {
    std::string proxyUrl;
    int status;  // 0: refused, with whichever code the proxy picks
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port, 407},
      // tinyproxy 1.11 answers wrong credentials with 401 and
      // "WWW-Authenticate" rather than 407: a client that sent proxy
      // credentials must not take that for the server's challenge.
      {"http://friend:wrong@127.0.0.1:" + port, 0},
      {"http://friend:s3cret@127.0.0.1:" + port, 200},
      // Percent-decoded before it is sent.
      {"http://fri%65nd:s3cr%65t@127.0.0.1:" + port, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxyUrl);
    const std::string answer = GetThrough(tinyproxy.port(), Proxy(c.proxyUrl));
    SHttpResponse response = Parse(answer);
    ASSERT_TRUE(response.HeaderComplete()) << answer;
    if (c.status == 200) {
      EXPECT_EQ(200, response.StatusCode()) << answer;
      EXPECT_NE(std::string::npos, answer.find(kFileText)) << answer;
      continue;
    }
    EXPECT_EQ(std::string::npos, answer.find(kFileText)) << answer;
    if (c.status == 0) {
      EXPECT_NE(200, response.StatusCode()) << answer;
    } else {
      EXPECT_EQ(c.status, response.StatusCode()) << answer;
      // The client's existing challenge reading sees the proxy's Basic.
      EXPECT_EQ(SHttpResponse::Challenge::kProxyBasic, response.BasicChallenge()) << answer;
    }
  }
}

TEST_F(TinyproxyTest, ConnectOpensATunnelToTheServer) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start("friend", "s3cret")) << tinyproxy.Log();
  const std::string port = std::to_string(tinyproxy.port());
  struct Case {
    std::string proxyUrl;
    int status;
  };
  const Case cases[] = {{"http://127.0.0.1:" + port, 407}, {"http://friend:s3cret@127.0.0.1:" + port, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxyUrl);
    Connection connection(tinyproxy.port());
    ASSERT_TRUE(connection.connected());
    ASSERT_TRUE(connection.Send(HttpConnectRequest("127.0.0.1", m_server.port(), "Orva", Proxy(c.proxyUrl))));
    SHttpResponse response;
    std::string rest;
    ASSERT_TRUE(connection.ReadHeader(&response, &rest));
    EXPECT_EQ(c.status, response.StatusCode());
    EXPECT_EQ(c.status == 200, ConnectOpensTunnel(response.StatusCode()));
    if (!ConnectOpensTunnel(response.StatusCode())) continue;
    // In the tunnel the request is the direct one, as it will be inside TLS.
    const SHttpRequestParts parts = Parts("/plain.txt");
    ASSERT_TRUE(connection.Send(HttpRequestHead(parts) + HttpRequestTail(parts)));
    const std::string answer = rest + connection.ReadToEnd();
    EXPECT_EQ(200, Parse(answer).StatusCode()) << answer;
    EXPECT_NE(std::string::npos, answer.find(kFileText)) << answer;
  }
}

}  // namespace
