// The HTTP client through a real proxy: tinyproxy on 127.0.0.1 in front of a
// real lighttpd, chosen from the environment (a table the test gives) or the
// override, with and without Basic authentication.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "framework/event_queue.h"
#include "net/http_request.h"
#include "net/http_test_support_for_test.h"
#include "net/lighttpd_folder_for_test.h"
#include "net/lighttpd_for_test.h"
#include "net/password_prompt.h"
#include "net/tinyproxy_for_test.h"

namespace {

const char kFileText[] = "hello through the proxy\n";

class HttpProxyTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, access(nettest::LighttpdFolder::kProgram, X_OK)) << "lighttpd is missing: scripts/setup.sh installs it";
    ASSERT_EQ(0, access(nettest::Tinyproxy::kProgram, X_OK)) << "tinyproxy is missing: scripts/setup.sh installs it";
    SEventQueue::Get().SetMainThread();
    m_server.WriteFile("plain.txt", kFileText);
    ASSERT_TRUE(m_server.Start());
  }

  void TearDown() override { SetPasswordPrompt(nullptr); }

  std::string FileUrl() const { return "http://127.0.0.1:" + std::to_string(m_server.port()) + "/plain.txt"; }

  // A GET of the file with http_proxy set to `proxyUrl` in the environment.
  static void GetWithEnvironmentProxy(const std::string& url, const std::string& proxyUrl, SHttpRequest* request,
                                      nettest::RecordingListener* listener) {
    request->SetURL(SUrl(url.c_str()));
    request->Connection().SetProxySettings(SString(), [proxyUrl](const char* name) {
      return std::string(name) == "http_proxy" ? SString(proxyUrl.c_str()) : SString();
    });
    request->SetListener(listener);
    nettest::RunToEnd(*request);
  }

  nettest::LighttpdFolder m_server;
};

TEST_F(HttpProxyTest, FetchesThroughTheEnvironmentsProxy) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start()) << tinyproxy.Log();
  SHttpRequest request;
  nettest::RecordingListener listener;
  GetWithEnvironmentProxy(FileUrl(), "http://127.0.0.1:" + std::to_string(tinyproxy.port()), &request, &listener);
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_EQ(kFileText, listener.body);
  // The proxy forwarded it: its log names the request.
  EXPECT_TRUE(tinyproxy.WaitForLog("/plain.txt")) << tinyproxy.Log();
}

// A proxy that wants Basic authentication: the credentials of its URL go
// from the first request, else the prompt (naming the proxy) is asked; a
// cancelled prompt leaves the proxy's 407.
TEST_F(HttpProxyTest, AuthenticatesToTheProxy) {
  nettest::Tinyproxy tinyproxy;
  ASSERT_TRUE(tinyproxy.Start("friend", "s3cret")) << tinyproxy.Log();
  const std::string address = "127.0.0.1:" + std::to_string(tinyproxy.port());
  struct Case {
    const char* name;
    std::string proxyUrl;
    bool promptAccepts;
    int prompts;
    const char* error;
  };
  const Case cases[] = {
      {"credentials in the proxy URL", "http://friend:s3cret@" + address, false, 0, ""},
      {"typed at the prompt", "http://" + address, true, 1, ""},
      {"prompt cancelled", "http://" + address, false, 1, "HTTP Error 407: Proxy Authentication Required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int prompts = 0;
    std::string asked;
    SetPasswordPrompt([&](const SString& who, SString* user, SString* password) {
      ++prompts;
      asked = who.c_str();
      if (!c.promptAccepts) return false;
      *user = "friend";
      *password = "s3cret";
      return true;
    });
    SHttpRequest request;
    nettest::RecordingListener listener;
    GetWithEnvironmentProxy(FileUrl(), c.proxyUrl, &request, &listener);
    EXPECT_EQ(c.error, std::string(request.StatusText()));
    EXPECT_EQ(c.prompts, prompts);
    if (c.prompts > 0) {
      EXPECT_EQ("the proxy " + address, asked);
    }
    EXPECT_EQ(c.error[0] == '\0', listener.body == kFileText) << listener.body;
  }
}

// A proxy that cannot be reached, or one that refuses, fails the transfer
// with a message that says so; nothing goes around it.
TEST_F(HttpProxyTest, AProxyThatRefusesFailsTheTransfer) {
  const uint16_t freePort = nettest::FreeLoopbackPort();
  ASSERT_NE(0, freePort);
  SHttpRequest request;
  nettest::RecordingListener listener;
  GetWithEnvironmentProxy(FileUrl(), "http://127.0.0.1:" + std::to_string(freePort), &request, &listener);
  EXPECT_EQ(0u, std::string(request.StatusText())
                    .find("failed to connect to the proxy 127.0.0.1:" + std::to_string(freePort) + " ("))
      << request.StatusText();
  EXPECT_EQ("", listener.body);

  // An unusable proxy variable is an error, not a direct connection.
  SHttpRequest badVariable;
  nettest::RecordingListener badListener;
  GetWithEnvironmentProxy(FileUrl(), "socks5://127.0.0.1:1080", &badVariable, &badListener);
  EXPECT_EQ(0u, std::string(badVariable.StatusText()).find("the environment variable http_proxy does not hold"))
      << badVariable.StatusText();
  EXPECT_EQ("", badListener.body);
}

}  // namespace
