#include "app/state/verb_text.h"

#include "string_ids.h"

namespace {

// Makes the first letter of `verb` a capital: an ASCII letter, or in the
// translations' UTF-8 a letter of Latin-1 (a grave to thorn) or of the
// Cyrillic alphabet (a to ya, and yo), whose capitals are two bytes as well.
void Capitalize(SString* verb) {
  const auto byte = [verb](int i) { return static_cast<unsigned char>((*verb)[i]); };
  const unsigned char first = byte(0);
  if (first >= 'a' && first <= 'z') {
    verb->SetAt(0, static_cast<char>(first - 'a' + 'A'));
    return;
  }
  if (verb->GetLength() < 2) return;
  const unsigned char second = byte(1);
  if (first == 0xC3 && second >= 0xA0 && second <= 0xBE && second != 0xB7) {
    verb->SetAt(1, static_cast<char>(second - 0x20));  // a grave .. thorn, not the division sign
  } else if (first == 0xD0 && second >= 0xB0 && second <= 0xBF) {
    verb->SetAt(1, static_cast<char>(second - 0x20));  // a .. pe
  } else if (first == 0xD1 && second >= 0x80 && second <= 0x8F) {
    verb->SetAt(0, static_cast<char>(0xD0));  // er .. ya
    verb->SetAt(1, static_cast<char>(second + 0x20));
  } else if (first == 0xD1 && second == 0x91) {
    verb->SetAt(0, static_cast<char>(0xD0));  // yo
    verb->SetAt(1, static_cast<char>(0x81));
  }
}

}  // namespace

SString VerbText(int mode, int flags) {
  int form = flags & 3;
  if (mode < kModeUpdate || mode > kModeUninstall || form > kVerbParticiple) return SString();
  // The string table holds each mode's three forms in a row, in mode order,
  // from the base form of update on.
  static_assert(kStrVerbUninstalled == kStrVerbUpdate + 8, "verb forms out of order");
  SString verb(kStrVerbUpdate + mode * 3 + form);
  if ((flags & kVerbCapitalize) != 0 && !verb.IsEmpty()) Capitalize(&verb);
  return verb;
}
