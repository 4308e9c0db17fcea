// Fetches one URL with the HTTP client on its worker thread, handing every
// block to a listener on the main thread that discards it, the way the
// installer's transfers run. Prints bytes and seconds; bench/http_fetch_bench.sh
// runs it side by side with curl against lighttpd.
//
// Usage: http_fetch_bench URL
#include <chrono>
#include <cstdio>

#include "framework/event_queue.h"
#include "net/http_request.h"

namespace {

class DiscardListener : public SHttpListener {
 public:
  bool DataReceived(const char*, int count) override {
    bytes += static_cast<uint64_t>(count);
    ++blocks;
    return true;
  }
  void Finished(bool ok) override { success = ok; }
  uint64_t bytes = 0;
  uint64_t blocks = 0;
  bool success = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  SEventQueue::Get().SetMainThread();
  SHttpRequest request;
  request.SetURL(SUrl(argv[1]));
  DiscardListener listener;
  request.SetListener(&listener);
  auto start = std::chrono::steady_clock::now();
  if (!request.Begin(true)) return 1;
  while (request.IsRunning()) {
    SEventQueue::Get().WaitForEvents(100);
    SEventQueue::Get().Drain();
  }
  request.Join();
  SEventQueue::Get().Drain();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("bytes %llu blocks %llu seconds %.3f MiB/s %.1f %s\n",
              static_cast<unsigned long long>(listener.bytes),
              static_cast<unsigned long long>(listener.blocks), seconds,
              listener.bytes / 1048576.0 / seconds, listener.success ? "ok" : request.StatusText().c_str());
  return listener.success ? 0 : 1;
}
