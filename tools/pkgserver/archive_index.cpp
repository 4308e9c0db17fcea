/*
 * Indexes a pack list archive for the package server. Load opens the archive, reads its fileset
 * and walks the tree with SRecordCollector, which maps each file's escaped path key to where its
 * data lies and whether that range fits inside the archive. Load then writes the fileset as pack
 * list text and splits it at the end of the fileset's own opening tag. FindRecord looks up a path
 * key, and FileSetText rebuilds the text with extra attributes spliced into that tag. Load clears
 * the previous records and text before it reads anything.
 */
#include "tools/pkgserver/archive_index.h"

#include <vector>

#include "framework/stream.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_writer.h"

namespace pkgserver {
namespace {

// Collects the path key and record of every file.
class SRecordCollector : public SPackVisitor {
 public:
  // `records` is not owned and is filled in place; `archiveSize` bounds each record's range.
  SRecordCollector(int64_t archiveSize, std::map<std::string, SArchiveRecord, std::less<>>* records)
      : m_archiveSize(archiveSize), m_records(records) {}

  bool EnterFolder(SPackFolder* folder) override {
    // Each folder pushes its full key, the parent's key plus its escaped name, so a file two
    // folders down gets a key like "/App/bin/data.bin"; LeaveFolder pops it.
    m_prefixes.push_back(Prefix() + "/" + EscapeName(folder->name).c_str());
    return true;
  }
  bool LeaveFolder(SPackFolder*) override {
    m_prefixes.pop_back();
    return true;
  }
  bool VisitFile(SPackFile* file) override {
    SArchiveRecord record;
    record.position = file->datapos;
    // Data and resource fork lengths add up, and a negative length counts as 0; for example, 100
    // and -1 give 101.
    record.length = (file->cdatalen > 0 ? int64_t{file->cdatalen} : 0) +
                    (file->crsrclen > 0 ? int64_t{file->crsrclen} : 0);
    // Comparing against size minus position avoids overflowing position plus length; with size
    // 1000 and position 900, a length of 100 is inside and 101 is not.
    record.inside = record.position >= 0 && record.position <= m_archiveSize &&
                    record.length <= m_archiveSize - record.position;
    // emplace keeps the first record when two files give the same key.
    m_records->emplace(Prefix() + "/" + EscapeName(file->name).c_str(), record);
    return true;
  }

 private:
  // Outside every folder the prefix is empty, so keys always begin with "/".
  std::string Prefix() const { return m_prefixes.empty() ? std::string() : m_prefixes.back(); }

  int64_t m_archiveSize;
  std::map<std::string, SArchiveRecord, std::less<>>* m_records;
  std::vector<std::string> m_prefixes;
};

}  // namespace

bool SArchiveIndex::Load(const std::string& path, std::string* error) {
  m_path = path;
  m_records.clear();
  m_head.clear();
  m_tail.clear();
  SFileStream stream;
  if (!stream.Open(SString(path.c_str()), SFileStream::kRead)) {
    *error = "cannot open the archive";
    return false;
  }
  m_size = stream.Length();
  SFileSet fileSet;
  // A negative length means the stream could not measure the file.
  if (m_size < 0 || !ReadArchiveFileSet(&stream, &fileSet) || fileSet.root() == nullptr) {
    *error = "not a readable pack list archive";
    return false;
  }
  SRecordCollector collector(m_size, &m_records);
  fileSet.Accept(&collector);

  SMemoryStream text;
  WriteFileSet(fileSet, &text, SString(), /*brief=*/false);
  const std::string& written = text.Data();
  // Codes and names are escaped, so the first ">" followed by CR LF is the
  // end of the fileset's own line.
  const size_t end = written.find(">\r\n");
  if (text.Failed() || end == std::string::npos) {
    *error = "the fileset cannot be written as pack list text";
    return false;
  }
  // m_head ends just before the ">", so attributes appended to it land inside the fileset's tag;
  // m_tail starts at that ">".
  m_head = written.substr(0, end);
  m_tail = written.substr(end);
  return true;
}

const SArchiveRecord* SArchiveIndex::FindRecord(std::string_view pathKey) const {
  auto it = m_records.find(pathKey);
  return it == m_records.end() ? nullptr : &it->second;
}

std::string SArchiveIndex::FileSetText(std::string_view extraAttributes) const {
  std::string text = m_head;
  if (!extraAttributes.empty()) {
    // A separating space is added unless the attributes start with one, so "a=1" becomes " a=1"
    // before the ">".
    if (extraAttributes.front() != ' ') text += ' ';
    text.append(extraAttributes);
  }
  text += m_tail;
  return text;
}

}  // namespace pkgserver
