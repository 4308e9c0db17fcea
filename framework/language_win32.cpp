/*
 * Maps the Windows user's default interface language to the application's language value.
 */
#include <windows.h>

#include "framework/language.h"

int UserLanguage() { return LanguageForWindowsId(GetUserDefaultUILanguage()); }
