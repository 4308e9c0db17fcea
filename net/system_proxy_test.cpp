#include "net/system_proxy.h"

#include <gtest/gtest.h>

#include <string>

#include "string_ids.h"

namespace {

TEST(SystemProxyTest, ServerListNamesTheProxyForTheScheme) {
  struct Case {
    const char* list;
    bool https;
    const char* proxy;  // DisplayText; "" for none
  };
  const Case cases[] = {
      {"proxy.corp:8080", false, "http://proxy.corp:8080"},
      {"proxy.corp:8080", true, "http://proxy.corp:8080"},
      // Without a port: 80, as Windows reads these lists.
      {"proxy.corp", false, "http://proxy.corp:80"},
      {"http://proxy.corp:8080", false, "http://proxy.corp:8080"},
      {"http=web:80;https=secure:443", false, "http://web:80"},
      {"http=web:80;https=secure:443", true, "http://secure:443"},
      {"HTTPS=secure:443 http=web:80", true, "http://secure:443"},
      {"http=http://web:3128", false, "http://web:3128"},
      // A list for other schemes only names none for these.
      {"ftp=f:21;socks=s:1080", false, ""},
      {"http=web:80", true, ""},
      // A scheme's own entry beats one for every scheme.
      {"all:1;https=secure:2", true, "http://secure:2"},
      {"all:1;https=secure:2", false, "http://all:1"},
      // The first of several proxies (a script's "a:1; b:2").
      {"a:1; b:2", false, "http://a:1"},
      {"", false, ""},
      {" ; ", false, ""},
      // An entry that is no proxy URL names none.
      {"http=socks5://s:1", false, ""},
      {"http=web:99999", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + (c.https ? " https" : " http"));
    SProxyChoice choice;
    EXPECT_EQ(c.proxy[0] != '\0', ProxyFromServerList(c.list, c.https, &choice));
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
}

TEST(SystemProxyTest, BypassListMatchesAsWindowsReadsIt) {
  struct Case {
    const char* list;
    bool https;
    const char* host;
    int port;
    bool matches;
  };
  const Case cases[] = {
      // <local>: names without a dot.
      {"<local>", false, "intranet", 80, true},
      {"<LOCAL>", false, "intranet", 80, true},
      {"<local>", false, "intranet.corp", 80, false},
      {"<local>", false, "127.0.0.1", 80, false},
      // Wildcards.
      {"*.example.com", false, "a.example.com", 80, true},
      {"*.example.com", false, "a.b.example.com", 80, true},
      {"*.example.com", false, "example.com", 80, false},
      {"*.example.com", false, "badexample.com", 80, false},
      {"*example.com", false, "badexample.com", 80, true},
      {"192.168.*", false, "192.168.1.20", 80, true},
      {"192.168.*", false, "10.192.168.1", 80, false},
      {"*", false, "anything", 80, true},
      {"a*b*c", false, "axxbyyc", 80, true},
      {"a*b*c", false, "axxbyyd", 80, false},
      // Whole names otherwise, without case.
      {"example.com", false, "example.com", 80, true},
      {"EXAMPLE.com", false, "example.COM", 80, true},
      {"example.com", false, "a.example.com", 80, false},
      // Lists split by ";" or blanks.
      {"intranet;*.corp <local>", false, "x.corp", 80, true},
      {"a.example; b.example", false, "b.example", 80, true},
      {";;", false, "x", 80, false},
      {"", false, "x", 80, false},
      // A scheme or a port in the entry limits it.
      {"https://*.example.com", true, "a.example.com", 443, true},
      {"https://*.example.com", false, "a.example.com", 80, false},
      {"http://intranet", false, "intranet", 80, true},
      {"*.example.com:8080", false, "a.example.com", 8080, true},
      {"*.example.com:8080", false, "a.example.com", 80, false},
      {"*.example.com:*", false, "a.example.com", 81, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.list) + " / " + c.host + ":" + std::to_string(c.port));
    EXPECT_EQ(c.matches, BypassListMatches(c.list, c.https, c.host, static_cast<uint16_t>(c.port)));
  }
}

}  // namespace
