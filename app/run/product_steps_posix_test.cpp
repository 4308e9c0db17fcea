// The product steps against a scripted package server: the exchanges of a
// run go through that run's network session, with its user agent, and the
// closing command ends that session's chain.
#include "app/run/product_steps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/ui/text/text_ui_for_test.h"
#include "net/package_frame.h"
#include "net/scripted_server_for_test.h"

namespace {

using nettest::ScriptedServer;

std::string ReplyBody(const std::string& line, const std::string& payload) {
  return line + std::string(1, '\0') + EncodePackageFrame(payload, RandomSaltValue);
}

std::string HttpReply(const std::string& body) { return "HTTP/1.0 200 OK\r\n\r\n" + body; }

std::string HandshakeReply() {
  std::string value;
  AppendUInt32BE(0x01020304, &value);
  return HttpReply(ReplyBody("0 OK", value));
}

// The command number a recorded request carries (0 when it carries none).
uint32_t CommandOf(const std::string& request) {
  const size_t at = request.find("\r\n\r\n");
  const std::string body = at == std::string::npos ? std::string() : request.substr(at + 4);
  std::string payload;
  SPackageCommand command;
  if (body.size() <= 4 || !DecodePackageFrame(body.substr(4), &payload) ||
      ParsePackageCommand(payload, &command) != PackageCommandStatus::kOk) {
    return 0;
  }
  return command.number;
}

SRunState RunOf(const char* identification) {
  SRunState state;
  state.server.productCode = "demo";
  state.server.clientIdentification = identification;
  return state;
}

// A run's list fetch shakes hands in the run's session, names the run's
// client, and EndSession closes that chain; a later run (a new state) has a
// session of its own, so it shakes hands again.
TEST(ProductStepsTest, EachRunTalksToTheServerInItsOwnSession) {
  ScopedTextUi ui;
  ScriptedServer server({{{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "first list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}},
                         {{HandshakeReply()}},
                         {{HttpReply(ReplyBody("0 OK", "second list"))}},
                         {{HttpReply(ReplyBody("0 OK", ""))}}});
  ASSERT_TRUE(server.ok());
  const SString url = (server.base() + SPackageRequest::kDefaultServerPath).c_str();
  SProductRunSteps steps;
  for (const char* identification : {"Demo DEMO/1.0 (Testix 1.0)", "Demo DEMO/2.0 (Testix 1.0)"}) {
    SCOPED_TRACE(identification);
    const SRunState state = RunOf(identification);
    std::string text;
    SString serverMessage;
    SString errorText;
    ASSERT_EQ(steps.FetchList(state, url, &text, &serverMessage, &errorText), SStepAnswer::kDone)
        << errorText.c_str();
    steps.EndSession();
  }
  const std::vector<std::string> requests = server.requests();
  ASSERT_EQ(requests.size(), 6u);
  std::vector<uint32_t> commands;
  for (const std::string& r : requests) commands.push_back(CommandOf(r));
  const std::vector<uint32_t> expected = {kPackageCommandHandshake, kPackageCommandFileList,
                                          kPackageCommandEndChain,  kPackageCommandHandshake,
                                          kPackageCommandFileList,  kPackageCommandEndChain};
  EXPECT_EQ(commands, expected);
  for (size_t i = 0; i < requests.size(); ++i) {
    const std::string agent = i < 3 ? "Demo DEMO/1.0 (Testix 1.0)" : "Demo DEMO/2.0 (Testix 1.0)";
    EXPECT_NE(requests[i].find("\r\nUser-Agent: " + agent + "\r\n"), std::string::npos)
        << requests[i];
  }
}

}  // namespace
