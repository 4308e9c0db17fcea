/*
 * Writes and reads the journal's text and finds the folders it lives in. JournalLine escapes the
 * fields, joins them with tabs and appends the CRC-32 of that body. ParseJournal reads the text
 * line by line: SplitLine checks each line's checksum and unescapes its fields, and reading stops
 * at the first line that is torn, damaged or unknown. SJournalWriter writes through JournalLine
 * and flushes each line; Sync makes the file, then its folder, durable.
 */
#include "app/records/journal.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "framework/file_system.h"
#include "string_ids.h"
#include "framework/platform.h"

namespace {

constexpr const char* kMagic = "orva-journal";

// Escaping "%" itself keeps the spellings apart: a field holding "%09" is written "%2509" and
// reads back as those characters, while a tab is written "%09".
std::string Escape(const SString& field) {
  std::string out;
  for (const char* p = field.c_str(); *p != '\0'; ++p) {
    switch (*p) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += *p;
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// False for an escape that Escape never writes, and for a field no writer
// can have written: a NUL byte or more than an SString holds would reach the
// recovery as another, shorter path.
bool Unescape(const std::string& field, SString* out) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\0') return false;
    if (field[i] != '%') {
      text += field[i];
      continue;
    }
    // An escape needs two characters after the "%": for "ab%4" (size 4), i is 2 and i + 2 reaches
    // the size, so the field is refused.
    if (i + 2 >= field.size()) return false;
    const int high = HexDigit(field[i + 1]);
    const int low = HexDigit(field[i + 2]);
    if (high < 0 || low < 0) return false;
    const char c = static_cast<char>(high * 16 + low);
    // Only the four escapes that Escape writes pass: "%41" decodes to 'A' and is refused, so each
    // field has a single spelling.
    if (c != '%' && c != '\t' && c != '\r' && c != '\n') return false;
    text += c;
    i += 2;
  }
  if (text.size() > static_cast<size_t>(SString::kMaxLength)) return false;
  *out = SString(text.c_str(), static_cast<int>(text.size()));
  return true;
}

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Splits a whole line (without its line end) into checked fields. False for
// a line whose checksum does not match.
bool SplitLine(const std::string& line, std::vector<SString>* fields) {
  const size_t tab = line.rfind('\t');
  // The checksum is the last tab followed by exactly eight digits, so the distance from that tab
  // to the line's end must be 9. An escaped field never holds a raw tab, so the last tab belongs
  // to the checksum.
  if (tab == std::string::npos || line.size() - tab != 9) return false;
  const std::string body = line.substr(0, tab);
  char expected[9];
  std::snprintf(expected, sizeof expected, "%08x", Crc(body));
  if (line.compare(tab + 1, 8, expected) != 0) return false;
  fields->clear();
  size_t start = 0;
  while (true) {
    const size_t end = body.find('\t', start);
    SString field;
    // For the last field end is npos, and substr takes the rest of the body. "a\t\tb" yields three
    // fields, the middle one empty.
    if (!Unescape(body.substr(start, end == std::string::npos ? end : end - start), &field)) {
      return false;
    }
    fields->push_back(field);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string JournalLine(const std::vector<SString>& fields) {
  std::string body;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) body += '\t';
    body += Escape(fields[i]);
  }
  char crc[10];
  std::snprintf(crc, sizeof crc, "\t%08x", Crc(body));
  return body + crc + "\n";
}

bool ParseJournal(const std::string& text, SJournalContents* contents) {
  *contents = SJournalContents();
  size_t start = 0;
  bool first = true;
  std::vector<SString> f;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // torn: the line end never came
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // A damaged line ends the reading here; what the earlier lines gave stays in contents.
    if (!SplitLine(line, &f) || f.empty()) break;
    const SString& kind = f[0];
    if (first) {
      // The first line must be exactly the magic, this version, a mode and a non-empty code;
      // anything else is no journal this version reads.
      if (f.size() != 4 || kind != kMagic || f[1] != SString::FromInt(kJournalVersion) ||
          (f[2] != "install" && f[2] != "uninstall") || f[3].IsEmpty()) {
        return false;
      }
      contents->uninstall = f[2] == "uninstall";
      contents->code = f[3];
      first = false;
      continue;
    }
    if (kind == "root" && f.size() == 2) {
      contents->roots.push_back(f[1]);
    } else if (kind == "folder" && f.size() == 2) {
      contents->folders.push_back(f[1]);
    } else if (kind == "temp" && f.size() == 2) {
      contents->temporaries.push_back(f[1]);
    } else if (kind == "item" && f.size() == 4) {
      contents->items.push_back(SJournalItem{f[1], f[2], f[3]});
    } else if (kind == "saved" && f.size() == 3) {
      contents->saved.push_back(SJournalSaved{f[1], f[2]});
    } else if (kind == "uninstall" && f.size() >= 3) {
      contents->uninstallIndex = f[1];
      contents->uninstallComplete = f[2] == "complete";
      contents->uninstallCodes.assign(f.begin() + 3, f.end());
    } else if (kind == "commit" && f.size() == 1) {
      contents->committed = true;
    } else if (kind == "done" && f.size() == 1) {
      contents->done = true;
    } else {
      break;  // a record this version does not know: read no further
    }
  }
  // True once the first line was read, even when a later line stopped the reading.
  return !first;
}

