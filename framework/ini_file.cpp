// SIniFile: parsing, editing and writing back the sections-and-keys text.
#include "framework/ini_file.h"

#include <string_view>

#include "framework/file_spec.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "framework/temporary_files.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A name or value as a text: cut at a NUL byte and at the longest text, then
// trimmed again, so that what is kept reads back as itself once written.
SString PartText(std::string_view part) {
  const SString cut = SString::FromView(part.substr(0, part.find('\0')));
  return SString::FromView(Trimmed(std::string_view(cut.c_str(), cut.GetLength())));
}

bool HasLineBreak(const SString& text) { return text.Find('\r') >= 0 || text.Find('\n') >= 0; }

bool HasOuterBlanks(const SString& text) {
  const int n = text.GetLength();
  return n > 0 && (IsBlank(text[0]) || IsBlank(text[n - 1]));
}

bool IsValidSectionName(const SString& name) {
  return !HasLineBreak(name) && name.Find(']') < 0 && !HasOuterBlanks(name);
}

bool IsValidKey(const SString& key) {
  if (key.IsEmpty() || HasLineBreak(key) || key.Find('=') >= 0 || HasOuterBlanks(key)) return false;
  const char first = key[0];
  return first != '[' && first != ';' && first != '#';
}

// Reads the file at `path`. A file that is not there (in a folder that is,
// or in one that is missing) sets `missing`; false otherwise means it exists
// but cannot be read.
bool ReadWholeFile(const SString& path, std::string* text, bool* missing) {
  *missing = false;
  SFileSpec spec;
  file_system::FileStatus status = file_system::FileStatus::kOk;
  spec.Resolve(path, &status);
  if (!spec.Exists()) {
    *missing = spec.IsValid() || status == file_system::FileStatus::kNotFound;
    return false;
  }
  if (spec.IsFolder()) return false;
  return ReadFileToString(path, text);
}

}  // namespace

SIniFile::~SIniFile() { Save(); }

bool SIniFile::IsValidValue(const SString& value) { return !HasLineBreak(value); }

bool SIniFile::Open(const SString& path) {
  m_path = path;
  m_sections.clear();
  m_changed = false;
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(path, &text, &missing)) return missing;
  Parse(text, false);
  return true;
}

bool SIniFile::LoadOnTop(const SString& path) {
  std::string text;
  bool missing = false;
  if (!ReadWholeFile(path, &text, &missing)) return false;
  LoadText(text);
  return true;
}

void SIniFile::LoadText(const std::string& text) { Parse(text, true); }

