// The HTTP client against a real web server: lighttpd on 127.0.0.1 serving a
// file tree and a folder protected by Basic authentication.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "framework/event_queue.h"
#include "framework/ui/text/text_backend.h"
#include "net/http_request.h"
#include "net/http_test_support_for_test.h"
#include "net/lighttpd_for_test.h"
#include "net/password_prompt.h"
#include "net/socket.h"
#include "tests/test_util.h"

namespace {

using nettest::kLighttpd;

// A listener that checks the body against the generator that wrote the
// file, without keeping 50 MB in memory.
class PatternListener : public SHttpListener {
 public:
  // Compares each byte with PatternByte at its absolute offset (received + i), so blocks of any
  // size line up; mismatches are counted rather than asserted, so one bad transfer yields one
  // failure instead of millions. Returning true tells the request the bytes were taken.
  bool DataReceived(const char* bytes, int count) override {
    // Listener calls must run on the main thread; a call from anywhere else is recorded for the
    // test to check afterwards.
    if (!SEventQueue::Get().OnMainThread()) offMainThread = true;
    for (int i = 0; i < count; ++i) {
      if (static_cast<unsigned char>(bytes[i]) != PatternByte(received + i)) mismatches++;
    }
    received += count;
    return true;
  }
  // Counts calls as well as keeping the outcome, so a test can demand exactly one Finished().
  void Finished(bool ok) override {
    if (!SEventQueue::Get().OnMainThread()) offMainThread = true;
    success = ok;
    ++finishedCalls;
  }
  // Depends only on the offset, so WriteBigFile and DataReceived produce the same byte for the
  // same position without sharing any state.
  static unsigned char PatternByte(uint64_t i) {
    uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<unsigned char>((x >> 29) ^ (i >> 12));
  }

  uint64_t received = 0;
  uint64_t mismatches = 0;
  int finishedCalls = 0;
  bool success = false;
  bool offMainThread = false;
};

class LighttpdTest : public testing::Test {
 protected:
  // 50,000,000 bytes, which still fits the int32_t that ContentLength() returns.
  static constexpr uint64_t kBigSize = 50ull * 1000 * 1000;

  void SetUp() override {
    // Stops at once with a hint when the server program is absent, instead of failing later at
    // Start().
    ASSERT_EQ(0, access(kLighttpd, X_OK)) << kLighttpd << " is missing: scripts/setup.sh installs it";
    // Makes the test's own thread the main one, against which the listeners' OnMainThread() checks
    // are made.
    SEventQueue::Get().SetMainThread();
    std::string www = m_dir.MakeDir("www");
    m_dir.WriteFile("www/private/secret.txt", "only for friends\n");
    m_dir.WriteFile("www/plain.txt", "hello from lighttpd\n");
    // The plain backend: "user:password" lines, written by the test.
    m_dir.WriteFile("users", "friend:s3cret pass\n");
    // A port that was free when asked; 0 means none was found.
    m_port = nettest::FreeLoopbackPort();
    ASSERT_NE(0, m_port);
    // Only /private/ needs Basic authentication, checked against the plain user file; .txt files
    // are served as text/plain and everything else as application/octet-stream.
    std::string config =
        "server.document-root = \"" + www + "\"\n"
        "server.bind = \"127.0.0.1\"\n"
        "server.port = " + std::to_string(m_port) + "\n"
        "server.errorlog = \"" + m_dir.Join("error.log") + "\"\n"
        "server.modules = ( \"mod_auth\", \"mod_authn_file\" )\n"
        "mimetype.assign = ( \".txt\" => \"text/plain\", \"\" => \"application/octet-stream\" )\n"
        "auth.backend = \"plain\"\n"
        "auth.backend.plain.userfile = \"" + m_dir.Join("users") + "\"\n"
        "auth.require = ( \"/private/\" => ( \"method\" => \"basic\", \"realm\" => \"friends\", "
        "\"require\" => \"valid-user\" ) )\n";
    std::string configPath = m_dir.WriteFile("lighttpd.conf", config);
    bool up = m_server.Start(configPath, {m_port});
    // The server's error log goes into the failure message.
    ASSERT_TRUE(up) << "lighttpd did not start: " << testutil::ReadFile(m_dir.Join("error.log"));
  }

