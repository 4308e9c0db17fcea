#include "net/proxy_settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "string_ids.h"

namespace {

// An environment made of a table, so that no test touches the process's.
SEnvLookup TableEnvironment(std::map<std::string, std::string> table) {
  return [table](const char* name) {
    auto found = table.find(name);
    return found == table.end() ? SString() : SString(found->second.c_str());
  };
}

TEST(ProxySettingsTest, ParsesProxyUrls) {
  struct Case {
    const char* text;
    const char* host;
    int port;
    bool credentials;
    const char* user;
    const char* password;
  };
  const Case cases[] = {
      {"http://proxy.example:3128", "proxy.example", 3128, false, "", ""},
      {"HTTP://proxy.example:3128/", "proxy.example", 3128, false, "", ""},
      // No scheme: http://.
      {"proxy.example:8080", "proxy.example", 8080, false, "", ""},
      // No port: curl's 1080.
      {"http://proxy.example", "proxy.example", 1080, false, "", ""},
      {"10.0.0.1", "10.0.0.1", 1080, false, "", ""},
      {"  http://proxy.example:3128  \n", "proxy.example", 3128, false, "", ""},
      {"http://proxy.example:3128/some/path?x#y", "proxy.example", 3128, false, "", ""},
      {"http://ann:s3cret@proxy.example:3128", "proxy.example", 3128, true, "ann", "s3cret"},
      {"ann:s3cret@proxy.example:3128", "proxy.example", 3128, true, "ann", "s3cret"},
      // Percent-decoded; an escape that is not one stays.
      {"http://dom%5Cann:p%40ss%3Aw%2Fd%zz@proxy:1", "proxy", 1, true, "dom\\ann", "p@ss:w/d%zz"},
      // A bare "@" in the password: the last "@" ends the credentials.
      {"http://ann:p@ss@proxy:3128", "proxy", 3128, true, "ann", "p@ss"},
      {"http://ann@proxy:3128", "proxy", 3128, true, "ann", ""},
      {"http://ann:@proxy:3128", "proxy", 3128, true, "ann", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ParseProxyUrl(c.text, kDefaultProxyPort, &choice, &error)) << error.c_str();
    EXPECT_FALSE(choice.direct);
    EXPECT_STREQ(c.host, choice.host);
    EXPECT_EQ(c.port, choice.port);
    EXPECT_EQ(c.credentials, choice.hasCredentials);
    EXPECT_STREQ(c.user, choice.user);
    EXPECT_STREQ(c.password, choice.password);
  }
}

TEST(ProxySettingsTest, RefusesBadProxyUrlsWithAReasonThatHidesThePassword) {
  struct Case {
    const char* text;
    SString reason;
  };
  const Case cases[] = {
      {"", SString(kStrProxyEmpty)},
      {"   ", SString(kStrProxyEmpty)},
      {"https://proxy:3128", SString::Substitute(SString(kStrProxyBadScheme), "https")},
      {"socks5://ann:s3cret@proxy:1080", SString::Substitute(SString(kStrProxyBadScheme), "socks5")},
      // A "scheme" that could be credentials is not repeated.
      {"ann:s3cret@x://proxy", SString(kStrProxyOtherScheme)},
      {"http://", SString(kStrProxyNoHost)},
      {"http://ann:s3cret@:3128", SString(kStrProxyNoHost)},
      {"http://ann:s3cret@/", SString(kStrProxyNoHost)},
      {"http://[::1]:3128", SString(kStrProxyIpv6)},
      {"http://proxy:", SString(kStrProxyBadPort)},
      {"http://proxy:0", SString(kStrProxyBadPort)},
      {"http://proxy:65536", SString(kStrProxyBadPort)},
      {"http://proxy:99999999999", SString(kStrProxyBadPort)},
      {"http://proxy:80a", SString(kStrProxyBadPort)},
      {"http://proxy:-1", SString(kStrProxyBadPort)},
      {"http://pro xy:3128", SString(kStrProxyBadHost)},
      {"http://pro\rxy:3128", SString(kStrProxyBadHost)},
      {"http://pro\x7fxy", SString(kStrProxyBadHost)},
      {"http://a:b:3128", SString(kStrProxyBadHost)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SProxyChoice choice;
    SString error;
    EXPECT_FALSE(ParseProxyUrl(c.text, kDefaultProxyPort, &choice, &error));
    EXPECT_STREQ(c.reason, error);
    EXPECT_TRUE(choice.direct);
    EXPECT_EQ(-1, error.Find("s3cret"));
  }
}

TEST(ProxySettingsTest, DisplayTextMasksThePassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"http://proxy:3128", "http://proxy:3128"},
      {"http://ann:s3cret@proxy:3128", "http://ann:***@proxy:3128"},
      {"http://ann:x@proxy:3128", "http://ann:***@proxy:3128"},
      {"http://ann@proxy:3128", "http://ann@proxy:3128"},
      // A decoded user name is shown encoded again: nothing in it ends a
      // log line or reads as another part of the URL.
      {"http://a%0D%0An%40x%3A:pw@proxy:3128", "http://a%0D%0An%40x%3A:***@proxy:3128"},
      {"http://dom%5Cann@proxy:3128", "http://dom\\ann@proxy:3128"},
  };
  for (const Case& c : cases) {
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ParseProxyUrl(c.url, kDefaultProxyPort, &choice, &error));
    EXPECT_STREQ(c.shown, choice.DisplayText());
  }
  EXPECT_STREQ(SString(kStrProxyDirect), SProxyChoice().DisplayText());
}

