// Helpers for the pack list tests: building small trees and describing a
// whole tree, every field included, so that two trees compare as text.
#ifndef ORVA_PACKLIST_PACK_LIST_TEST_UTIL_H_
#define ORVA_PACKLIST_PACK_LIST_TEST_UTIL_H_

#include <memory>
#include <sstream>
#include <string>

#include "framework/stream.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_writer.h"

namespace packtest {

// Entries as the text reader makes them: destination 3 (application).
inline std::unique_ptr<SPackFile> File(const char* name, SDateTime mdate = 0) {
  auto file = std::make_unique<SPackFile>();
  file->destination = kDestApplication;
  file->name = name;
  file->mdate = mdate;
  return file;
}

inline std::unique_ptr<SPackFolder> Folder(const char* name) {
  auto folder = std::make_unique<SPackFolder>();
  folder->destination = kDestApplication;
  folder->name = name;
  return folder;
}

// Adds `entry` to `parent` and returns it with its own type.
template <typename T>
T* Add(SPackFolder* parent, std::unique_ptr<T> entry) {
  T* raw = entry.get();
  std::unique_ptr<SPackEntry> base = std::move(entry);
  if (!parent->AddChild(std::move(base))) return nullptr;
  return raw;
}

inline void DescribeEntry(const SPackEntry& e, int depth, std::ostringstream* out) {
  *out << std::string(static_cast<size_t>(depth), ' ') << (e.IsFolder() ? "D " : "F ")
       << e.name.c_str() << " mac=" << int(e.mac.enabled) << "/" << e.mac.op << "/" << e.mac.version
       << " win=" << int(e.win.enabled) << "/" << e.win.op << "/" << e.win.version
       << " locked=" << int(e.locked) << " hidden=" << int(e.hidden) << " cdate=" << e.cdate
       << " mdate=" << e.mdate << " dest=" << int(e.destination) << " perm=" << e.permissions;
  if (e.IsFolder()) {
    const auto& f = static_cast<const SPackFolder&>(e);
    *out << " win=" << f.wl << "," << f.wt << "," << f.wr << "," << f.wb << " flags=" << f.flags
         << " loc=" << f.locx << "," << f.locy << " view=" << f.view << "\n";
    for (const auto& [name, child] : f.children()) DescribeEntry(*child, depth + 1, out);
  } else {
    const auto& f = static_cast<const SPackFile&>(e);
    *out << " data=" << f.datalen << "/" << f.datachk << "/" << f.datapos << "/" << f.cdatalen
         << " rsrc=" << f.rsrclen << "/" << f.rsrcchk << "/" << f.crsrclen << " type=" << f.type
         << " creator=" << f.creator << " loc=" << f.locx << "," << f.locy << " flags=" << f.flags
         << " script=" << f.script << " exist=" << f.exist << " link=" << int(f.linkKind) << ":"
         << f.linkTarget.c_str() << ":" << f.linkIconFile.c_str() << ":" << f.linkIconIndex
         << " launch=" << int(f.launch) << "\n";
  }
}

// Every field of the fileset and its tree, one line per entry.
inline std::string Describe(const SFileSet& fs) {
  std::ostringstream out;
  out << "code=" << fs.code.c_str() << " name=" << fs.name.c_str() << " version=" << fs.version
      << " uninstall=" << int(fs.uninstall) << " extra=" << fs.extraText.c_str() << "\n";
  if (fs.root() != nullptr) DescribeEntry(*fs.root(), 0, &out);
  return out.str();
}

inline std::string WriteToText(const SFileSet& fs, bool brief, const char* extra = "") {
  SMemoryStream out;
  WriteFileSet(fs, &out, extra, brief);
  return out.Data();
}

}  // namespace packtest

#endif  // ORVA_PACKLIST_PACK_LIST_TEST_UTIL_H_
