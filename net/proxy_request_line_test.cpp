#include "net/proxy_request_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

SProxyChoice Proxy(const char* url) {
  SProxyChoice proxy;
  SString error;
  EXPECT_TRUE(ParseProxyUrl(url, kDefaultProxyPort, &proxy, &error)) << error.c_str();
  return proxy;
}

std::string Text(const SSecretBytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(ProxyRequestLineTest, PlainRequestsUseTheAbsoluteForm) {
  struct Case {
    const char* url;
    std::vector<SHttpHeader> form;
    const char* head;
  };
  const Case cases[] = {
      {"http://a.example/cgi-bin/package.pl",
       {},
       "GET http://a.example:80/cgi-bin/package.pl HTTP/1.0\r\nhost: a.example:80\r\nUser-Agent: Orva\r\n"},
      {"http://127.0.0.1:8080/", {}, "GET http://127.0.0.1:8080/ HTTP/1.0\r\nhost: 127.0.0.1:8080\r\nUser-Agent: Orva\r\n"},
      {"http://a.example/q", {{"list", "x y"}},
       "GET http://a.example:80/q?list=x%20y HTTP/1.0\r\nhost: a.example:80\r\nUser-Agent: Orva\r\n"},
      // Nothing from the URL adds a line, in this form either.
      {"http://a.example/p\r\nX-Injected: 1",
       {},
       "GET http://a.example:80/p%0D%0AX-Injected:%201 HTTP/1.0\r\nhost: a.example:80\r\nUser-Agent: Orva\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.url)));
    SUrl url(c.url);
    SUrlAuthority authority;
    ASSERT_TRUE(SUrl::SplitHostPart(url.HostPart(), &authority));
    SHttpRequestParts parts;
    parts.path = HttpRequestPath(url);
    parts.formText = HttpFormText(c.form);
    parts.hostName = authority.host;
    parts.port = authority.hasPort ? authority.port : 80;
    parts.userAgent = "Orva";
    EXPECT_EQ(c.head, HttpProxyRequestHead(parts));
  }
  // A path without its "/" still makes an absolute URL.
  SHttpRequestParts parts;
  parts.path = "x";
  parts.hostName = "h";
  parts.port = 81;
  EXPECT_EQ(0u, HttpProxyRequestHead(parts).find("GET http://h:81/x HTTP/1.0\r\n"));
}

TEST(ProxyRequestLineTest, ConnectRequestsCarryTheProxyCredentials) {
  struct Case {
    const char* proxy;
    const char* host;
    int port;
    const char* request;
  };
  const Case cases[] = {
      {"http://p:3128", "a.example", 443,
       "CONNECT a.example:443 HTTP/1.0\r\nHost: a.example:443\r\nUser-Agent: Orva\r\n\r\n"},
      {"http://ann:s3cret@p:3128", "a.example", 8443,
       "CONNECT a.example:8443 HTTP/1.0\r\nHost: a.example:8443\r\nUser-Agent: Orva\r\n"
       "Proxy-Authorization: Basic YW5uOnMzY3JldA==\r\n\r\n"},
      // Decoded credentials, a password holding ":" and "@".
      {"http://dom%5Cann:p%40ss%3Aw@p:3128", "10.1.2.3", 443,
       "CONNECT 10.1.2.3:443 HTTP/1.0\r\nHost: 10.1.2.3:443\r\nUser-Agent: Orva\r\n"
       "Proxy-Authorization: Basic ZG9tXGFubjpwQHNzOnc=\r\n\r\n"},
      // A host that would split the line is escaped.
      {"http://p:3128", "a.example\r\nX: 1", 443,
       "CONNECT a.example%0D%0AX:%201:443 HTTP/1.0\r\nHost: a.example%0D%0AX:%201:443\r\nUser-Agent: Orva\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    EXPECT_EQ(c.request, Text(HttpConnectRequest(c.host, static_cast<uint16_t>(c.port), "Orva", Proxy(c.proxy))));
  }
  // No User-Agent line for an empty or line-breaking agent.
  EXPECT_EQ("CONNECT h:443 HTTP/1.0\r\nHost: h:443\r\n", HttpConnectHead("h", 443, ""));
  EXPECT_EQ("CONNECT h:443 HTTP/1.0\r\nHost: h:443\r\n", HttpConnectHead("h", 443, "a\r\nX: 1"));
}

TEST(ProxyRequestLineTest, AuthorizationLineOnlyWithCredentials) {
  SSecretBytes line;
  AppendProxyAuthorizationLine(SProxyChoice(), &line);
  AppendProxyAuthorizationLine(Proxy("http://p:1"), &line);
  EXPECT_TRUE(line.empty());
  // "user@" alone: an empty password, as curl sends it.
  AppendProxyAuthorizationLine(Proxy("http://ann@p:1"), &line);
  EXPECT_EQ("Proxy-Authorization: Basic YW5uOg==\r\n", Text(line));
}

TEST(ProxyRequestLineTest, OnlyA2xxAnswerOpensTheTunnel) {
  const struct {
    int status;
    bool opens;
  } cases[] = {{200, true}, {204, true}, {299, true}, {100, false}, {199, false}, {300, false},
               {301, false}, {403, false}, {407, false}, {502, false}, {0, false}};
  for (const auto& c : cases) EXPECT_EQ(c.opens, ConnectOpensTunnel(c.status)) << c.status;
}

}  // namespace
