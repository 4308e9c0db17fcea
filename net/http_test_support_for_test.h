// Shared pieces of the HTTP client tests: a listener that records what it
// gets and on which thread, and a main loop that runs a transfer to its end.
#ifndef ORVA_NET_HTTP_TEST_SUPPORT_FOR_TEST_H_
#define ORVA_NET_HTTP_TEST_SUPPORT_FOR_TEST_H_

#include <string>

#include "framework/event_queue.h"
#include "net/http_request.h"

namespace nettest {

class RecordingListener : public SHttpListener {
 public:
  bool DataReceived(const char* bytes, int count) override {
    if (!SEventQueue::Get().OnMainThread()) offMainThread = true;
    body.append(bytes, count);
    ++blocks;
    return !refuse;
  }
  void Finished(bool ok) override {
    if (!SEventQueue::Get().OnMainThread()) offMainThread = true;
    ++finishedCalls;
    success = ok;
  }

  std::string body;
  int blocks = 0;
  int finishedCalls = 0;
  bool success = false;
  bool refuse = false;
  bool offMainThread = false;
};

// Runs the transfer on its worker while this (main) thread keeps delivering
// posted events, as the event loop or a modal window does.
inline void RunToEnd(SHttpRequest& request) {
  if (!request.Begin(true)) return;
  while (request.IsRunning()) {
    SEventQueue::Get().WaitForEvents(20);
    SEventQueue::Get().Drain();
  }
  request.Join();
  SEventQueue::Get().Drain();
}

}  // namespace nettest

#endif  // ORVA_NET_HTTP_TEST_SUPPORT_FOR_TEST_H_