TEST(ProxySettingsTest, NoProxyMatchesAsCurlAndWgetDo) {
  struct Case {
    const char* list;
    const char* host;
    int port;
    bool matches;
  };
  const Case cases[] = {
      // Suffixes at a dot, with or without the leading dot.
      {"example.com", "example.com", 80, true},
      {"example.com", "a.example.com", 80, true},
      {"example.com", "a.b.example.com", 80, true},
      {".example.com", "example.com", 80, true},
      {".example.com", "a.example.com", 80, true},
      // A suffix, never a substring.
      {"example.com", "badexample.com", 80, false},
      {".example.com", "badexample.com", 80, false},
      {"example.com", "example.com.evil.net", 80, false},
      {"a.example.com", "example.com", 80, false},
      // Case and a trailing dot do not matter.
      {"Example.COM", "a.example.com", 80, true},
      {"example.com.", "A.Example.Com", 80, true},
      {"example.com", "example.com.", 80, true},
      // Lists: commas, blanks, empty entries.
      {"localhost,example.com", "example.com", 80, true},
      {"localhost, example.com ,other.org", "other.org", 80, true},
      {" localhost example.com", "example.com", 80, true},
      {",,example.com,,", "example.com", 80, true},
      {"localhost,example.com", "example.org", 80, false},
      {"", "example.com", 80, false},
      {" , ", "example.com", 80, false},
      {".", "example.com", 80, false},
      // Port-qualified entries.
      {"example.com:8080", "example.com", 8080, true},
      {"example.com:8080", "a.example.com", 8080, true},
      {"example.com:8080", "example.com", 80, false},
      {"example.com:", "example.com", 80, false},
      {"example.com:x", "example.com", 80, false},
      // Addresses compare whole.
      {"127.0.0.1", "127.0.0.1", 80, true},
      {"127.0.0.1", "127.0.0.12", 80, false},
      {"0.0.1", "127.0.0.1", 80, false},
      {"0.1", "10.0.0.1", 80, false},
      {"10.0.0.1:8080", "10.0.0.1", 8080, true},
      {"10.0.0.1:8080", "10.0.0.1", 80, false},
      // "*" alone: every host; "*" inside a list is no wildcard.
      {"*", "anything.example", 80, true},
      {" * ", "anything.example", 80, true},
      {"*,example.com", "anything.example", 80, false},
      {"*.example.com", "a.example.com", 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(c.matches, NoProxyMatches(c.list, c.host, static_cast<uint16_t>(c.port)));
  }
}

TEST(ProxySettingsTest, ReadsTheEnvironmentAsCurlDoes) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    const char* url;
    const char* proxy;  // DisplayText, or "" for direct
  };
  const Case cases[] = {
      {"nothing set", {}, "http://a.example/x", ""},
      {"http_proxy for http", {{"http_proxy", "p:3128"}}, "http://a.example/x", "http://p:3128"},
      {"http_proxy not for https", {{"http_proxy", "p:3128"}}, "https://a.example/x", ""},
      {"https_proxy for https", {{"https_proxy", "s:3129"}}, "https://a.example/x", "http://s:3129"},
      {"https_proxy not for http", {{"https_proxy", "s:3129"}}, "http://a.example/x", ""},
      // HTTP_PROXY is never read (a CGI program gets it from a client's
      // "Proxy:" header).
      {"upper-case HTTP_PROXY only", {{"HTTP_PROXY", "evil:1"}}, "http://a.example/x", ""},
      {"upper-case HTTPS_PROXY only", {{"HTTPS_PROXY", "s:3129"}}, "https://a.example/x", "http://s:3129"},
      {"lower-case wins",
       {{"https_proxy", "lower:1"}, {"HTTPS_PROXY", "upper:2"}},
       "https://a.example/x",
       "http://lower:1"},
      {"empty lower-case counts as not set",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "upper:2"}},
       "https://a.example/x",
       "http://upper:2"},
      {"blank value counts as not set", {{"http_proxy", "  "}}, "http://a.example/x", ""},
      {"other schemes go direct", {{"http_proxy", "p:3128"}}, "file:///tmp/x", ""},
      {"no_proxy names the host",
       {{"http_proxy", "p:3128"}, {"no_proxy", "localhost,.example"}},
       "http://a.example/x",
       ""},
      {"no_proxy names another host",
       {{"http_proxy", "p:3128"}, {"no_proxy", "localhost,.example"}},
       "http://a.example.org/x",
       "http://p:3128"},
      {"NO_PROXY is read too", {{"http_proxy", "p:3128"}, {"NO_PROXY", "a.example"}}, "http://a.example/x", ""},
      {"lower-case no_proxy wins",
       {{"http_proxy", "p:3128"}, {"no_proxy", "b.example"}, {"NO_PROXY", "a.example"}},
       "http://a.example/x",
       "http://p:3128"},
      {"no_proxy star", {{"https_proxy", "s:1"}, {"no_proxy", "*"}}, "https://a.example/x", ""},
      {"no_proxy port: default 443 for https",
       {{"https_proxy", "s:1"}, {"no_proxy", "a.example:443"}},
       "https://a.example/x",
       ""},
      {"no_proxy port: the URL's own port",
       {{"http_proxy", "p:1"}, {"no_proxy", "a.example:80"}},
       "http://a.example:8080/x",
       "http://p:1"},
      {"no_proxy address", {{"http_proxy", "p:1"}, {"no_proxy", "127.0.0.1"}}, "http://127.0.0.1:9/x", ""},
      {"credentials in the URL are not the proxy's",
       {{"http_proxy", "p:1"}},
       "http://ann:pw@a.example/x",
       "http://p:1"},
      {"proxy credentials", {{"http_proxy", "http://u:pw@p:1"}}, "http://a.example/x", "http://u:***@p:1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ProxyFromEnvironment(SUrl(c.url), TableEnvironment(c.env), &choice, &error)) << error.c_str();
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
}

