#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "framework/ui/application.h"
#include "framework/commands.h"

SString CurrentExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return SString();
  return SString(buffer, static_cast<int>(length));
}

namespace {

// The end-request watch: the signal handler writes kSignalByte into the
// pipe (the one async-signal-safe thing it does); the watcher thread reads
// it and posts the event. kStopByte ends the watcher.
constexpr char kSignalByte = 1;
constexpr char kStopByte = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM};

// Process-wide, as the signals that feed them are.
int g_pipe[2] = {-1, -1};
std::thread* g_watcher = nullptr;

void OnEndSignal(int) {
  const int saved = errno;
  const char byte = kSignalByte;
  // A full pipe already holds a request; nothing is lost.
  if (write(g_pipe[1], &byte, 1) < 0) {
  }
  errno = saved;
}

void Watch(SCommandTarget* target) {
  for (;;) {
    char byte = kStopByte;
    const ssize_t n = read(g_pipe[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kStopByte) return;
    SEventQueue::Get().PostCommand(target, kEventEndRequested);
  }
}

void StopWatching() {
  if (g_watcher == nullptr) return;
  for (int signal : kSignals) {
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  const char stop = kStopByte;
  if (write(g_pipe[1], &stop, 1) < 0) {
  }
  g_watcher->join();
  delete g_watcher;
  g_watcher = nullptr;
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace

void WatchEndRequests(SCommandTarget* target) {
  StopWatching();
  if (target == nullptr) return;
  if (pipe2(g_pipe, O_CLOEXEC) != 0) return;  // no watch: the signals end the process
  g_watcher = new std::thread(Watch, target);
  for (int signal : kSignals) {
    struct sigaction action = {};
    action.sa_handler = OnEndSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted calls go on; the first signal is ours, a second one ends
    // the process as it would have without the watch.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(signal, &action, nullptr);
  }
}
