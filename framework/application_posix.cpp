/*
 * Finds the running program's path through the /proc/self/exe link; empty when readlink fails.
 */
#include <limits.h>
#include <unistd.h>

#include "framework/application.h"

SString CurrentExecutablePath() {
  char buffer[PATH_MAX];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return SString();
  return SString(buffer, static_cast<int>(length));
}
