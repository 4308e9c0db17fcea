#include "framework/run_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

namespace {

// Process-wide: one log for the process's run (--log), written from every
// layer and thread.
std::mutex g_mutex;
std::FILE* g_file = nullptr;
bool g_errorSeen = false;

// "2026-12-13 08:00:00.123 " in local time.
std::string Timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm local{};
  const std::tm* parts = std::localtime(&seconds);
  if (parts != nullptr) local = *parts;
  // Room for any int in every field, so that the compiler can prove that
  // nothing is cut (a year past 9999 would only widen the line).
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
  return text;
}

void WriteLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file == nullptr) return;
  std::string line = Timestamp();
  for (char c : text) line.push_back(c == '\r' || c == '\n' ? ' ' : c);
  line.push_back('\n');
  // One write per line, flushed: a crash keeps every line written before it.
  std::fwrite(line.data(), 1, line.size(), g_file);
  std::fflush(g_file);
}

}  // namespace

bool OpenRunLog(const SString& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = std::fopen(path.c_str(), "ab");
  g_errorSeen = false;
  if (g_file == nullptr) {
    std::fprintf(stderr, "Cannot open the log file %s; the run goes on without it.\n",
                 path.c_str());
    return false;
  }
  return true;
}

void CloseRunLog() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file != nullptr) std::fclose(g_file);
  g_file = nullptr;
}

bool RunLogIsOpen() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_file != nullptr;
}

void RunLog(const SString& text) {
  if (!RunLogIsOpen()) return;
  WriteLine(RunLogUtf8(text));
}

void RunLogError(const SString& text) {
  if (!RunLogIsOpen()) return;
  bool first = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    first = !g_errorSeen;
    g_errorSeen = true;
  }
  WriteLine((first ? "first error: " : "error: ") + RunLogUtf8(text));
}
