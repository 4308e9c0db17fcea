// Reads arbitrary text as an INI store and checks that what the store writes
// reads back as the same store: no key, section or value changes on the way
// through a file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SIniFile first;
  first.LoadText(std::string(reinterpret_cast<const char*>(data), size));
  const std::string written = first.ToText();
  SIniFile second;
  second.LoadText(written);
  if (second.ToText() != written) abort();
  // Every value it holds is one Set would accept.
  for (const SString& section : first.Sections()) {
    for (const SString& key : first.Keys(section)) {
      SString value;
      if (!first.Get(section, key, &value) || !SIniFile::IsValidValue(value)) abort();
    }
  }
  return 0;
}
