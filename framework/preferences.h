// SPreferences: the application's preferences store, and the store under the
// installed-product registry.
//
// A store is bound to one text file of sections ("[name]") and "key=value"
// lines; section and key names match without regard to case. It is opened for
// reading or for writing; closing a store opened for writing writes the file
// back, but only after a change. A second file can be loaded on top (its
// values add to and replace the store's), as the frame does with
// "DbgPrefs.ini". Values never carry CR or LF: such a value is refused, so a
// value cannot add a key or a section to the file.
#ifndef ORVA_FRAMEWORK_PREFERENCES_H_
#define ORVA_FRAMEWORK_PREFERENCES_H_

#include <memory>
#include <vector>

#include "framework/sstring.h"

class SIniFile;

class SPreferences {
 public:
  // A store with no file: it cannot open.
  SPreferences();
  // A store bound to the file at `path` (not read until Open).
  explicit SPreferences(const SString& path);
  ~SPreferences();
  SPreferences(const SPreferences&) = delete;
  SPreferences& operator=(const SPreferences&) = delete;

  const SString& path() const { return m_path; }

  // Reads the bound file. Reading needs an existing, readable file; writing
  // accepts a missing file (it is created at the first write-back). Answers
  // whether the store is open. Opening an open store only changes nothing
  // and answers true.
  bool Open(bool writable);
  // Writes the file back when the store was opened for writing and changed
  // since, then closes it. False when that write failed.
  bool Close();
  bool IsOpen() const { return m_open; }
  bool IsWritable() const { return m_open && m_writable; }
  bool IsChanged() const;

  // The value of `key` in `section`; false (and `value` emptied) when the
  // store is closed or the key is missing.
  bool Get(const char* section, const char* key, SString* value) const;
  // False when the store is not open for writing, a name is empty, or the
  // value carries CR or LF.
  bool Set(const char* section, const char* key, const SString& value);
  // Deletes the whole section; false when it is not there (nothing changes)
  // or the store is not open for writing.
  bool DeleteSection(const char* section);
  // The names of the open store's sections, in file order; none when
  // closed.
  std::vector<SString> Sections() const;
  // Adds and replaces the values of the file at `path`. The store must be
  // open; what is loaded counts as no change of the bound file.
  bool LoadOnTop(const SString& path);

 private:
  SString m_path;
  std::unique_ptr<SIniFile> m_ini;
  bool m_open = false;
  bool m_writable = false;
};

#endif  // ORVA_FRAMEWORK_PREFERENCES_H_
