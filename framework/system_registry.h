// The system registry: string and 32-bit number values under key paths of
// the local machine and the current user.
//
// On Windows this is the real registry. On POSIX a text store stands in for
// it: $XDG_CONFIG_HOME/orva/registry.ini (default ~/.config), one section per
// key path ("HKLM\Software\Microsoft\Windows\CurrentVersion"), with the same
// value names as on Windows. Numbers are kept there as decimal text. Values
// never carry CR or LF in the store; writing such a string is refused.
#ifndef ORVA_FRAMEWORK_SYSTEM_REGISTRY_H_
#define ORVA_FRAMEWORK_SYSTEM_REGISTRY_H_

#include <cstdint>
#include <vector>

#include "framework/sstring.h"

enum class SRegistryRoot {
  kLocalMachine,  // HKEY_LOCAL_MACHINE, "HKLM"
  kCurrentUser,   // HKEY_CURRENT_USER, "HKCU"
};

class SSystemRegistry {
 public:
  // Key paths use "\" between their components, on every system.
  // A string value; on Windows environment variables are expanded when the
  // value's type says so (REG_EXPAND_SZ). False when it is missing or not a
  // string.
  static bool ReadString(SRegistryRoot root, const SString& keyPath, const SString& valueName,
                         SString* value);
  // A 32-bit number value; false when it is missing or not a number.
  static bool ReadNumber(SRegistryRoot root, const SString& keyPath, const SString& valueName,
                         uint32_t* value);
  // Writes a value, creating the key (and the keys above it) when missing.
  static bool WriteString(SRegistryRoot root, const SString& keyPath, const SString& valueName,
                          const SString& value);
  static bool WriteNumber(SRegistryRoot root, const SString& keyPath, const SString& valueName,
                          uint32_t value);
  // Deletes a value; false when it was not there.
  static bool DeleteValue(SRegistryRoot root, const SString& keyPath, const SString& valueName);
  // Deletes a key with all its subkeys and values; false when it was not
  // there or could not be deleted.
  static bool DeleteKey(SRegistryRoot root, const SString& keyPath);
  // The names of the key's direct subkeys.
  static bool EnumerateSubkeys(SRegistryRoot root, const SString& keyPath,
                               std::vector<SString>* names);

  // Path values of HKLM "Software\Microsoft\Windows\CurrentVersion" such as
  // "CommonFilesDir" and "ProgramFilesDir". On POSIX a missing value falls
  // back to the stand-in folder ($XDG_DATA_HOME and ~/.local/opt).
  static bool ReadWindowsSetting(const char* valueName, SString* value);
};

#endif  // ORVA_FRAMEWORK_SYSTEM_REGISTRY_H_
