// The package request against a scripted server: framing, the handshake
// once per network session, the chain token, the session's settings, result
// lines and damaged reply frames.
#include "net/package_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/event_queue.h"
#include "framework/ui/headless_backend.h"
#include "framework/ui/transfer_dialog.h"
#include "framework/ui/text/text_ui_for_test.h"
#include "net/scripted_server_for_test.h"
#include "string_ids.h"

namespace {

using nettest::Exchange;
using nettest::ScriptedServer;

// A reply body: the result line, its zero byte, a reply frame of `payload`.
std::string ReplyBody(const std::string& line, const std::string& payload) {
  return line + std::string(1, '\0') + EncodePackageFrame(payload, RandomSaltValue);
}

std::string HttpReply(const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; }

// The server value handed out by the handshake replies of these tests.
constexpr uint32_t kServerValue = 0x01020304;

std::string HandshakeReply() {
  std::string value;
  AppendUInt32BE(kServerValue, &value);
  return HttpReply(ReplyBody("0 OK", value));
}

// The request body of a recorded request: what follows the blank line.
std::string BodyOf(const std::string& request) {
  size_t at = request.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : request.substr(at + 4);
}

class PackageRequestTest : public testing::Test {
 protected:
  ScopedTextUi m_ui;
  // A new session for each test, as each run of the installer has.
  SNetSession m_session;
};

TEST_F(PackageRequestTest, FirstExchangeShakesHandsOnceAndChainsTheToken) {
  const std::string list = "<product code=\"demo\"></product>\n";
  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", list))}},
                         {{HttpReply(ReplyBody("0", list))}}});
  ASSERT_TRUE(server.ok());
  SPackageRequest request(m_session);
  request.SetServerUrl((server.base() + SPackageRequest::kDefaultServerPath).c_str());
  request.SetProductCode("demo");

  std::string text;
  ASSERT_TRUE(request.GetFileList(&text, 1 << 20)) << request.ErrorText().c_str();
  EXPECT_EQ(text, list);
  EXPECT_EQ(request.resultCode(), 0);
  EXPECT_EQ(std::string(request.serverMessage().c_str()), "OK");
  EXPECT_EQ(m_session.ServerValue(), kServerValue);

  // The second exchange runs no handshake; a line of only "0" is success
  // with an empty message.
  ASSERT_TRUE(request.GetFileList(&text, 1 << 20));
  EXPECT_EQ(text, list);
  EXPECT_TRUE(request.serverMessage().IsEmpty());

  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const std::string& r : requests) {
    EXPECT_NE(r.find("POST " + std::string(SPackageRequest::kDefaultServerPath) + " HTTP/1.0"),
              std::string::npos);
    EXPECT_NE(r.find("Content-Type: x-varnholt/package"), std::string::npos);
    EXPECT_NE(r.find("User-Hardware: "), std::string::npos);
  }
  // Handshake: token 0 and command 20. List requests: the token A XOR B,
  // where A is the last four bytes of the previous successful reply.
  auto token = [](const std::string& body) {
    return ReadUInt32BE(reinterpret_cast<const uint8_t*>(body.data()));
  };
  std::string handshake = BodyOf(requests[0]);
  ASSERT_GE(handshake.size(), 4u);
  EXPECT_EQ(token(handshake), 0u);
  std::string first = BodyOf(requests[1]);
  std::string second = BodyOf(requests[2]);
  ASSERT_GE(first.size(), 4u);
  ASSERT_GE(second.size(), 4u);
  // After the handshake A was set from the handshake reply's last bytes.
  EXPECT_NE(token(first), 0u);
  EXPECT_NE(token(first), token(second));
}

