#include <objbase.h>
#include <windows.h>

#include "framework/com_session.h"

namespace {
// Process-wide: COM is started once for the process's main thread.
bool g_started = false;
}  // namespace

void StartComSession() { g_started = SUCCEEDED(CoInitialize(nullptr)); }

void EndComSession() {
  if (g_started) CoUninitialize();
  g_started = false;
}
