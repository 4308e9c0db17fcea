#include "net/http_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/event_queue.h"
#include "net/http_test_support_for_test.h"
#include "net/password_prompt.h"
#include "net/scripted_server_for_test.h"
#include "string_ids.h"

namespace {

using nettest::Exchange;
using nettest::RecordingListener;
using nettest::RunToEnd;
using nettest::ScriptedServer;

const char kOk[] = "HTTP/1.0 200 OK\r\n\r\n";

// A body source that hands out a text in pieces of at most `step` bytes.
class TextSource : public SBodySource {
 public:
  TextSource(std::string text, int step) : m_text(std::move(text)), m_step(step) {}
  bool Read(char* destination, int* count) override {
    int n = static_cast<int>(m_text.size() - m_offset);
    if (n > *count) n = *count;
    if (n > m_step) n = m_step;
    std::memcpy(destination, m_text.data() + m_offset, n);
    m_offset += n;
    *count = n;
    return n > 0;
  }

 private:
  std::string m_text;
  size_t m_offset = 0;
  int m_step;
};

class HttpRequestTest : public testing::Test {
 protected:
  void SetUp() override {
    SEventQueue::Get().SetMainThread();
  }
  void TearDown() override {
    SetPasswordPrompt(nullptr);
    SocketCalls() = PlatformSocketCalls();
    SEventQueue::Get().Drain();
  }

  // A test prompt that answers with the given credentials (or cancels) and
  // records the host it was asked for and the thread it ran on.
  void InstallPrompt(bool accept, const char* user, const char* password) {
    SetPasswordPrompt([this, accept, user, password](const SString& host, SString* u, SString* p) {
      ++m_prompts;
      m_promptHost = host.c_str();
      if (!SEventQueue::Get().OnMainThread()) m_promptOffMain = true;
      if (!accept) return false;
      *u = user;
      *p = password;
      return true;
    });
  }

  int m_prompts = 0;
  std::string m_promptHost;
  bool m_promptOffMain = false;
};

struct RequestCase {
  const char* name;
  const char* path;  // after the server's base URL
  SHttpRequest::Method method;
  std::vector<std::pair<const char*, const char*>> form;
  std::vector<std::pair<const char*, const char*>> headers;  // added with replace
  std::string body;                                          // POST body source
  const char* contentType;
  std::string expected;  // "@" stands for the host line's host:port
};

std::string Expand(const std::string& pattern, const std::string& hostPort) {
  std::string out;
  for (char c : pattern) {
    if (c == '@') {
      out += hostPort;
    } else {
      out += c;
    }
  }
  return out;
}

TEST_F(HttpRequestTest, SendsTheRequestByteForByte) {
  const std::string ua = "User-Agent: Tester/2.5 (Testix 1.0)\r\n";
  const std::string big(150000, 'z');
  const RequestCase cases[] = {
      {"get with directory and file", "/a/b/c.txt#top", SHttpRequest::kGet, {}, {}, "", "",
       "GET /a/b/c.txt HTTP/1.0\r\nhost: @\r\n" + ua + "\r\n"},
      {"file only", "/x", SHttpRequest::kGet, {}, {}, "", "", "GET /x HTTP/1.0\r\nhost: @\r\n" + ua + "\r\n"},
      {"no path", "", SHttpRequest::kGet, {}, {}, "", "", "GET / HTTP/1.0\r\nhost: @\r\n" + ua + "\r\n"},
      {"get with form", "/path", SHttpRequest::kGet, {{"a", "1"}, {"b", "2"}}, {}, "", "",
       "GET /path?a=1&b=2 HTTP/1.0\r\nhost: @\r\n" + ua + "\r\n"},
      {"post with form", "/path", SHttpRequest::kPost, {{"a", "1"}, {"b", "2"}}, {}, "", "",
       "POST /path HTTP/1.0\r\nhost: @\r\n" + ua + "Content-Length: 7\r\n\r\na=1&b=2"},
      {"post with neither", "/p", SHttpRequest::kPost, {}, {}, "", "",
       "POST /p HTTP/1.0\r\nhost: @\r\n" + ua + "\r\n"},
      {"post body without type", "/p", SHttpRequest::kPost, {}, {}, "hello", "",
       "POST /p HTTP/1.0\r\nhost: @\r\n" + ua +
           "Content-Type: text/plain\r\nContent-Length: 5\r\n\r\nhello"},
      {"post body streamed past one block", "/tollan/cgi-bin/package.pl", SHttpRequest::kPost, {},
       {{"X-One", "1"}}, big, "x-varnholt/package",
       "POST /tollan/cgi-bin/package.pl HTTP/1.0\r\nhost: @\r\nX-One: 1\r\n" + ua +
           "Content-Type: x-varnholt/package\r\nContent-Length: 150000\r\n\r\n" + big},
      {"headers in order, user agent of any case suppresses the default", "/h", SHttpRequest::kGet, {},
       {{"Accept", "*/*"}, {"USER-AGENT", "Mine"}}, "", "",
       "GET /h HTTP/1.0\r\nhost: @\r\nAccept: */*\r\nUSER-AGENT: Mine\r\n\r\n"},
      {"replacing a header twice leaves one", "/h", SHttpRequest::kGet, {},
       {{"User-Agent", "A"}, {"user-agent", "B"}, {"", "ignored"}}, "", "",
       "GET /h HTTP/1.0\r\nhost: @\r\nuser-agent: B\r\n\r\n"},
  };
  for (const RequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Exchange{{kOk}}});
    ASSERT_TRUE(server.ok());
    SHttpRequest request;
    request.SetUserAgent("Tester/2.5 (Testix 1.0)");
    request.SetURL(SUrl((server.base() + c.path).c_str()));
    request.SetMethod(c.method);
    for (const auto& f : c.form) request.AddFormField(f.first, f.second);
    for (const auto& h : c.headers) request.AddHeader(h.first, h.second, true);
    TextSource source(c.body, 3000);
    if (!c.body.empty()) request.SetBody(c.contentType, &source, static_cast<int32_t>(c.body.size()));
    RecordingListener listener;
    request.SetListener(&listener);
    RunToEnd(request);
    EXPECT_EQ("", std::string(request.StatusText()));
    EXPECT_TRUE(listener.success);
    ASSERT_EQ(1u, server.requests().size());
    EXPECT_EQ(Expand(c.expected, "127.0.0.1:" + std::to_string(server.port())), server.requests()[0]);
  }
}

