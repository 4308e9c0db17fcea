#include "app/state/verb_text.h"

#include "string_ids.h"

SString VerbText(int mode, int flags) {
  int form = flags & 3;
  if (mode < kModeUpdate || mode > kModeUninstall || form > kVerbParticiple) return SString();
  // The string table holds each mode's three forms in a row, in mode order,
  // from the base form of update on.
  static_assert(kStrVerbUninstalled == kStrVerbUpdate + 8, "verb forms out of order");
  SString verb(kStrVerbUpdate + mode * 3 + form);
  if ((flags & kVerbCapitalize) != 0 && !verb.IsEmpty()) {
    char first = verb[0];
    if (first >= 'a' && first <= 'z') verb.SetAt(0, static_cast<char>(first - 'a' + 'A'));
  }
  return verb;
}
