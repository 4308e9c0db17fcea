// The key table of the application frame: for each framework key code 83 to
// 93, the platform's virtual key of its punctuation character on the current
// keyboard layout, and the reverse mapping.
//
// The characters are, in code order: "." "," ";" "'" "/" "\" "[" "]" "-" "="
// "`". Their keys move between layouts (on a German keyboard "-" is where the
// US one has "/"), so the table is built at start-up from the layout in use
// rather than written down. A character that has no key on the layout is
// left out.
#ifndef ORVA_FRAMEWORK_KEY_TABLE_H_
#define ORVA_FRAMEWORK_KEY_TABLE_H_

#include <array>

constexpr int kFirstPunctuationKey = 83;
constexpr int kLastPunctuationKey = 93;
constexpr int kPunctuationKeyCount = kLastPunctuationKey - kFirstPunctuationKey + 1;

// The character of framework key code `code`; 0 outside 83-93.
char PunctuationKeyCharacter(int code);

class SKeyTable {
 public:
  // The platform's virtual key (1-255) that types `c` on the current
  // layout, or 0 when none does.
  using KeyScan = int (*)(char c);

  // Fills the table from `scan`. Where two characters share one key (with
  // and without Shift on some layouts), the key maps back to the first.
  void Build(KeyScan scan);

  // The virtual key of framework key code `code`; 0 when it has none.
  int VirtualKeyFor(int code) const;
  // The framework key code of `virtualKey`; 0 when it is none of them.
  int KeyCodeFor(int virtualKey) const;

  // The process-wide table, built by BuildKeyTable.
  static SKeyTable& Get();

 private:
  std::array<int, kPunctuationKeyCount> m_virtualKeys{};
  std::array<int, 256> m_codes{};
};

// The platform's scan (key_table_win32.cpp, key_table_posix.cpp).
int PlatformKeyScan(char c);

// Builds the process-wide table from the current layout (start-up).
void BuildKeyTable();

#endif  // ORVA_FRAMEWORK_KEY_TABLE_H_
