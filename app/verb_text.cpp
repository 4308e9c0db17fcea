#include "app/verb_text.h"

namespace {

// String-table ids: the base form of each mode; -ing and the past participle
// follow it.
constexpr int kFirstVerbId = 20700;

}  // namespace

SString VerbText(int mode, int flags) {
  int form = flags & 3;
  if (mode < kModeUpdate || mode > kModeUninstall || form > kVerbParticiple) return SString();
  SString verb(kFirstVerbId + mode * 3 + form);
  if ((flags & kVerbCapitalize) != 0 && !verb.IsEmpty()) {
    char first = verb[0];
    if (first >= 'a' && first <= 'z') verb.SetAt(0, static_cast<char>(first - 'a' + 'A'));
  }
  return verb;
}
