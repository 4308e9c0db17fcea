#include <windows.h>

#include "framework/ui/application.h"
#include "framework/wide_text_win32.h"

SString CurrentExecutablePath() {
  wchar_t buffer[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return SString();
  return Utf8Text(buffer, static_cast<int>(length));
}

// A GUI program gets no console signals: closing the main window (command
// 60008) is its request to end.
void WatchEndRequests(SCommandTarget*) {}