TEST_F(PackageRequestTest, FivePayloadBytesMakeContentLength21) {
  // The token, the header and the checksum add 16 bytes to any payload.
  ScriptedServer server({{{HandshakeReply()}}, {{HttpReply(ReplyBody("0 OK", ""))}}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  ASSERT_TRUE(request.Start(std::string("\0\0\0\x01\0", 5), nullptr));
  request.Wait();
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The handshake's payload is the number 20 alone: 4 + 16.
  EXPECT_NE(requests[0].find("Content-Length: 20\r\n"), std::string::npos);
  EXPECT_NE(requests[1].find("Content-Length: 21\r\n"), std::string::npos);
  EXPECT_EQ(BodyOf(requests[1]).size(), 21u);
}

// Replies that must make the list fetch fail, each with what the user sees.
struct FailingReply {
  const char* name;
  std::vector<std::string> pieces;  // after the handshake
  int32_t resultCode;               // expected
  const char* message;              // server message, or "" for none
  bool httpError;                   // the connection reports an error text
};

class PackageRequestFailureTest : public PackageRequestTest,
                                  public testing::WithParamInterface<FailingReply> {};

std::string WrongMarkerFrame() {
  std::string frame = EncodePackageFrame("list", RandomSaltValue);
  frame[5] ^= 0x40;  // a header byte after the salt: the marker no longer reads "deb_"
  return frame;
}

const FailingReply kFailingReplies[] = {
    {"ServerError", {HttpReply(ReplyBody("404 no such product", ""))}, 404, "no such product",
     false},
    {"NoResultLine", {HttpReply("0 OK without its zero byte")}, SPackageRequest::kResultNoReply,
     "", false},
    {"NoBody", {HttpReply("")}, SPackageRequest::kResultNoReply, "", false},
    {"WrongMarker", {HttpReply(std::string("0 OK") + '\0' + WrongMarkerFrame())}, 0, "OK", true},
    {"FrameCutShort",
     {HttpReply(ReplyBody("0 OK", std::string(100, 'x')).substr(0, 60))}, 0, "OK", false},
    {"BadChecksum",
     {[] {
       std::string body = ReplyBody("0 OK", "list text");
       body.back() ^= 1;
       return HttpReply(body);
     }()},
     0, "OK", false},
    {"NotANumber", {HttpReply(ReplyBody("oops broken", "x"))}, -1, "oops broken", false},
};

TEST_P(PackageRequestFailureTest, ListFetchFails) {
  const FailingReply& c = GetParam();
  std::vector<Exchange> script{{{HandshakeReply()}}};
  script.push_back(Exchange{c.pieces});
  ScriptedServer server(script);
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 1 << 20));
  EXPECT_EQ(request.resultCode(), c.resultCode);
  EXPECT_EQ(std::string(request.serverMessage().c_str()), c.message);
  if (c.httpError) {
    EXPECT_EQ(std::string(request.ErrorText().c_str()),
              std::string(SString(kStrWriteIncomingFailed).c_str()));
  }
}