TEST_F(HttpRequestTest, DefaultUserAgentNamesTheProgramAndTheSystem) {
  SString agent = SHttpRequest::DefaultUserAgent();
  EXPECT_TRUE(agent.StartsWith(SString(kStrApplicationName) + "/")) << agent.c_str();
  EXPECT_TRUE(agent.EndsWith(")")) << agent.c_str();
  EXPECT_NE(-1, agent.Find(" (")) << agent.c_str();
}

TEST_F(HttpRequestTest, DefaultPortIsWrittenOnTheHostLine) {
  SHttpRequest request;
  request.SetURL(SUrl("http://127.0.0.1/x"));
  // Nothing listens on port 80 here (or something does); the port and host
  // are known either way once the host is resolved.
  SocketCalls().connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return false; };
  request.Begin(false);
  EXPECT_EQ(80, request.Port());
  EXPECT_STREQ("127.0.0.1", request.HostName());
}

struct ResponseCase {
  const char* name;
  std::vector<std::string> reply;
  const char* error;  // expected status text at the end ("" = success)
  int32_t status;
  const char* reason;
  int32_t contentLength;
  const char* contentType;
  std::string body;  // delivered to the listener
};

TEST_F(HttpRequestTest, ReadsResponses) {
  const ResponseCase cases[] = {
      {"header end split across two blocks",
       {"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r", "\nbody"}, "", 200, "OK", -1, "text/plain", "body"},
      {"header end split after the first byte", {"HTTP/1.0 200 OK\r", "\n\r\nrest"}, "", 200, "OK", -1, "", "rest"},
      {"HTTP/1.1 status line, body across blocks",
       {"HTTP/1.1 200  Fine  \r\nContent-Length: 6\r\n\r\nabc", "def"}, "", 200, "Fine", 6, "", "abcdef"},
      {"lower-case http is not a header", {"http/1.0 200 OK\r\n\r\nbody"},
       "server did not respond with a valid HTTP header", 200, "", -1, "", ""},
      {"first of two content lengths counts",
       {"HTTP/1.0 200 OK\r\ncontent-length: 3\r\nContent-Length: 9\r\nContent-Type:\r\ncontent-type: a/b\r\n\r\nxyz"},
       "", 200, "OK", 3, "a/b", "xyz"},
      {"404 with its reason", {"HTTP/1.0 404 Not Found\r\n\r\nmissing"}, "HTTP Error 404: Not Found", 404,
       "Not Found", -1, "", "missing"},
      {"204 counts as a failure", {"HTTP/1.0 204 No Content\r\n\r\n"}, "HTTP Error 204: No Content", 204,
       "No Content", -1, "", ""},
      {"server closes before the blank line", {"HTTP/1.0 500 Oops\r\nX: y\r\n"}, "", 200, "", -1, "", ""},
      {"status line without a code", {"HTTP/1.0\r\n\r\nz"}, "", 200, "", -1, "", "z"},
      {"header lines without a name are skipped", {"HTTP/1.0 200 OK\n:x\nnocolon\nA : b \n\r\n\r\nq"}, "", 200,
       "OK", -1, "", "q"},
  };
  for (const ResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server({Exchange{c.reply}});
    SHttpRequest request;
    request.SetURL(SUrl((server.base() + "/f").c_str()));
    RecordingListener listener;
    request.SetListener(&listener);
    RunToEnd(request);
    EXPECT_EQ(std::string(c.error), std::string(request.StatusText()));
    EXPECT_EQ(c.error[0] == '\0', listener.success);
    EXPECT_EQ(1, listener.finishedCalls);
    EXPECT_FALSE(listener.offMainThread);
    EXPECT_EQ(c.status, request.StatusCode());
    EXPECT_STREQ(c.reason, request.ReasonPhrase());
    EXPECT_EQ(c.contentLength, request.ContentLength());
    EXPECT_STREQ(c.contentType, request.ResponseContentType());
    EXPECT_EQ(c.body, listener.body);
    EXPECT_EQ(c.body.size(), request.BodyBytesReceived());
  }
}

