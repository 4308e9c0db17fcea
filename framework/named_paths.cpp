/*
 * Stores named folders as pairs of upper-cased name and separator-terminated path in a vector
 * searched in order. A leading braced name is expanded against the entries already stored.
 */
#include "framework/named_paths.h"

#include "framework/platform.h"

namespace {

SString UpperName(const char* name) {
  SString upper(name);
  upper.MakeUpper();
  return upper;
}

}  // namespace

void SNamedPaths::Set(const char* name, const SString& value) {
  if (name == nullptr || *name == '\0' || value.IsEmpty()) return;
  SString path = Expand(value);
  if (!path.EndsWith(SString(kPathSeparator, 1))) path += kPathSeparator;
  SString key = UpperName(name);
  for (Entry& entry : m_entries) {
    if (entry.name == key) {
      entry.path = path;
      return;
    }
  }
  m_entries.push_back(Entry{key, path});
}

SString SNamedPaths::Get(const char* name) const {
  SString key = UpperName(name);
  for (const Entry& entry : m_entries) {
    if (entry.name == key) return entry.path;
  }
  return SString();
}

SString SNamedPaths::Expand(const SString& value) const {
  if (!value.StartsWith("{")) return value;
  int close = value.Find('}');
  if (close < 0) return value;
  // Mid(1, close - 1) is the text between the braces: in "{EXE}/data" close is 4, giving "EXE".
  SString base = Get(value.Mid(1, close - 1));
  if (base.IsEmpty()) return value;
  // Drops the stored separator because the rest brings its own: "/opt/app/" with "/data" gives
  // "/opt/app/data".
  base.DropRight(1);
  return base + value.Mid(close + 1);
}