INSTANTIATE_TEST_SUITE_P(Replies, PackageRequestFailureTest, testing::ValuesIn(kFailingReplies),
                         [](const testing::TestParamInfo<FailingReply>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(PackageRequestTest, ResultLineSplitAcrossBlocksStillPassesTheRestOfItsBlock) {
  const std::string list(3000, 'p');
  std::string body = ReplyBody("0 OK", list);
  // The line ends inside the second piece, which carries frame bytes too.
  std::vector<std::string> pieces = {"HTTP/1.0 200 OK\r\n\r\n0 ", body.substr(2, 10),
                                     body.substr(12)};
  ScriptedServer server({{{HandshakeReply()}}, Exchange{pieces}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  ASSERT_TRUE(request.GetFileList(&text, 1 << 20));
  EXPECT_EQ(text, list);
}

// The chain value is the last four bytes after the result line, however the
// reply is cut into blocks: blocks shorter than four bytes after long ones,
// a line that ends inside a block, a payload shorter than four bytes.
TEST(PackageReplyReaderTest, TrackerIsTheLastFourBytesInAnyChunking) {
  const std::string payload = "\x10\x20\x30\x40\x50\x60\x70\x80\x90";
  const std::string body = std::string("0 OK", 4) + std::string(1, '\0') + payload;
  struct Case {
    const char* name;
    std::vector<size_t> cuts;  // block ends within the body
    std::string body;
    uint32_t tracker;
  };
  const Case cases[] = {
      {"one block", {}, body, 0x60708090u},
      {"line and payload apart", {5}, body, 0x60708090u},
      {"a byte at a time", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, body, 0x60708090u},
      {"short last blocks", {9, 12, 13}, body, 0x60708090u},
      {"line ends inside a block", {3, 8}, body, 0x60708090u},
      {"two payload bytes", {}, std::string("0\0\xAB\xCD", 4), 0x0000ABCDu},
  };
  for (const Case& c : cases) {
    SPackageReplyReader reader;
    std::string passed;
    size_t from = 0;
    std::vector<size_t> ends = c.cuts;
    ends.push_back(c.body.size());
    for (size_t end : ends) {
      const char* payloadOut = nullptr;
      int payloadCount = 0;
      ASSERT_TRUE(reader.Take(c.body.data() + from, static_cast<int>(end - from), &payloadOut, &payloadCount))
          << c.name;
      passed.append(payloadOut, static_cast<size_t>(payloadCount));
      from = end;
    }
    EXPECT_TRUE(reader.lineDone()) << c.name;
    EXPECT_EQ(passed, c.body.substr(c.body.find('\0') + 1)) << c.name;
    EXPECT_EQ(reader.tracker(), c.tracker) << c.name;
  }
}

TEST_F(PackageRequestTest, ListPastItsLimitFails) {
  ScriptedServer server({{{HandshakeReply()}}, {{HttpReply(ReplyBody("0 OK", std::string(5000, 'a')))}}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 4096));
  EXPECT_LE(text.size(), 4096u);
}

TEST_F(PackageRequestTest, FailedHandshakeLeavesServerValueZeroAndRequestsGoOn) {
  ScriptedServer server({{{HttpReply(ReplyBody("500 busy", ""))}},
                         {{HttpReply(ReplyBody("0 OK", "list"))}}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  EXPECT_TRUE(request.GetFileList(&text, 1024));
  EXPECT_EQ(m_session.ServerValue(), 0u);
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(ReadUInt32BE(reinterpret_cast<const uint8_t*>(BodyOf(requests[1]).data())), 0u);
}

// Cancel in the transfer window while the handshake waits: the list is not
// asked for, the request fails with the cancel's text, and the next exchange
// shakes hands again.
TEST_F(PackageRequestTest, CancelledHandshakeStopsTheRequest) {
  ScriptedServer server({{{}, true},
                         {{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "list"))}}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  m_ui.backend()->PushInput("Cancel");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 1024));
  EXPECT_STREQ(request.ErrorText().c_str(), SString(kStrAborted).c_str());
  server.Stop();
  EXPECT_EQ(server.requests().size(), 1u);
}

// A server that sends its header and then nothing: the transfer fails once
// the stall timeout has passed, with an error that names the server.
TEST_F(PackageRequestTest, AServerThatFallsSilentFailsTheRequest) {
  ScriptedServer server({{{HandshakeReply()}},
                         {{"HTTP/1.0 200 OK\r\n\r\n"}, true}});
  ASSERT_TRUE(server.ok());
  m_session.SetStallMs(2000);
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 1024));
  const std::string expected =
      "the server 127.0.0.1:" + std::to_string(server.port()) + " has sent nothing for 2 seconds";
  EXPECT_EQ(request.ErrorText().c_str(), expected);
  server.Stop();
}

// A server that keeps sending, a byte at a time (a piece every 30 ms):
// once the session's window has passed below its floor the transfer fails
// as a stalled one does, with an error that names the server.
TEST_F(PackageRequestTest, AServerThatTricklesFailsTheRequest) {
  Exchange trickle{{"HTTP/1.0 200 OK\r\n\r\n"}, true};
  for (int i = 0; i < 2000; ++i) trickle.reply.push_back("x");
  ScriptedServer server({{{HandshakeReply()}}, trickle});
  ASSERT_TRUE(server.ok());
  m_session.SetSlowLimit(1000, 300);
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  EXPECT_FALSE(request.GetFileList(&text, 1024));
  const std::string expected = "the server 127.0.0.1:" + std::to_string(server.port()) + " is sending too slowly: ";
  EXPECT_EQ(0u, std::string(request.ErrorText().c_str()).find(expected)) << request.ErrorText().c_str();
  EXPECT_NE(std::string::npos, std::string(request.ErrorText().c_str()).find(", less than 1000"));
  server.Stop();
}

// The command number a recorded request carries (0 when it carries none).
uint32_t CommandOf(const std::string& request) {
  const std::string body = BodyOf(request);
  std::string payload;
  SPackageCommand command;
  if (body.size() <= 4 || !DecodePackageFrame(body.substr(4), &payload) ||
      ParsePackageCommand(payload, &command) != PackageCommandStatus::kOk) {
    return 0;
  }
  return command.number;
}

// The chain belongs to the session: its requests shake hands once between
// them, and a request of another session (another run) shakes hands anew.
TEST_F(PackageRequestTest, EachSessionShakesHandsOnceForAllItsRequests) {
  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "one"))}},
                         {{HttpReply(ReplyBody("0 OK", "two"))}},
                         {{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "three"))}}});
  ASSERT_TRUE(server.ok());
  SNetSession other;
  std::string text;
  for (SNetSession* session : {&m_session, &m_session, &other}) {
    SPackageRequest request(*session);
    request.SetServerUrl(server.base().c_str());
    request.SetProductCode("demo");
    ASSERT_TRUE(request.GetFileList(&text, 1024)) << request.ErrorText().c_str();
  }
  EXPECT_EQ(text, "three");
  EXPECT_EQ(m_session.ServerValue(), kServerValue);
  EXPECT_EQ(other.ServerValue(), kServerValue);
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 5u);
  std::vector<uint32_t> commands;
  for (const std::string& r : requests) commands.push_back(CommandOf(r));
  const std::vector<uint32_t> expected = {kPackageCommandHandshake, kPackageCommandFileList,
                                         kPackageCommandFileList, kPackageCommandHandshake,
                                         kPackageCommandFileList};
  EXPECT_EQ(commands, expected);
}

