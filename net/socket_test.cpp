#include "net/socket.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A connected pair on loopback through the platform's own calls.
class SocketPairTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(io().startup());
    uint16_t port = 0;
    m_listener = ListenOnLoopback(&port);
    ASSERT_NE(kNoSocket, m_listener);
    m_client = io().open();
    ASSERT_NE(kNoSocket, m_client);
    ASSERT_TRUE(io().connect(m_client, 0x7F000001, port, nullptr));
    m_server = AcceptConnection(m_listener);
    ASSERT_NE(kNoSocket, m_server);
  }
  void TearDown() override {
    for (SSocketHandle s : {m_client, m_server, m_listener}) {
      if (s != kNoSocket) io().close(s);
    }
  }
  static const SSocketCalls& io() { return PlatformSocketCalls(); }

  SSocketHandle m_listener = kNoSocket;
  SSocketHandle m_client = kNoSocket;
  SSocketHandle m_server = kNoSocket;
};

// The receiving side waits briefly before it tells the main thread that the
// sender has paused: only bytes or the end of the connection may cut that
// wait short, and what is there must be counted afterwards.
TEST_F(SocketPairTest, WaitReadableAnswersWhatThePeerDid) {
  // Nothing sent yet: the wait runs out.
  EXPECT_FALSE(io().waitReadable(m_client, 20));
  EXPECT_EQ(0, io().available(m_client));

  ASSERT_EQ(5, io().send(m_server, "hello", 5, nullptr));
  EXPECT_TRUE(io().waitReadable(m_client, 1000));
  EXPECT_EQ(5, io().available(m_client));

  char buffer[16];
  ASSERT_EQ(5, io().recv(m_client, buffer, sizeof buffer, nullptr, kDefaultSocketStallMs));
  EXPECT_EQ(0, std::memcmp(buffer, "hello", 5));
  // Everything taken: waiting again runs out.
  EXPECT_FALSE(io().waitReadable(m_client, 20));

  // The peer's close ends the wait with nothing to count; recv then reads
  // the end of the stream.
  io().close(m_server);
  m_server = kNoSocket;
  EXPECT_TRUE(io().waitReadable(m_client, 1000));
  EXPECT_EQ(0, io().available(m_client));
  EXPECT_EQ(0, io().recv(m_client, buffer, sizeof buffer, nullptr, kDefaultSocketStallMs));
}

TEST_F(SocketPairTest, ReceiveTakesWhatIsQueuedAndEndsOnStop) {
  // Bytes already queued are taken without waiting, but a set stop flag
  // ends the call before it reads anything.
  char block[4096];
  std::memset(block, 'x', sizeof block);
  ASSERT_EQ(static_cast<int>(sizeof block), io().send(m_server, block, sizeof block, nullptr));
  ASSERT_EQ(static_cast<int>(sizeof block), io().send(m_server, block, sizeof block, nullptr));
  std::atomic<bool> stop{true};
  char buffer[16384];
  EXPECT_EQ(-1, io().recv(m_client, buffer, sizeof buffer, &stop, kDefaultSocketStallMs));
  stop = false;
  int total = 0;
  while (total < 2 * static_cast<int>(sizeof block)) {
    int n = io().recv(m_client, buffer, sizeof buffer, &stop, kDefaultSocketStallMs);
    ASSERT_GT(n, 0);
    total += n;
  }
  EXPECT_EQ(2 * static_cast<int>(sizeof block), total);
}

}  // namespace
