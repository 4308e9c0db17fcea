// The operation mode and the verb forms that every message about the
// operation takes from it, so one set of texts serves update, install and
// uninstall.
#ifndef ORVA_APP_STATE_VERB_TEXT_H_
#define ORVA_APP_STATE_VERB_TEXT_H_

#include "framework/sstring.h"

enum UpdaterMode : int {
  kModeUpdate = 0,
  kModeInstall = 1,
  kModeUninstall = 2,
};

// Verb forms (the low two bits of the flags word of VerbText).
enum VerbForm : int {
  kVerbBase = 0,        // "install"
  kVerbIng = 1,         // "installing"
  kVerbParticiple = 2,  // "installed"
};
// Added to the form: the first letter becomes a capital.
constexpr int kVerbCapitalize = 16;

// The verb of `mode` in the form chosen by the low two bits of `flags`, from
// the string table in the texts' language; kVerbCapitalize makes its first
// letter a capital (ASCII, and the Latin-1 and Cyrillic letters the
// translations' UTF-8 holds). A form of 3 or a mode outside 0..2 gives the
// empty text.
SString VerbText(int mode, int flags);

#endif  // ORVA_APP_STATE_VERB_TEXT_H_
