#include "net/tls_channel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(TlsFailureText, EachRefusalHasItsOwnMessageAndSocketFailuresAreLeftToTheCaller) {
  // The user must be able to tell a wrong name from an expired or an
  // untrusted certificate: every kind reads differently and names the host.
  const ETlsFailure refusals[] = {ETlsFailure::kWrongName, ETlsFailure::kExpired, ETlsFailure::kUntrusted,
                                  ETlsFailure::kHandshake};
  std::set<std::string> texts;
  for (ETlsFailure failure : refusals) {
    SString text = TlsFailureText(failure, "files.example.org", "unsupported protocol");
    EXPECT_NE(nullptr, std::strstr(text.c_str(), "files.example.org")) << text.c_str();
    texts.insert(text.c_str());
  }
  SString unavailable = TlsFailureText(ETlsFailure::kUnavailable, "files.example.org", "");
  EXPECT_FALSE(unavailable.IsEmpty());
  texts.insert(unavailable.c_str());
  EXPECT_EQ(5u, texts.size());
  // The library's reason goes with the "other" kind only.
  EXPECT_NE(nullptr, std::strstr(TlsFailureText(ETlsFailure::kHandshake, "h", "unsupported protocol").c_str(),
                                 "unsupported protocol"));
  // Socket failures and stops are worded by the connection, as for http.
  EXPECT_TRUE(TlsFailureText(ETlsFailure::kConnection, "h", "").IsEmpty());
  EXPECT_TRUE(TlsFailureText(ETlsFailure::kStopped, "h", "").IsEmpty());
  EXPECT_TRUE(TlsFailureText(ETlsFailure::kNone, "h", "").IsEmpty());
}

}  // namespace
