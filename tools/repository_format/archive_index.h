// One pack list archive as the package server serves it: its fileset as
// full-form pack list text, and where each file's record lies. pkatool
// release reads archives through it too when it writes a static repository,
// so that a static tree's lists and path keys are the server's own.
//
// Everything is read once, when the repository is loaded, and kept as plain
// bytes, so that any number of request threads can read an index at once.
// Requests name items by path key: "/" before each folder name from the
// fileset's root down and before the file's name, each name written as the
// pack list writer escapes it ("/App/bin/tool.exe"). Keys are compared byte
// for byte with the keys made here and are never used as file paths.
#ifndef ORVA_TOOLS_REPOSITORY_FORMAT_ARCHIVE_INDEX_H_
#define ORVA_TOOLS_REPOSITORY_FORMAT_ARCHIVE_INDEX_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace pkgserver {

// Where one file's record lies: `length` bytes at `position`, the data part
// followed by the resource part.
struct SArchiveRecord {
  int64_t position = 0;
  int64_t length = 0;
  // False when the fileset puts the record (partly) outside the archive.
  bool inside = true;
};

class SArchiveIndex {
 public:
  // Reads the archive at `path`. False with `error` set when it is not a
  // readable pack list archive.
  bool Load(const std::string& path, std::string* error);

  const std::string& path() const { return m_path; }
  int64_t size() const { return m_size; }
  // How many file entries the fileset holds.
  size_t fileCount() const { return m_records.size(); }

  // The record of the file with this path key; null when there is none.
  const SArchiveRecord* FindRecord(std::string_view pathKey) const;
  // Every file's record by path key, in key order.
  const std::map<std::string, SArchiveRecord, std::less<>>& records() const { return m_records; }

  // The fileset element in the full form, with `extraAttributes` written
  // after the fileset's own attributes (one blank before them, unless they
  // start with one).
  std::string FileSetText(std::string_view extraAttributes) const;

 private:
  std::string m_path;
  int64_t m_size = 0;
  std::map<std::string, SArchiveRecord, std::less<>> m_records;
  // The written fileset split just before the ">" that ends its first line.
  std::string m_head;
  std::string m_tail;
};

}  // namespace pkgserver

#endif  // ORVA_TOOLS_REPOSITORY_FORMAT_ARCHIVE_INDEX_H_