TEST(ProxySettingsTest, RefusesAnUnusableVariableNamingIt) {
  SProxyChoice choice;
  SString error;
  EXPECT_FALSE(ProxyFromEnvironment(SUrl("https://a.example/"),
                                    TableEnvironment({{"HTTPS_PROXY", "socks5://u:s3cret@p:1"}}), &choice,
                                    &error));
  EXPECT_STREQ(SString::Substitute(SString(kStrProxyInVariable), "HTTPS_PROXY",
                                   SString::Substitute(SString(kStrProxyBadScheme), "socks5")),
               error);
  EXPECT_TRUE(choice.direct);
  // A host no_proxy names never reads the variable at all.
  EXPECT_TRUE(ProxyFromEnvironment(SUrl("http://a.example/"),
                                   TableEnvironment({{"http_proxy", "http://:1"}, {"no_proxy", "a.example"}}),
                                   &choice, &error));
  EXPECT_TRUE(choice.direct);
}

TEST(ProxySettingsTest, TheOverrideBeatsTheEnvironment) {
  const SEnvLookup env = TableEnvironment({{"http_proxy", "envproxy:1"}, {"no_proxy", "a.example"}});
  struct Case {
    const char* override;
    const char* url;
    const char* proxy;  // "" for direct
  };
  const Case cases[] = {
      {"", "http://b.example/", "http://envproxy:1"},
      {"", "http://a.example/", ""},
      {"none", "http://b.example/", ""},
      {"NONE", "https://b.example/", ""},
      {"cli:2", "http://b.example/", "http://cli:2"},
      {"cli:2", "https://b.example/", "http://cli:2"},
      // no_proxy is the environment's; the override holds for every host.
      {"cli:2", "http://a.example/", "http://cli:2"},
      {"http://u:pw@cli:2", "http://b.example/", "http://u:***@cli:2"},
      {"cli:2", "file:///tmp/x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.override) + " " + c.url);
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ChooseProxy(SUrl(c.url), c.override, env, &choice, &error)) << error.c_str();
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
  SProxyChoice choice;
  SString error;
  EXPECT_FALSE(ChooseProxy(SUrl("http://b.example/"), "ftp://cli:2", env, &choice, &error));
  EXPECT_STREQ(SString::Substitute(SString(kStrProxyInOption), SString::Substitute(SString(kStrProxyBadScheme), "ftp")),
               error);
}

}  // namespace
