/*
 * Checks ProxyForTransfer on Linux with a table standing in for the environment. With no override,
 * the cases expect http URLs to follow http_proxy unless no_proxy names the host, and https URLs
 * to go direct. "none" forces direct, and an override applies even to a host no_proxy names. A
 * variable without a host fails with an error naming the variable.
 */
#include "net/system_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "string_ids.h"

namespace {

// Linux has no proxy settings of its own: the override, else the
// environment.
TEST(SystemProxyPosixTest, TransfersFollowTheOverrideThenTheEnvironment) {
  const std::map<std::string, std::string> table = {{"http_proxy", "env:1"}, {"no_proxy", "near.example"}};
  // Names missing from the table read as an empty string.
  const SEnvLookup env = [table](const char* name) {
    auto found = table.find(name);
    return found == table.end() ? SString() : SString(found->second.c_str());
  };
  struct Case {
    const char* override;
    const char* url;
    const char* proxy;  // "" for direct
  };
  const Case cases[] = {
      {"", "http://far.example/", "http://env:1"},
      {"", "http://near.example/", ""},
      {"", "https://far.example/", ""},
      {"none", "http://far.example/", ""},
      {"cli:2", "https://near.example/", "http://cli:2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.override) + " " + c.url);
    SProxyChoice choice;
    SString error;
    ASSERT_TRUE(ProxyForTransfer(SUrl(c.url), c.override, env, &choice, &error)) << error.c_str();
    // An expected "" stands for the display text of a direct choice.
    EXPECT_STREQ(c.proxy[0] == '\0' ? SString(kStrProxyDirect).c_str() : c.proxy, choice.DisplayText());
  }
  SProxyChoice choice;
  SString error;
  EXPECT_FALSE(ProxyForTransfer(SUrl("http://far.example/"), "",
                                [](const char* name) { return SString(std::string(name) == "http_proxy" ? "http://:1" : ""); },
                                &choice, &error));
  EXPECT_STREQ(SString::Substitute(SString(kStrProxyInVariable), "http_proxy", SString(kStrProxyNoHost)), error);
}

}  // namespace