bool JournalFolder(bool create, SFileSpec* folder) {
  SFileSpec spec;
  if (!spec.GetSpecialFolder(SFileSpec::kSandboxFolder) || !spec.IsFolder()) return false;
  const SString path = spec.GetPath() + kJournalFolderName;
  SFileSpec journal(path);
  if (!journal.Exists()) {
    if (!create) return false;
    // A failed create is accepted when the folder exists after all, as when another process made
    // it in between.
    if (!file_system::SystemCalls().createFolder(path.c_str())) {
      journal.Refresh();
      if (!journal.Exists()) return false;
    }
    journal = SFileSpec(path);
  }
  if (!journal.IsFolder()) return false;
  *folder = journal;
  return true;
}

bool ScopeJournalFolder(SInstallScope scope, bool create, SString* folder) {
  SString path;
  if (!SharedFilesBasePath(scope, &path)) return false;
  const SString separator(&kPathSeparator, 1);
  file_system::Calls& calls = file_system::SystemCalls();
  // The empty first part checks the base itself; the other parts are made in order below it, and
  // an existing non-folder anywhere on the way fails.
  for (const SString& part :
       {SString(), SString(kStrMakerFolder), SString(kStrInternetFolder),
        SString(kJournalFolderName)}) {
    if (!part.IsEmpty()) path += separator + part;
    file_system::ItemInfo info;
    if (calls.getInfo(path.c_str(), &info, nullptr)) {
      if (!info.isFolder) return false;
      continue;
    }
    // The base (the user's or the common files folder) is never made here.
    if (!create || part.IsEmpty() || !calls.createFolder(path.c_str())) return false;
  }
  *folder = path + separator;
  return true;
}

bool SJournalWriter::Create(const SString& path, bool uninstall, const SString& code) {
  m_path = path;
  // This user's only, and never a file (or a link) that stood there: the
  // next start acts on what it says.
  file_system::SystemCalls().deleteFile(path.c_str());
  if (!m_file.Open(path, SFileStream::kCreatePrivate)) return false;
  // The first line goes through Append, so it is flushed like every other line.
  return Append({SString(kMagic), SString::FromInt(kJournalVersion),
                 SString(uninstall ? "uninstall" : "install"), code});
}

bool SJournalWriter::Append(const std::vector<SString>& fields) {
  if (!m_file.IsOpen()) return false;
  const std::string line = JournalLine(fields);
  return m_file.Write(line.data(), static_cast<int64_t>(line.size())) && m_file.Flush();
}

bool SJournalWriter::Sync() {
  if (!m_file.IsOpen() || !m_file.Sync()) return false;
  SFileSpec folder(m_path);
  if (!folder.ToParent()) return false;
  SString path = folder.GetPath();
  // Drops one trailing separator but leaves a one-character path: "/s/Journal/" becomes
  // "/s/Journal", while "/" stays.
  if (path.GetLength() > 1 && IsPathSeparator(path[path.GetLength() - 1])) {
    path = path.Left(path.GetLength() - 1);
  }
  return file_system::SystemCalls().syncFolder(path.c_str());
}

bool SJournalWriter::Delete() {
  if (m_file.IsOpen()) m_file.Close();
  // Nothing to delete: either never created, or already deleted, since m_path is emptied below.
  if (m_path.IsEmpty()) return true;
  const bool deleted = file_system::SystemCalls().deleteFile(m_path.c_str());
  m_path.Empty();
  return deleted;
}
