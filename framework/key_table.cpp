/*
 * Keeps a two-way map between framework key codes 83–93 and the platform's virtual keys, filled
 * from a scan of the current keyboard layout. Build writes both arrays; VirtualKeyFor and
 * KeyCodeFor only read them, bounds-checking their argument first. Get hands out the one
 * process-wide table, which BuildKeyTable fills using PlatformKeyScan.
 */
#include "framework/key_table.h"

namespace {

// The extra byte holds the literal's terminating NUL. A key code's character is at code minus 83,
// so code 88 gives "\\".
constexpr char kCharacters[kPunctuationKeyCount + 1] = ".,;'/\\[]-=`";

}  // namespace

char PunctuationKeyCharacter(int code) {
  if (code < kFirstPunctuationKey || code > kLastPunctuationKey) return 0;
  return kCharacters[code - kFirstPunctuationKey];
}

void SKeyTable::Build(KeyScan scan) {
  // Both arrays are cleared first, so a rebuild keeps no keys from a previous layout.
  m_virtualKeys.fill(0);
  m_codes.fill(0);
  for (int i = 0; i < kPunctuationKeyCount; ++i) {
    const int key = scan(kCharacters[i]);
    if (key <= 0 || key > 255) continue;  // no key types it here
    m_virtualKeys[i] = key;
    // Only an empty slot is written, so when two characters share a key the earlier code wins: "."
    // and "," on one key map back to 83.
    if (m_codes[key] == 0) m_codes[key] = kFirstPunctuationKey + i;
  }
}

int SKeyTable::VirtualKeyFor(int code) const {
  if (code < kFirstPunctuationKey || code > kLastPunctuationKey) return 0;
  return m_virtualKeys[code - kFirstPunctuationKey];
}

int SKeyTable::KeyCodeFor(int virtualKey) const {
  if (virtualKey <= 0 || virtualKey > 255) return 0;
  return m_codes[virtualKey];
}

SKeyTable& SKeyTable::Get() {
  // Process-wide: one keyboard layout serves every window of the process.
  static SKeyTable* table = new SKeyTable();
  return *table;
}

void BuildKeyTable() { SKeyTable::Get().Build(PlatformKeyScan); }
