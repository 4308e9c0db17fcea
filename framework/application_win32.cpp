/*
 * Finds the running program's path with GetModuleFileNameA; empty on failure or when MAX_PATH
 * truncates it.
 */
#include <windows.h>

#include "framework/application.h"

SString CurrentExecutablePath() {
  char buffer[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return SString();
  return SString(buffer, static_cast<int>(length));
}
