// Reads arbitrary bytes as a run journal, the text the next start's recovery
// acts on. The reader must never crash or allocate without bound, and what
// it takes must write back (one line per record, with JournalLine) to a
// journal that reads as the same contents: a field read is exactly the field
// that was written, never cut short or changed on the way.
//
// The first byte picks the form: odd feeds the bytes as they are (torn
// lines, wrong checksums); even gives every line of the rest its checksum
// first, so that the fields themselves are reached and not only the check.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/records/journal.h"

namespace {

// Appends the tab and checksum the reader expects to every line of `text`.
std::string Seal(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool whole = end != std::string::npos;
    if (!whole) end = text.size();
    const std::string body = text.substr(start, end - start);
    char crc[10];
    std::snprintf(crc, sizeof crc, "\t%08x",
                  static_cast<unsigned>(crc32(0L, reinterpret_cast<const Bytef*>(body.data()),
                                              static_cast<uInt>(body.size()))));
    out += body + crc;
    if (whole) out += '\n';
    start = end + 1;
  }
  return out;
}

bool Same(const SString& a, const SString& b) {
  return a.GetLength() == b.GetLength() && a == b;
}

bool SameList(const std::vector<SString>& a, const std::vector<SString>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!Same(a[i], b[i])) return false;
  }
  return true;
}

// The contents as a journal, in the order the writer would put them.
std::string Write(const SJournalContents& c) {
  std::string text = JournalLine({SString("orva-journal"), SString::FromInt(kJournalVersion),
                                  SString(c.uninstall ? "uninstall" : "install"), c.code});
  for (const SString& folder : c.folders) text += JournalLine({SString("folder"), folder});
  for (const SString& temp : c.temporaries) text += JournalLine({SString("temp"), temp});
  for (const SJournalItem& item : c.items) {
    text += JournalLine({SString("item"), item.temporary, item.target, item.backup});
  }
  for (const SJournalSaved& saved : c.saved) {
    text += JournalLine({SString("saved"), saved.path, saved.copy});
  }
  if (!c.uninstallIndex.IsEmpty()) {
    std::vector<SString> fields = {SString("uninstall"), c.uninstallIndex,
                                   SString(c.uninstallComplete ? "complete" : "partial")};
    fields.insert(fields.end(), c.uninstallCodes.begin(), c.uninstallCodes.end());
    text += JournalLine(fields);
  }
  if (c.committed) text += JournalLine({SString("commit")});
  if (c.done) text += JournalLine({SString("done")});
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? rest : Seal(rest);
  SJournalContents first;
  if (!ParseJournal(text, &first)) return 0;
  if (first.code.IsEmpty()) abort();
  // An uninstall record read without an index cannot be written back as one.
  if (first.uninstallIndex.IsEmpty() && !first.uninstallCodes.empty()) return 0;
  SJournalContents second;
  if (!ParseJournal(Write(first), &second)) abort();
  if (second.uninstall != first.uninstall || !Same(second.code, first.code) ||
      !SameList(second.folders, first.folders) ||
      !SameList(second.temporaries, first.temporaries) ||
      second.items.size() != first.items.size() || second.saved.size() != first.saved.size() ||
      !Same(second.uninstallIndex, first.uninstallIndex) ||
      (!first.uninstallIndex.IsEmpty() &&
       second.uninstallComplete != first.uninstallComplete) ||
      !SameList(second.uninstallCodes, first.uninstallCodes) ||
      second.committed != first.committed || second.done != first.done) {
    abort();
  }
  for (size_t i = 0; i < first.items.size(); ++i) {
    if (!Same(second.items[i].temporary, first.items[i].temporary) ||
        !Same(second.items[i].target, first.items[i].target) ||
        !Same(second.items[i].backup, first.items[i].backup)) {
      abort();
    }
  }
  for (size_t i = 0; i < first.saved.size(); ++i) {
    if (!Same(second.saved[i].path, first.saved[i].path) ||
        !Same(second.saved[i].copy, first.saved[i].copy)) {
      abort();
    }
  }
  return 0;
}
