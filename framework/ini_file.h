// SIniFile: a text store of sections and "key=value" lines bound to one file.
//
//   [window]
//   maximized=1
//
// Section and key names match without regard to case (ASCII); they keep the
// spelling they were first given. Keys and values are trimmed of blanks and
// tabs when read (so blanks around a value do not survive a write and read), and lines that are neither a section nor a key (comments,
// ";..." or "#...", and blank lines) are skipped and not written back. Where
// a file names a key twice, the first one counts.
//
// Values never carry CR or LF: Set refuses such a value, so that no value
// can add a key or a section to the file. Names are refused where they would
// not read back as themselves: an empty key, a key with "=" or starting with
// "[", ";" or "#", a section name with "]", names with blanks around them,
// and any name with CR or LF.
//
// The file is written only by Save (or Close, or the destructor) and only
// after a change, through a new file of a fresh name beside it (created
// exclusively, readable by this user only, synced to the disk) that then
// replaces the old one in one step. Save does not lock: callers that share
// the file between processes hold a lock around Open and Save.
#ifndef ORVA_FRAMEWORK_INI_FILE_H_
#define ORVA_FRAMEWORK_INI_FILE_H_

#include <string>
#include <vector>

#include "framework/sstring.h"

class SIniFile {
 public:
  SIniFile() = default;
  // Saves a changed store.
  ~SIniFile();
  SIniFile(const SIniFile&) = delete;
  SIniFile& operator=(const SIniFile&) = delete;

  // Binds the store to `path` and reads it. A missing file is an empty
  // store (true); false when the file exists but cannot be read.
  bool Open(const SString& path);
  // Adds and replaces values from another file, without binding to it. What
  // is loaded does not count as a change of the bound file. False when that
  // file cannot be read.
  bool LoadOnTop(const SString& path);
  // Reads text in the file's format, as LoadOnTop does with a file.
  void LoadText(const std::string& text);

  const SString& path() const { return m_path; }
  bool IsChanged() const { return m_changed; }

  // The value of `key`; false (and `value` emptied) when it is missing.
  bool Get(const SString& section, const SString& key, SString* value) const;
  bool Contains(const SString& section, const SString& key) const;
  // Adds or replaces a value. False (nothing changes) for a value with CR or
  // LF, or a name that would not read back (see above).
  bool Set(const SString& section, const SString& key, const SString& value);
  // False when the key or section is not there.
  bool DeleteValue(const SString& section, const SString& key);
  bool DeleteSection(const SString& section);

  // Names in the order of the file (then of their addition).
  std::vector<SString> Sections() const;
  std::vector<SString> Keys(const SString& section) const;
  bool HasSection(const SString& section) const;

  // The whole store in the file's format.
  std::string ToText() const;
  // Writes the bound file when it changed. True when nothing needed writing
  // or it was written.
  bool Save();
  // Saves, then unbinds and empties the store. The result is Save's.
  bool Close();

  static bool IsValidValue(const SString& value);

 private:
  struct Entry {
    SString key;
    SString value;
  };
  struct Section {
    SString name;
    std::vector<Entry> entries;
  };

  Section* FindSection(const SString& name);
  const Section* FindSection(const SString& name) const;
  // Reads text; `replace` says whether a value already present is replaced
  // (loading on top) or kept (a key named twice in one file).
  void Parse(const std::string& text, bool replace);
  void Put(const SString& section, const SString& key, const SString& value, bool replace);

  SString m_path;
  std::vector<Section> m_sections;
  bool m_changed = false;
};

#endif  // ORVA_FRAMEWORK_INI_FILE_H_
