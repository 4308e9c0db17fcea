// Temporary stand-in for the hand-off rule of the file services
// (framework/file_spec.h), which declares the same function. Delete this
// header and app/hand_off_shim.cpp once that declaration is in place; the
// files that include this one test for it with __has_include.
#ifndef ORVA_APP_HAND_OFF_SHIM_H_
#define ORVA_APP_HAND_OFF_SHIM_H_

#include "framework/file_spec.h"

// Whether `file` may be read as one of the installer's own hand-off lists.
bool IsTrustedHandOffFile(const SFileSpec& file);

#endif  // ORVA_APP_HAND_OFF_SHIM_H_
