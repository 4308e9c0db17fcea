#include <objbase.h>
#include <windows.h>

#include "framework/com_session.h"

namespace {
bool g_started = false;
}  // namespace

void StartComSession() { g_started = SUCCEEDED(CoInitialize(nullptr)); }

void EndComSession() {
  if (g_started) CoUninitialize();
  g_started = false;
}
