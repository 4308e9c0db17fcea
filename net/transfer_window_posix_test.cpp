// The transfer window in text mode: shown once due, Cancel aborts.
#include "net/transfer_window.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/event_queue.h"
#include "framework/ui/text/text_backend.h"
#include "net/http_request.h"
#include "net/http_test_support_for_test.h"
#include "net/scripted_server_for_test.h"
#include "string_ids.h"

namespace {

using nettest::Exchange;
using nettest::ScriptedServer;

class TransferWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    // Marks this thread as the main one before any request begins, since the window waits here
    // while the worker's listener calls arrive as posted events.
    SEventQueue::Get().SetMainThread();
    STextBackend::Io io;
    // Everything the text backend writes collects in m_output, where the tests look for the
    // window's message.
    io.write = [this](const std::string& bytes) { m_output += bytes; };
    m_backend = std::make_unique<STextBackend>(io);
    SUiBackend::SetCurrent(m_backend.get());
  }
  void TearDown() override {
    // The backend is unset before the fixture destroys it, and events still queued are drained so
    // none is left over for the next test.
    SUiBackend::SetCurrent(nullptr);
    SEventQueue::Get().Drain();
  }

  std::string m_output;
  std::unique_ptr<STextBackend> m_backend;
};

// Presses Cancel (a typed line) as soon as the first body bytes arrive, while
// the worker is blocked in recv for the rest.
class CancellingListener : public nettest::RecordingListener {
 public:
  explicit CancellingListener(STextBackend* backend) : m_backend(backend) {}
  bool DataReceived(const char* bytes, int count) override {
    // body is still empty only on the first call, so Cancel is typed once; the waiting window
    // reads that line and its Cancel aborts the connection.
    if (body.empty()) m_backend->PushInput("Cancel");
    return RecordingListener::DataReceived(bytes, count);
  }

 private:
  STextBackend* m_backend;
};

TEST_F(TransferWindowTest, ShowsItsMessageAndCancelAborts) {
  Exchange exchange{{"HTTP/1.0 200 OK\r\n\r\nfirst"}};
  // holdOpen keeps the server's side open after "first", so the worker stays in recv and only the
  // Cancel can end the transfer.
  exchange.holdOpen = true;
  ScriptedServer server({exchange});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/list").c_str()));
  CancellingListener listener(m_backend.get());
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(true));
  // A delay of 0 makes the window due at once, so it is showing by the time the typed Cancel
  // arrives.
  STransferWindow window(&request.Connection(), SString(kStrGettingFileList), 0);
  window.RunModal();
  request.Join();
  SEventQueue::Get().Drain();
  EXPECT_TRUE(window.WasShown());
  EXPECT_TRUE(window.WasCancelled());
  EXPECT_NE(std::string::npos, m_output.find("Getting list of files...")) << m_output;
  EXPECT_TRUE(request.IsAborted());
  EXPECT_STREQ("aborted", request.StatusText());
  // The aborted transfer still reports its end to the listener exactly once, and as a failure.
  EXPECT_EQ(1, listener.finishedCalls);
  EXPECT_FALSE(listener.success);
}

TEST_F(TransferWindowTest, QuickTransferNeverShowsTheWindow) {
  ScriptedServer server({Exchange{{"HTTP/1.0 200 OK\r\n\r\nlist"}}});
  SHttpRequest request;
  request.SetURL(SUrl((server.base() + "/list").c_str()));
  nettest::RecordingListener listener;
  request.SetListener(&listener);
  ASSERT_TRUE(request.Begin(true));
  // With the one-second list delay the short reply finishes first, so the window never becomes due
  // and writes nothing.
  STransferWindow window(&request.Connection(), SString(kStrGettingFileList), STransferWindow::kListDelayMs);
  window.RunModal();
  request.Join();
  SEventQueue::Get().Drain();
  EXPECT_FALSE(window.WasShown());
  EXPECT_EQ(std::string::npos, m_output.find("Getting list of files...")) << m_output;
  EXPECT_EQ("list", listener.body);
  EXPECT_TRUE(listener.success);
}

TEST_F(TransferWindowTest, ConnectionThatIsNotRunningClosesAtOnce) {
  // A request never begun has a connection that is not running, so RunModal returns before showing
  // anything.
  SHttpRequest request;  // never started
  STransferWindow window(&request.Connection(), SString(kStrGettingFileList), 0);
  window.RunModal();
  EXPECT_FALSE(window.WasShown());
  EXPECT_TRUE(m_output.empty());
}

}  // namespace
