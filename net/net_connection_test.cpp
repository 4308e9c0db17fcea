#include "net/net_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "framework/event_queue.h"
#include "net/http_request.h"
#include "net/http_test_support_for_test.h"

namespace {

// A transaction that does nothing: the connection alone is under test.
class IdleTransaction : public SNetTransaction {
 public:
  uint16_t DefaultPort() const override { return 80; }
  void Starting(bool) override {}
  void Transact() override {}
  void Completed() override {}
  void Interrupted() override {}
};

TEST(NetConnectionTest, FirstErrorStaysAndFreezesTheStatus) {
  struct Step {
    bool error;  // SetError, else SetStatus
    const char* text;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* status;
    bool hasError;
  };
  const Case cases[] = {
      {"a second error", {{true, "first"}, {true, "second"}}, "first", true},
      {"a status after an error", {{true, "first"}, {false, "busy"}}, "first", true},
      {"an error after a status", {{false, "busy"}, {true, "first"}, {true, "second"}}, "first", true},
      {"statuses only", {{false, "busy"}, {false, "busier"}}, "busier", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IdleTransaction transaction;
    SNetConnection connection(&transaction);
    for (const Step& step : c.steps) {
      if (step.error) {
        connection.SetError(step.text);
      } else {
        connection.SetStatus(step.text);
      }
    }
    EXPECT_STREQ(c.status, connection.StatusText());
    EXPECT_EQ(c.hasError, connection.HasError());
  }
}

// Socket calls that answer one scripted response and then fail, but only
// once the test has let the failure through: so the failure comes after
// whatever the test did first, on any machine.
struct ScriptedFailure {
  static std::atomic<int> calls;
  static std::atomic<bool> release;

  static bool Connect(SSocketHandle, uint32_t, uint16_t, const std::atomic<bool>*) { return true; }
  static int Send(SSocketHandle, const char*, int count, const std::atomic<bool>*) { return count; }
  static int Available(SSocketHandle) { return 0; }
  static int LastError() { return 104; }
  static int Recv(SSocketHandle, char* bytes, int count, const std::atomic<bool>*, int) {
    if (calls++ == 0) {
      const char reply[] = "HTTP/1.0 200 OK\r\n\r\nbody";
      int n = static_cast<int>(sizeof reply - 1);
      if (n > count) n = count;
      std::memcpy(bytes, reply, n);
      return n;
    }
    for (int i = 0; i < 1000 && !release.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return -1;
  }
  static void Install() {
    calls = 0;
    release = false;
    SSocketCalls& io = SocketCalls();
    io.connect = Connect;
    io.send = Send;
    io.recv = Recv;
    io.available = Available;
    io.lastError = LastError;
  }
};
std::atomic<int> ScriptedFailure::calls{0};
std::atomic<bool> ScriptedFailure::release{false};

// The first error of a transfer stays whatever fails after it: a socket
// failure that follows a refused body or an abort (as a closed socket makes
// recv fail on Windows) must not replace the cause the user is shown.
TEST(NetConnectionTest, LaterFailuresDoNotReplaceTheCause) {
  struct Case {
    const char* name;
    bool refuse;  // the listener refuses the body
    bool abort;   // the main thread aborts once the body has come
    const char* status;
  };
  const Case cases[] = {
      {"socket error after a refused body", true, false, "failed to write incoming data"},
      {"socket error after an abort", false, true, "aborted"},
      {"socket error alone", false, false, "an error (104) occurred while sending the request"},
  };
  SEventQueue::Get().SetMainThread();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFailure::Install();
    SHttpRequest request;
    request.SetURL(SUrl("http://127.0.0.1:9/"));
    nettest::RecordingListener listener;
    listener.refuse = c.refuse;
    request.SetListener(&listener);
    ASSERT_TRUE(request.Begin(true));
    while (request.IsRunning()) {
      SEventQueue::Get().WaitForEvents(10);
      SEventQueue::Get().Drain();
      if (!listener.body.empty() && !ScriptedFailure::release) {
        if (c.abort) request.Abort();
        ScriptedFailure::release = true;
      }
    }
    request.Join();
    SEventQueue::Get().Drain();
    SocketCalls() = PlatformSocketCalls();
    EXPECT_EQ("body", listener.body);
    EXPECT_STREQ(c.status, request.StatusText());
    EXPECT_EQ(1, listener.finishedCalls);
    EXPECT_FALSE(listener.success);
  }
}

}  // namespace
