// Hand-off lists named after their contents: the list that starts the copy
// as administrator is named after the SHA-256 of its bytes (the name travels
// on the command line, which nobody can change while the system asks for
// consent), so that whoever reads it can tell whether it changed since.
// The options reader and the relaunch both check it.
#ifndef ORVA_APP_STATE_HAND_OFF_NAME_H_
#define ORVA_APP_STATE_HAND_OFF_NAME_H_

#include <string>

#include "framework/file_spec.h"
#include "framework/sstring.h"

// The SHA-256 of `text`, as 64 lower-case hexadecimal digits.
SString TextSha256(const std::string& text);

// Whether `text`, read from the hand-off list `list`, is what its writer
// wrote: a list named after a SHA-256 (the one that starts the copy as
// administrator) only when its bytes still hash to that name; any other
// list is not named for its contents and passes.
bool HandOffTextMatchesName(const SFileSpec& list, const std::string& text);

#endif  // ORVA_APP_STATE_HAND_OFF_NAME_H_