TEST_F(HttpRequestTest, HeaderValuesInArrivalOrderWithoutCase) {
  ScriptedServer server({Exchange{{"HTTP/1.0 200 OK\r\nSet: 1\r\nOther: x\r\nSET:  2 \r\n\r\n"}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RunToEnd(request);
  std::vector<SString> values = request.HeaderValues("set");
  ASSERT_EQ(2u, values.size());
  EXPECT_STREQ("1", values[0]);
  EXPECT_STREQ("2", values[1]);
  EXPECT_TRUE(request.HeaderValues("missing").empty());
}

TEST_F(HttpRequestTest, HeaderThatNeverEndsIsBounded) {
  std::string endless = "HTTP/1.0 200 OK\r\n";
  while (endless.size() <= SHttpResponse::kMaxHeaderBytes) endless += "X-Filler: 0123456789abcdef\r\n";
  Exchange exchange{{endless}};
  exchange.holdOpen = true;  // the server would go on: the client must stop
  ScriptedServer server({exchange});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_STREQ("server did not respond with a valid HTTP header", request.StatusText());
  EXPECT_FALSE(listener.success);
}

TEST_F(HttpRequestTest, RefusedBodyIsAWriteFailure) {
  // Also when the server would go on sending: the refusal must end the wait
  // for more, and no later block reaches the listener.
  for (bool holdOpen : {false, true}) {
    SCOPED_TRACE(holdOpen ? "server holds the connection open" : "server closes");
    Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\nabc", "def"}};
    exchange.holdOpen = holdOpen;
    ScriptedServer server({exchange});
    SHttpRequest request;
    request.SetURL(SUrl((server.base() + "/").c_str()));
    RecordingListener listener;
    listener.refuse = true;
    request.SetListener(&listener);
    RunToEnd(request);
    EXPECT_STREQ("failed to write incoming data", request.StatusText());
    EXPECT_FALSE(listener.success);
    EXPECT_EQ(1, listener.finishedCalls);
    EXPECT_EQ("abc", listener.body);
  }
}

TEST_F(HttpRequestTest, BasicChallengeAfterDigestPromptsAndRetries) {
  ScriptedServer server({
      Exchange{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", Basic "
                "realm=\"r\"\r\n\r\ndenied"}},
      Exchange{{"HTTP/1.0 200 OK\r\n\r\nsecret"}},
  });
  InstallPrompt(true, "Aladdin", "open sesame");
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/private/f").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_TRUE(listener.success);
  EXPECT_EQ("secret", listener.body);  // the challenge's body is not delivered
  EXPECT_EQ(1, m_prompts);
  EXPECT_EQ("127.0.0.1", m_promptHost);
  EXPECT_FALSE(m_promptOffMain);
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(std::string::npos, requests[0].find("Authorization"));
  EXPECT_NE(std::string::npos, requests[1].find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"));
}

TEST_F(HttpRequestTest, ChallengesThatEndTheTransaction) {
  struct Case {
    const char* name;
    const char* challenge;
    bool promptAccepts;
    int prompts;
    const char* error;
    const char* body;
  };
  const Case cases[] = {
      {"digest only", "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\"\r\n\r\nno", true, 0,
       "HTTP Error 401: Unauthorized", "no"},
      {"prompt cancelled delivers the challenge body",
       "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: basic realm=\"r\"\r\n\r\nchallenge body", false, 1,
       "HTTP Error 401: Unauthorized", "challenge body"},
      {"proxy challenge answered by the server header is ignored",
       "HTTP/1.0 407 Proxy Authentication Required\r\nWWW-Authenticate: Basic\r\n\r\n", true, 0,
       "HTTP Error 407: Proxy Authentication Required", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_prompts = 0;
    ScriptedServer server({Exchange{{c.challenge}}});
    InstallPrompt(c.promptAccepts, "u", "p");
    SHttpRequest request;
    request.SetURL(SUrl((server.base() + "/").c_str()));
    RecordingListener listener;
    request.SetListener(&listener);
    RunToEnd(request);
    EXPECT_EQ(c.prompts, m_prompts);
    EXPECT_STREQ(c.error, request.StatusText());
    EXPECT_EQ(c.body, listener.body);
    EXPECT_EQ(1, listener.finishedCalls);
    EXPECT_EQ(1u, server.requests().size());
  }
}

TEST_F(HttpRequestTest, SecondChallengeReplacesTheFirstOne) {
  // Wrong credentials, then Cancel: the caller gets the second challenge's
  // body alone (not followed by the tail of the longer first one) and the
  // headers of the last response only.
  ScriptedServer server({
      Exchange{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\nFirst: 1\r\n\r\n",
                "a long first challenge body"}},
      Exchange{{"HTTP/1.0 401 Again\r\nWWW-Authenticate: Basic\r\n\r\nshort"}},
  });
  int prompts = 0;
  SetPasswordPrompt([&prompts](const SString&, SString* u, SString* p) {
    *u = "u";
    *p = "wrong";
    return ++prompts == 1;
  });
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_EQ(2, prompts);
  EXPECT_EQ("short", listener.body);
  EXPECT_STREQ("HTTP Error 401: Again", request.StatusText());
  EXPECT_TRUE(request.HeaderValues("First").empty());
  EXPECT_EQ(1u, request.HeaderValues("www-authenticate").size());
}

TEST_F(HttpRequestTest, ProxyChallengeSendsProxyAuthorization) {
  ScriptedServer server({
      Exchange{{"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: BASIC realm=x\r\n\r\n"}},
      Exchange{{kOk}},
  });
  InstallPrompt(true, "u", "p");
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RunToEnd(request);
  EXPECT_FALSE(request.HasError());
  ASSERT_EQ(2u, server.requests().size());
  EXPECT_NE(std::string::npos, server.requests()[1].find("\r\nProxy-Authorization: Basic dTpw\r\n"));
}

TEST_F(HttpRequestTest, CredentialsInTheUrlGoOutWithoutAPrompt) {
  ScriptedServer server({Exchange{{kOk}}});
  InstallPrompt(true, "x", "y");
  SHttpRequest request;
  request.SetURL(SUrl(("http://user:pa:ss@127.0.0.1:" + std::to_string(server.port()) + "/a").c_str()));
  RunToEnd(request);
  EXPECT_FALSE(request.HasError());
  EXPECT_EQ(0, m_prompts);
  EXPECT_STREQ("user", request.UserName());
  ASSERT_EQ(1u, server.requests().size());
  EXPECT_EQ(0u, server.requests()[0].find("GET /a HTTP/1.0\r\nhost: 127.0.0.1:" + std::to_string(server.port())));
  // base64("user:pa:ss")
  EXPECT_NE(std::string::npos, server.requests()[0].find("\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n"));
}

TEST_F(HttpRequestTest, AuthenticationCanBeSwitchedOff) {
  ScriptedServer server({Exchange{{"HTTP/1.0 401 No\r\nWWW-Authenticate: Basic\r\n\r\nb"}}});
  InstallPrompt(true, "u", "p");
  SHttpRequest request;
  request.SetAuthenticationEnabled(false);
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_EQ(0, m_prompts);
  EXPECT_STREQ("HTTP Error 401: No", request.StatusText());
  EXPECT_EQ("b", listener.body);
}

TEST_F(HttpRequestTest, CancelWhileReceiveIsBlocked) {
  Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\npartial"}};
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/slow").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(true));
  // Deliver events until the first body bytes have come: the worker is then
  // blocked in recv.
  while (listener.body.empty()) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  EXPECT_STREQ("receiving /slow", request.StatusText());
  request.Abort();
  while (request.IsRunning()) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  request.Join();
  SEventQueue::Get().Drain();
  EXPECT_TRUE(request.IsAborted());
  EXPECT_TRUE(request.IsFinished());
  EXPECT_STREQ("aborted", request.StatusText());
  EXPECT_EQ(1, listener.finishedCalls);
  EXPECT_FALSE(listener.success);
  EXPECT_FALSE(listener.offMainThread);
}

TEST_F(HttpRequestTest, CancelDuringAChallengeAsksForNoPassword) {
  Exchange exchange{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\nbody so far"}};
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  InstallPrompt(true, "u", "p");
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(true));
  ASSERT_TRUE(server.WaitForRequests(1));
  // Let the challenge arrive; the worker then waits in recv for the rest.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  request.Abort();
  while (request.IsRunning()) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  request.Join();
  SEventQueue::Get().Drain();
  EXPECT_EQ(0, m_prompts);
  EXPECT_STREQ("aborted", request.StatusText());
  EXPECT_EQ(1, listener.finishedCalls);
  EXPECT_EQ(1u, server.requests().size());
}

TEST_F(HttpRequestTest, AbortDoesNothingWhenNotRunning) {
  SHttpRequest request;
  request.Abort();
  EXPECT_FALSE(request.IsAborted());
  EXPECT_FALSE(request.HasError());
}

TEST_F(HttpRequestTest, DestroyingARunningRequestStopsItWithoutCallingTheListener) {
  // The worker waits for a listener call that the main thread never gets to
  // deliver before the request goes away.
  Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\nbytes"}};
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  RecordingListener listener;
  {
    SHttpRequest request;
    request.SetURL(SUrl((server.base() + "/").c_str()));
    request.SetListener(&listener);
    ASSERT_TRUE(request.Begin(true));
    while (SEventQueue::Get().Count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SEventQueue::Get().Drain();  // the dropped call must not run
  EXPECT_EQ("", listener.body);
  EXPECT_EQ(0, listener.finishedCalls);
}

TEST_F(HttpRequestTest, DestroyingTheRequestFromItsListenerDoesNotHang) {
  struct Deleting : RecordingListener {
    SHttpRequest* request = nullptr;
    bool DataReceived(const char* bytes, int count) override {
      RecordingListener::DataReceived(bytes, count);
      delete request;
      request = nullptr;
      return true;
    }
  };
  Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\nbytes"}};
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  Deleting listener;
  listener.request = new SHttpRequest;
  listener.request->SetURL(SUrl((server.base() + "/").c_str()));
  listener.request->SetListener(&listener);
  ASSERT_TRUE(listener.request->Begin(true));
  while (listener.request != nullptr) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  SEventQueue::Get().Drain();
  EXPECT_EQ("bytes", listener.body);
  EXPECT_EQ(0, listener.finishedCalls);
}

TEST_F(HttpRequestTest, RequestDestroyedInAModalLoopOfItsListener) {
  // The listener runs a nested event loop (a dialog) in which another event
  // destroys the request; the bytes it was handed must stay readable until
  // it returns.
  class Destroyer : public SCommandTarget {
   public:
    void HandleCommand(uint32_t, int32_t, int32_t) override {
      delete request;
      request = nullptr;
    }
    SHttpRequest* request = nullptr;
  };
  struct Modal : RecordingListener {
    Destroyer* destroyer = nullptr;
    bool DataReceived(const char* bytes, int count) override {
      SEventQueue::Get().PostCommand(destroyer, 1);
      while (destroyer->request != nullptr) {
        SEventQueue::Get().WaitForEvents(20);
        SEventQueue::Get().Drain();
      }
      return RecordingListener::DataReceived(bytes, count);
    }
  };
  std::string big(300000, 'b');
  Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\n" + big}};
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  Destroyer destroyer;
  Modal listener;
  listener.destroyer = &destroyer;
  destroyer.request = new SHttpRequest;
  destroyer.request->SetURL(SUrl((server.base() + "/").c_str()));
  destroyer.request->SetListener(&listener);
  ASSERT_TRUE(destroyer.request->Begin(true));
  while (destroyer.request != nullptr) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  SEventQueue::Get().Drain();
  EXPECT_EQ(1, listener.blocks);
  EXPECT_EQ(std::string::npos, listener.body.find_first_not_of('b'));
  EXPECT_FALSE(listener.body.empty());
  EXPECT_EQ(0, listener.finishedCalls);
}

TEST_F(HttpRequestTest, RunsOnTheCallingThreadWhenNotThreaded) {
  ScriptedServer server({Exchange{{"HTTP/1.0 200 OK\r\n\r\nsync"}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  EXPECT_TRUE(request.Begin(false));
  EXPECT_TRUE(request.IsFinished());
  EXPECT_EQ("sync", listener.body);
  EXPECT_EQ(1, listener.finishedCalls);
  EXPECT_EQ(0, SEventQueue::Get().Count());
}

TEST_F(HttpRequestTest, ReusedRequestStartsClean) {
  ScriptedServer server({Exchange{{"HTTP/1.0 404 Gone\r\nA: 1\r\n\r\nxx"}}, Exchange{{"HTTP/1.0 200 OK\r\n\r\ny"}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RunToEnd(request);
  EXPECT_STREQ("HTTP Error 404: Gone", request.StatusText());
  RunToEnd(request);
  EXPECT_FALSE(request.HasError());
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_EQ(1u, request.BodyBytesReceived());
  EXPECT_TRUE(request.HeaderValues("A").empty());
}

// Socket failures, injected through the call table.
struct FailureCase {
  const char* name;
  void (*inject)(SSocketCalls& calls);
  const char* url;
  const char* error;
};

TEST_F(HttpRequestTest, ReportsEachFailure) {
  const FailureCase cases[] = {
      {"invalid URL", [](SSocketCalls&) {}, "no scheme", "invalid URL"},
      {"startup fails", [](SSocketCalls& c) { c.startup = [] { return false; }; }, "http://127.0.0.1:9/",
       "failed to create a network socket"},
      {"socket fails", [](SSocketCalls& c) { c.open = [] { return kNoSocket; }; }, "http://127.0.0.1:9/",
       "failed to create a network socket"},
      {"lookup fails", [](SSocketCalls& c) { c.resolve = [](const char*, uint32_t*) { return false; }; },
       "http://no.such.host/", "failed to resolve host name"},
      {"connect fails",
       [](SSocketCalls& c) {
         c.connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return false; };
         c.lastError = [] { return 10061; };
       },
       "http://u:p@127.0.0.1:9/", "failed to connect to 127.0.0.1 (10061)"},
      // A port that would wrap to another one, or to 0, is no port.
      {"port above 65535", [](SSocketCalls&) {}, "http://127.0.0.1:65545/", "invalid URL"},
      {"port 0", [](SSocketCalls&) {}, "http://127.0.0.1:0/", "invalid URL"},
      {"port not a number", [](SSocketCalls&) {}, "http://127.0.0.1:8o/", "invalid URL"},
      // inet_aton reads up to the blank and would take this host.
      {"host with a line break", [](SSocketCalls&) {}, "http://127.0.0.1\r\nX-Host: 1/", "invalid URL"},
      {"send fails",
       [](SSocketCalls& c) {
         c.connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return true; };
         c.send = [](SSocketHandle, const char*, int, const std::atomic<bool>*) { return -1; };
         c.lastError = [] { return 32; };
       },
       "http://127.0.0.1:9/", "an error (32) occurred while sending the request"},
      {"recv fails",
       [](SSocketCalls& c) {
         c.connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return true; };
         c.send = [](SSocketHandle, const char*, int n, const std::atomic<bool>*) { return n; };
         c.recv = [](SSocketHandle, char*, int, const std::atomic<bool>*, int) { return -1; };
         c.lastError = [] { return 104; };
       },
       "http://127.0.0.1:9/", "an error (104) occurred while sending the request"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    SocketCalls() = PlatformSocketCalls();
    c.inject(SocketCalls());
    SHttpRequest request;
    request.SetURL(SUrl(c.url));
    RecordingListener listener;
    request.SetListener(&listener);
    request.Begin(false);
    SocketCalls() = PlatformSocketCalls();
    EXPECT_STREQ(c.error, request.StatusText());
    EXPECT_TRUE(request.HasError());
    // Also a transfer that fails before its transaction tells its listener.
    EXPECT_EQ(1, listener.finishedCalls);
    EXPECT_FALSE(listener.success);
  }
}

TEST_F(HttpRequestTest, UrlBytesCannotAddRequestLines) {
  ScriptedServer server({Exchange{{kOk}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/pkg.pl\r\nX-Injected: yes").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_TRUE(listener.success);
  ASSERT_EQ(1u, server.requests().size());
  const std::string sent = server.requests()[0];
  EXPECT_EQ(0u, sent.find("GET /pkg.pl%0D%0AX-Injected:%20yes HTTP/1.0\r\nhost: 127.0.0.1:"));
  EXPECT_EQ(std::string::npos, sent.find("\nX-Injected"));
  EXPECT_STREQ("/pkg.pl%0D%0AX-Injected:%20yes", request.RequestPath());
}

TEST_F(HttpRequestTest, NumericLookingHostsAreNeverLookedUp) {
  // The system's lookup would read these with inet_aton's loose rules
  // ("127.1" is 127.0.0.1 there); only exact dotted quads are addresses.
  static std::vector<std::string> looked;
  struct Case {
    const char* host;
    bool lookedUp;
  };
  const Case cases[] = {{"127.1", false}, {"0x7f000001", false}, {"127.0.0.01", false}, {"2130706433", false},
                        {"no.such.host", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    looked.clear();
    SocketCalls() = PlatformSocketCalls();
    SocketCalls().resolve = [](const char* host, uint32_t*) {
      looked.push_back(host);
      return false;
    };
    SHttpRequest request;
    request.SetURL(SUrl((std::string("http://") + c.host + ":9/").c_str()));
    request.Begin(false);
    SocketCalls() = PlatformSocketCalls();
    EXPECT_STREQ("failed to resolve host name", request.StatusText());
    EXPECT_EQ(c.lookedUp ? 1u : 0u, looked.size());
  }
}

TEST_F(HttpRequestTest, HeldChallengeBodyIsBounded) {
  // A server that answers a Basic challenge with an endless body must not
  // make the client hold it all; a cancelled prompt delivers the first
  // kMaxHeldBodyBytes.
  std::string body(4 * SHttpRequest::kMaxHeldBodyBytes, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  ScriptedServer server({Exchange{{"HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", body}}});
  InstallPrompt(false, "", "");
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/").c_str()));
  RecordingListener listener;
  request.SetListener(&listener);
  RunToEnd(request);
  EXPECT_EQ(1, m_prompts);
  EXPECT_STREQ("HTTP Error 401: Unauthorized", request.StatusText());
  ASSERT_EQ(SHttpRequest::kMaxHeldBodyBytes, listener.body.size());
  EXPECT_EQ(body.substr(0, SHttpRequest::kMaxHeldBodyBytes), listener.body);
}

TEST_F(HttpRequestTest, CredentialsStayWithTheirUrlAndExchange) {
  // One request, two exchanges: credentials of the first (in its URL, or
  // typed at a prompt) never go out in the second, whether it is for
  // another server or the same one again.
  const char kChallenge[] = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n";
  struct Case {
    const char* name;
    bool userInUrl;         // the first URL carries bob:secret, else a prompt gives them
    bool secondOnSameHost;  // the second exchange goes to the first server again
  };
  const Case cases[] = {
      {"URL credentials, then another host", true, false},
      {"typed credentials, then another host", false, false},
      {"typed credentials, then the same host again", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_prompts = 0;
    std::vector<Exchange> first;
    if (!c.userInUrl) first.push_back(Exchange{{kChallenge}});
    first.push_back(Exchange{{kOk}});
    if (c.secondOnSameHost) first.push_back(Exchange{{kOk}});
    ScriptedServer hostA(first);
    ScriptedServer hostB({Exchange{{kOk}}});
    InstallPrompt(true, "bob", "secret");
    SHttpRequest request;
    std::string authority = c.userInUrl ? "bob:secret@" : "";
    request.SetURL(SUrl(("http://" + authority + "127.0.0.1:" + std::to_string(hostA.port()) + "/a").c_str()));
    RunToEnd(request);
    EXPECT_FALSE(request.HasError());
    EXPECT_EQ(c.userInUrl ? 0 : 1, m_prompts);
    // base64("bob:secret")
    EXPECT_NE(std::string::npos, hostA.requests().back().find("Authorization: Basic Ym9iOnNlY3JldA=="));

    if (!c.secondOnSameHost) request.SetURL(SUrl((hostB.base() + "/b").c_str()));
    RunToEnd(request);
    EXPECT_FALSE(request.HasError());
    std::string second = c.secondOnSameHost ? hostA.requests().back() : hostB.requests().back();
    EXPECT_EQ(std::string::npos, second.find("Authorization")) << second;
    EXPECT_STREQ("", request.UserName());
  }
}

TEST_F(HttpRequestTest, StatusWhileTheRequestGoesOutIsRequesting) {
  // The body source runs while the request is being sent: the status the
  // user sees then names the request, no longer the connecting step.
  class StatusSource : public SBodySource {
   public:
    explicit StatusSource(SHttpRequest* request) : m_request(request) {}
    bool Read(char* destination, int* count) override {
      if (m_done) return false;
      m_status = m_request->StatusText().c_str();
      destination[0] = 'x';
      *count = 1;
      m_done = true;
      return true;
    }
    std::string m_status;

   private:
    SHttpRequest* m_request;
    bool m_done = false;
  };
  ScriptedServer server({Exchange{{kOk}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/up/load").c_str()));
  request.SetMethod(SHttpRequest::kPost);
  StatusSource source(&request);
  request.SetBody("a/b", &source, 1);
  RunToEnd(request);
  EXPECT_FALSE(request.HasError());
  EXPECT_EQ("requesting /up/load", source.m_status);
}

// Fake socket calls: one answer, and a record of what was sent from where.
struct RecordingSocket {
  static const char* sentFrom;
  static int sentCount;
  static std::string sent;
  static int recvCalls;

  static void Install() {
    sentFrom = nullptr;
    sentCount = 0;
    sent.clear();
    recvCalls = 0;
    SSocketCalls& io = SocketCalls();
    io.connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return true; };
    io.send = [](SSocketHandle, const char* bytes, int count, const std::atomic<bool>*) {
      sentFrom = bytes;
      sentCount = count > sentCount ? count : sentCount;
      sent.append(bytes, count);
      return count;
    };
    io.recv = [](SSocketHandle, char* bytes, int count, const std::atomic<bool>*, int) {
      if (recvCalls++ > 0) return 0;
      static const char kReply[] = "HTTP/1.0 200 OK\r\n\r\nfine";
      int n = static_cast<int>(sizeof kReply - 1);
      if (n > count) n = count;
      std::memcpy(bytes, kReply, n);
      return n;
    };
    io.available = [](SSocketHandle) { return 0; };
  }
};
const char* RecordingSocket::sentFrom = nullptr;
int RecordingSocket::sentCount = 0;
std::string RecordingSocket::sent;
int RecordingSocket::recvCalls = 0;

TEST_F(HttpRequestTest, SendBufferIsWipedAfterTheRequest) {
  // The transfer buffer outlives the request it carried (it is the
  // request's until it is destroyed); the credentials in it must not.
  RecordingSocket::Install();
  SHttpRequest request;
  request.SetURL(SUrl("http://bob:secret@127.0.0.1:9/x"));
  RecordingListener listener;
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(false));
  SocketCalls() = PlatformSocketCalls();
  EXPECT_TRUE(listener.success);
  ASSERT_NE(std::string::npos, RecordingSocket::sent.find("Authorization: Basic Ym9iOnNlY3JldA=="));
  ASSERT_NE(nullptr, RecordingSocket::sentFrom);
  // Still the request's own buffer: reading it is reading live memory.
  EXPECT_EQ(std::string(RecordingSocket::sentCount, '\0'),
            std::string(RecordingSocket::sentFrom, RecordingSocket::sentCount));
}

// Socket calls whose recv blocks like a real one that a shutdown does not
// wake (Windows): it returns only when its stop flag is set, and it notes
// whether the socket was shut down or closed under it.
struct BlockingSocket {
  static std::atomic<int> recvCalls;
  static std::atomic<bool> inRecv;
  static std::atomic<int> closes;
  static std::atomic<int> closesDuringRecv;
  static std::atomic<int> shutdownsDuringRecv;

  static void Install() {
    recvCalls = 0;
    inRecv = false;
    closes = 0;
    closesDuringRecv = 0;
    shutdownsDuringRecv = 0;
    SSocketCalls& io = SocketCalls();
    io.connect = [](SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return true; };
    io.send = [](SSocketHandle, const char*, int count, const std::atomic<bool>*) { return count; };
    io.available = [](SSocketHandle) { return 0; };
    io.lastError = [] { return 10004; };
    io.recv = [](SSocketHandle, char* bytes, int count, const std::atomic<bool>* stop, int) {
      if (recvCalls++ == 0) {
        static const char kReply[] = "HTTP/1.0 200 OK\r\n\r\nstart";
        int n = static_cast<int>(sizeof kReply - 1);
        if (n > count) n = count;
        std::memcpy(bytes, kReply, n);
        return n;
      }
      inRecv = true;
      for (int i = 0; i < 1000 && !(stop != nullptr && stop->load()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      inRecv = false;
      return -1;
    };
    io.shutdown = [](SSocketHandle) {
      if (inRecv) ++shutdownsDuringRecv;
    };
    io.close = [](SSocketHandle socket) {
      ++closes;
      if (inRecv) ++closesDuringRecv;
      PlatformSocketCalls().close(socket);
    };
  }
};
std::atomic<int> BlockingSocket::recvCalls{0};
std::atomic<bool> BlockingSocket::inRecv{false};
std::atomic<int> BlockingSocket::closes{0};
std::atomic<int> BlockingSocket::closesDuringRecv{0};
std::atomic<int> BlockingSocket::shutdownsDuringRecv{0};

TEST_F(HttpRequestTest, AbortNeverClosesTheSocketUnderABlockedReceive) {
  // A socket closed while the worker still receives on it frees its number
  // for the next socket anybody opens; the worker's call could then read
  // another connection's data. Abort shuts it down and stops the call; the
  // worker closes it once the call has returned.
  BlockingSocket::Install();
  SHttpRequest request;
  request.SetURL(SUrl("http://127.0.0.1:9/"));
  RecordingListener listener;
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(true));
  // The body so far has reached the listener and the worker waits for more.
  while (!BlockingSocket::inRecv || listener.body.empty()) {
    SEventQueue::Get().WaitForEvents(5);
    SEventQueue::Get().Drain();
  }
  request.Abort();
  while (request.IsRunning()) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  request.Join();
  SEventQueue::Get().Drain();
  SocketCalls() = PlatformSocketCalls();
  EXPECT_STREQ("aborted", request.StatusText());
  EXPECT_EQ("start", listener.body);
  EXPECT_EQ(1, BlockingSocket::shutdownsDuringRecv.load());
  EXPECT_EQ(0, BlockingSocket::closesDuringRecv.load());
  EXPECT_EQ(1, BlockingSocket::closes.load());
}

TEST_F(HttpRequestTest, PlatformReceiveEndsOnItsStopFlagAlone) {
  // Where a shutdown from another thread does not wake a blocked recv
  // (Windows), the stop flag must: set it without touching the socket.
  Exchange quiet{{}};
  quiet.holdOpen = true;
  quiet.readRequest = false;
  ScriptedServer server({quiet});
  const SSocketCalls& io = PlatformSocketCalls();
  ASSERT_TRUE(io.startup());
  SSocketHandle socket = io.open();
  ASSERT_NE(kNoSocket, socket);
  ASSERT_TRUE(io.connect(socket, 0x7F000001, server.port(), nullptr));
  std::atomic<bool> stop{false};
  std::atomic<int> result{1};
  std::thread receiver([&] {
    char buffer[16];
    result = io.recv(socket, buffer, sizeof buffer, &stop, kDefaultSocketStallMs);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(1, result.load());  // still waiting: nothing was sent
  auto before = std::chrono::steady_clock::now();
  stop = true;
  receiver.join();
  EXPECT_EQ(-1, result.load());
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
  io.close(socket);
}

std::string HeaderLine(bool proxy, const char* user, const char* password) {
  SSecretBytes line;
  SBasicAuthenticator(proxy).AppendHeaderLine(user, password, &line);
  return std::string(line.begin(), line.end());
}

TEST(BasicAuthenticatorTest, HeaderLines) {
  EXPECT_EQ("Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", HeaderLine(false, "Aladdin", "open sesame"));
  EXPECT_EQ("Proxy-Authorization: Basic dTo=", HeaderLine(true, "u", ""));
  const char* cases[][2] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xff\xfe\xfd\xfc", "//79/A=="}};
  for (const auto& c : cases) EXPECT_EQ(c[1], Base64Encode(c[0], std::strlen(c[0]))) << c[0];
}

}  // namespace
