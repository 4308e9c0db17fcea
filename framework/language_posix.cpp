/*
 * Picks the user's language from LC_ALL, LC_MESSAGES and LANG, in that order.
 */
#include <cstdlib>

#include "framework/language.h"

int UserLanguage() {
  return LanguageForPosixEnvironment(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"));
}