// A request that names no server asks the session's default one, and sends
// the session's user agent.
TEST_F(PackageRequestTest, ARequestTakesTheServerAndUserAgentOfItsSession) {
  ScriptedServer server({{{HandshakeReply()}}, {{HttpReply(ReplyBody("0 OK", "list"))}}});
  ASSERT_TRUE(server.ok());
  m_session.SetDefaultServerUrl((server.base() + SPackageRequest::kDefaultServerPath).c_str());
  m_session.SetUserAgent("Orva Demo DEMO/2.0 (Testix 1.0)");
  SPackageRequest request(m_session);
  request.SetProductCode("demo");
  std::string text;
  ASSERT_TRUE(request.GetFileList(&text, 1024)) << request.ErrorText().c_str();
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const std::string& r : requests) {
    EXPECT_EQ(r.rfind(std::string("POST ") + SPackageRequest::kDefaultServerPath + " ", 0), 0u) << r;
    EXPECT_NE(r.find("\r\nUser-Agent: Orva Demo DEMO/2.0 (Testix 1.0)\r\n"), std::string::npos) << r;
  }
}

TEST_F(PackageRequestTest, EndChainSendsCommand21OnlyAfterAHandshake) {
  SPackageRequest idle(m_session);
  idle.EndChain();  // no handshake in this session: nothing is sent, nothing waits

  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}}});
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  ASSERT_TRUE(request.GetFileList(&text, 1024));
  request.EndChain();
  request.EndChain();  // once only
  std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  std::string payload;
  std::string body = BodyOf(requests[2]);
  ASSERT_GT(body.size(), 4u);
  // Decode the request frame after its token: the payload is the number 21.
  std::string frame = body.substr(4);
  ASSERT_TRUE(DecodePackageFrame(frame, &payload));
  SPackageCommand command;
  ASSERT_EQ(ParsePackageCommand(payload, &command), PackageCommandStatus::kOk);
  EXPECT_EQ(command.number, kPackageCommandEndChain);
}

// A toolkit that notes the text of every transfer window the program opens,
// whether or not its delay lets it appear.
class TransferTextRecorder : public SHeadlessBackend {
 public:
  TransferTextRecorder() : SHeadlessBackend(nullptr) {}
  void RunTransferDialog(STransferDialog& dialog) override {
    texts.emplace_back(dialog.message().c_str());
    SHeadlessBackend::RunTransferDialog(dialog);
  }
  std::vector<std::string> texts;
};

// Each exchange's window names that exchange, in the order they run; the
// closing exchange, sent as the application ends, opens none.
TEST_F(PackageRequestTest, EachExchangeShowsItsOwnTextAndTheClosingOneNone) {
  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "signed"))}},
                         {{HttpReply(ReplyBody("0 OK", "list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}}});
  ASSERT_TRUE(server.ok());
  TransferTextRecorder recorder;
  SUiBackend::SetCurrent(&recorder);
  SPackageRequest request(m_session);
  request.SetServerUrl(server.base().c_str());
  request.SetProductCode("demo");
  std::string text;
  const bool gotSignature = request.GetSignature(&text, 1024);
  const bool gotList = request.GetFileList(&text, 1024);
  request.EndChain();
  SUiBackend::SetCurrent(m_ui.backend());
  EXPECT_TRUE(gotSignature);
  EXPECT_TRUE(gotList);
  EXPECT_EQ(server.requests().size(), 4u);
  const std::vector<std::string> expected = {SString(kStrConnectingToServer).c_str(),
                                             SString(kStrGettingSignature).c_str(),
                                             SString(kStrGettingFileList).c_str()};
  EXPECT_EQ(recorder.texts, expected);
  for (const std::string& shown : recorder.texts) EXPECT_FALSE(shown.empty());
}

}  // namespace