  void TearDown() override {
    // Clears any prompt a test installed, so it cannot answer in the next test.
    SetPasswordPrompt(nullptr);
    m_server.Stop();
  }

  // Writes in 65,536-byte blocks (1 << 16), cutting the last to min(65536, kBigSize - done): 762
  // full blocks make 49,938,432 bytes, and a 763rd of 61,568 bytes completes the 50,000,000.
  void WriteBigFile() {
    std::ofstream big(m_dir.Join("www/big.bin"), std::ios::binary);
    std::string block(1 << 16, '\0');
    for (uint64_t done = 0; done < kBigSize; done += block.size()) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), kBigSize - done));
      for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>(PatternListener::PatternByte(done + i));
      big.write(block.data(), static_cast<std::streamsize>(n));
    }
  }

  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
  }

  testutil::ScratchDir m_dir;
  uint16_t m_port = 0;
  nettest::Lighttpd m_server;
};

TEST_F(LighttpdTest, FetchesALargeFileIntact) {
  WriteBigFile();
  SHttpRequest request;
  request.SetURL(SUrl(Url("/big.bin").c_str()));
  PatternListener listener;
  request.SetListener(&listener);
  nettest::RunToEnd(request);
  // An empty status text means the transfer ended without an error.
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_TRUE(listener.success);
  EXPECT_EQ(1, listener.finishedCalls);
  EXPECT_FALSE(listener.offMainThread);
  EXPECT_EQ(kBigSize, listener.received);
  EXPECT_EQ(0u, listener.mismatches);
  EXPECT_EQ(static_cast<int32_t>(kBigSize), request.ContentLength());
  EXPECT_STREQ("application/octet-stream", request.ResponseContentType());
}

TEST_F(LighttpdTest, PassesTheProtectedFolderAfterThePrompt) {
  // The prompt's text form reads a user line and a password line; the first
  // answer is wrong, so the server asks again.
  std::string output;
  STextBackend::Io io;
  io.write = [&output](const std::string& bytes) { output += bytes; };
  STextBackend backend(io);
  SUiBackend::SetCurrent(&backend);
  // Four lines answer two prompts: "friend" with "wrong" draws a second 401, then "friend" with
  // "s3cret pass" gets through.
  for (const char* line : {"friend", "wrong", "friend", "s3cret pass"}) backend.PushInput(line);
  SHttpRequest request;
  request.SetURL(SUrl(Url("/private/secret.txt").c_str()));
  nettest::RecordingListener listener;
  request.SetListener(&listener);
  nettest::RunToEnd(request);
  SUiBackend::SetCurrent(nullptr);
  EXPECT_EQ("", std::string(request.StatusText()));
  EXPECT_EQ("only for friends\n", listener.body);
  EXPECT_TRUE(listener.success);
  EXPECT_FALSE(listener.offMainThread);
  // Every pushed line was read, so both prompts took their input.
  EXPECT_EQ(0u, backend.pendingInput());
  size_t first = output.find("Enter user name and password for 127.0.0.1");
  ASSERT_NE(std::string::npos, first) << output;
  // The second search starts past the first match, so the prompt must have appeared twice.
  EXPECT_NE(std::string::npos, output.find("Enter user name and password for 127.0.0.1", first + 1));
  // Neither password is ever printed.
  EXPECT_EQ(std::string::npos, output.find("s3cret")) << output;
  EXPECT_EQ(std::string::npos, output.find("wrong")) << output;
}

TEST_F(LighttpdTest, MissingFileAndRefusedPrompt) {
  // A prompt that always refuses, so the protected file ends with the server's 401 rather than a
  // retry.
  SetPasswordPrompt([](const SString&, SString*, SString*) { return false; });
  struct Case {
    const char* path;
    const char* error;
  };
  const Case cases[] = {{"/nothing.txt", "HTTP Error 404: Not Found"},
                        {"/private/secret.txt", "HTTP Error 401: Unauthorized"},
                        {"/plain.txt", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    SHttpRequest request;
    request.SetURL(SUrl(Url(c.path).c_str()));
    nettest::RecordingListener listener;
    request.SetListener(&listener);
    nettest::RunToEnd(request);
    EXPECT_EQ(std::string(c.error), std::string(request.StatusText()));
    // Success must hold just when no error text is expected.
    EXPECT_EQ(c.error[0] == '\0', listener.success);
  }
}

}  // namespace
