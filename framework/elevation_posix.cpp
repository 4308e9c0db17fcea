/*
 * Starts programs with the caller's own rights, never reports a refusal, and reports no elevation.
 */
#include "framework/elevation.h"

#include "framework/program_starter.h"

bool StartElevated(const SString& program, const SString& argument, bool* declined) {
  if (declined != nullptr) *declined = false;
  return StartProgram(program, argument);
}

bool ElevationAvailable() { return false; }

bool ProcessRunsElevated() { return false; }