void SIniFile::Parse(const std::string& text, bool replace) {
  SString section;
  bool inSection = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = Trimmed(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) {
        inSection = false;  // a broken header: its keys belong nowhere
        continue;
      }
      section = PartText(line.substr(1, close - 1));
      inSection = true;
      if (FindSection(section) == nullptr) m_sections.push_back(Section{section, {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (!inSection || equals == std::string::npos) continue;
    const SString key = PartText(line.substr(0, equals));
    if (key.IsEmpty()) continue;
    Put(section, key, PartText(line.substr(equals + 1)), replace);
  }
}

SIniFile::Section* SIniFile::FindSection(const SString& name) {
  for (Section& s : m_sections) {
    if (s.name.CompareNoCase(name) == 0) return &s;
  }
  return nullptr;
}

const SIniFile::Section* SIniFile::FindSection(const SString& name) const {
  for (const Section& s : m_sections) {
    if (s.name.CompareNoCase(name) == 0) return &s;
  }
  return nullptr;
}

void SIniFile::Put(const SString& section, const SString& key, const SString& value,
                   bool replace) {
  Section* s = FindSection(section);
  if (s == nullptr) {
    m_sections.push_back(Section{section, {}});
    s = &m_sections.back();
  }
  for (Entry& e : s->entries) {
    if (e.key.CompareNoCase(key) == 0) {
      if (replace) e.value = value;
      return;
    }
  }
  s->entries.push_back(Entry{key, value});
}

bool SIniFile::Get(const SString& section, const SString& key, SString* value) const {
  value->Empty();
  const Section* s = FindSection(section);
  if (s == nullptr) return false;
  for (const Entry& e : s->entries) {
    if (e.key.CompareNoCase(key) == 0) {
      *value = e.value;
      return true;
    }
  }
  return false;
}

bool SIniFile::Contains(const SString& section, const SString& key) const {
  SString ignored;
  return Get(section, key, &ignored);
}

bool SIniFile::Set(const SString& section, const SString& key, const SString& value) {
  if (!IsValidSectionName(section) || !IsValidKey(key) || !IsValidValue(value)) return false;
  SString old;
  if (Get(section, key, &old) && old == value) return true;
  Put(section, key, value, true);
  m_changed = true;
  return true;
}

bool SIniFile::DeleteValue(const SString& section, const SString& key) {
  Section* s = FindSection(section);
  if (s == nullptr) return false;
  for (auto it = s->entries.begin(); it != s->entries.end(); ++it) {
    if (it->key.CompareNoCase(key) == 0) {
      s->entries.erase(it);
      m_changed = true;
      return true;
    }
  }
  return false;
}

bool SIniFile::DeleteSection(const SString& section) {
  for (auto it = m_sections.begin(); it != m_sections.end(); ++it) {
    if (it->name.CompareNoCase(section) == 0) {
      m_sections.erase(it);
      m_changed = true;
      return true;
    }
  }
  return false;
}

std::vector<SString> SIniFile::Sections() const {
  std::vector<SString> names;
  for (const Section& s : m_sections) names.push_back(s.name);
  return names;
}

std::vector<SString> SIniFile::Keys(const SString& section) const {
  std::vector<SString> keys;
  if (const Section* s = FindSection(section)) {
    for (const Entry& e : s->entries) keys.push_back(e.key);
  }
  return keys;
}

bool SIniFile::HasSection(const SString& section) const { return FindSection(section) != nullptr; }

std::string SIniFile::ToText() const {
  std::string text;
  bool first = true;
  for (const Section& s : m_sections) {
    if (!first) text += kLineEnd;
    first = false;
    text += "[";
    text += s.name.c_str();
    text += "]";
    text += kLineEnd;
    for (const Entry& e : s.entries) {
      text += e.key.c_str();
      text += "=";
      text += e.value.c_str();
      text += kLineEnd;
    }
  }
  return text;
}

namespace {

// Creates a file of a new name (eight digits and ".tmp") beside `path` and
// opens it. The name is made exclusively: a name another process takes
// meanwhile, or a link someone put there, is never opened, and the next free
// name is tried.
bool CreateTemporaryBeside(const SString& path, SFileStream* out, SString* fresh) {
  SFileSpec folder(path);
  if (!folder.ToParent()) return false;
  for (int tries = 0; tries < 100; ++tries) {
    SString name;
    if (!folder.MakeUniqueName(&name, ".tmp")) return false;
    *fresh = folder.GetPath() + name;
    if (!NoteTemporaryFile(*fresh)) return false;
    if (out->Open(*fresh, SFileStream::kCreatePrivate)) return true;
    // Only a name that was taken meanwhile is worth another try.
    if (!SFileSpec(*fresh).Exists()) return false;
  }
  return false;
}

}  // namespace

bool SIniFile::Save() {
  if (!m_changed || m_path.IsEmpty()) return true;
  // Write a new file beside the old one, wait until it is on the disk and
  // put it in the old one's place in one step, so that neither a failed
  // write nor a crash ever leaves half a file. The new file is this user's
  // only, and is never one that stood there before (a link to elsewhere).
  SFileStream out;
  SString fresh;
  if (!CreateTemporaryBeside(m_path, &out, &fresh)) return false;
  const std::string text = ToText();
  bool ok = out.Write(text.data(), static_cast<int64_t>(text.size())) && out.Sync();
  if (!out.Close()) ok = false;
  if (ok) ok = file_system::SystemCalls().replaceWithNewFile(fresh, m_path);
  if (!ok) {
    file_system::SystemCalls().deleteFile(fresh);
    return false;
  }
  m_changed = false;
  return true;
}

bool SIniFile::Close() {
  const bool ok = Save();
  m_path.Empty();
  m_sections.clear();
  m_changed = false;
  return ok;
}
