// Test helpers for the results the run's steps and passes answer with.
#ifndef ORVA_APP_PASSES_RUN_STEPS_FOR_TEST_H_
#define ORVA_APP_PASSES_RUN_STEPS_FOR_TEST_H_

#include <string>

#include "framework/result.h"

// How `result` ended, as one word ("ok", "failed", "cancelled"), so that
// test tables can name the outcome they expect and a mismatch prints it.
inline std::string OutcomeOf(const SResult& result) {
  if (result.cancelled()) return "cancelled";
  return result.ok() ? "ok" : "failed";
}

#endif  // ORVA_APP_PASSES_RUN_STEPS_FOR_TEST_H_
