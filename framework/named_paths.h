// SNamedPaths: folders the application knows by name ("EXE", "TEMP", ...).
//
// Names are matched without regard to case (kept upper-cased). Every stored
// path ends with the platform separator. A value of the form "{NAME}rest" is
// expanded when stored and when expanded on request: the path stored under
// NAME without its final separator, followed by the rest.
#ifndef ORVA_FRAMEWORK_NAMED_PATHS_H_
#define ORVA_FRAMEWORK_NAMED_PATHS_H_

#include <vector>

#include "framework/sstring.h"

class SNamedPaths {
 public:
  // Stores the expanded `value` under `name`, adding the final separator. An
  // empty name or value stores nothing.
  void Set(const char* name, const SString& value);
  // The path stored under `name`, or empty.
  SString Get(const char* name) const;
  // Expands a leading "{NAME}"; a name that is not stored, or a "{" without
  // "}", leaves the text as it is.
  SString Expand(const SString& value) const;
  void Clear() { m_entries.clear(); }

 private:
  struct Entry {
    SString name;  // upper-cased
    SString path;  // ends with the separator
  };
  std::vector<Entry> m_entries;
};

#endif  // ORVA_FRAMEWORK_NAMED_PATHS_H_
