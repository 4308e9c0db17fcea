#include <windows.h>

#include "framework/ui/application.h"

SString CurrentExecutablePath() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return SString();
  return SString(buffer, static_cast<int>(length));
}

// A GUI program gets no console signals: closing the main window (command
// 60008) is its request to end.
void WatchEndRequests(SCommandTarget*) {}
