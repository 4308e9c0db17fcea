// What the engine's tests share: a product of files built into a pack list
// archive and its fileset, and snapshots of folder trees to compare before
// and after a pass.
#ifndef ORVA_INSTALL_INSTALL_TEST_SUPPORT_FOR_TEST_H_
#define ORVA_INSTALL_INSTALL_TEST_SUPPORT_FOR_TEST_H_

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/date_time.h"
#include "framework/stream.h"
#include "install/archive_builder.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "tests/test_util.h"

namespace install_test {

// One file of a product: its path below the root folder ("bin/tool.exe"),
// its bytes and its pack list fields.
struct ProductFile {
  ProductFile(std::string p, std::string d, SDateTime m)
      : path(std::move(p)), data(std::move(d)), mdate(m) {}
  std::string path;
  std::string data;
  SDateTime mdate = 0;
  uint8_t locked = 0;
  uint8_t hidden = 0;
  uint32_t exist = kExistAny;
  uint8_t linkKind = kLinkNone;
  std::string linkTarget;
  uint8_t destination = kDestNotSet;
  uint8_t launch = 0;
  uint16_t permissions = 0;
};

// A date an hour or so in the past, in whole seconds.
inline SDateTime RecentDate(int secondsAgo = 3600) {
  SDateTime date = 0;
  const auto now = std::chrono::system_clock::now();
  UnixTimeToDateTime(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() -
                         secondsAgo,
                     &date);
  return date;
}

// The folder below `root` that a path ("bin/sub/tool.exe", "/" between
// folders) puts its file in, made where missing; `leaf` gets the file's
// name.
inline SPackFolder* FolderOfPath(SPackFolder* root, const std::string& path, SString* leaf) {
  SPackFolder* parent = root;
  std::string rest = path;
  for (size_t slash = rest.find('/'); slash != std::string::npos; slash = rest.find('/')) {
    const SString name = SString::FromView(rest.substr(0, slash));
    SPackEntry* child = parent->FindChild(name);
    if (child == nullptr) {
      auto folder = std::make_unique<SPackFolder>();
      folder->name = name;
      child = folder.get();
      parent->AddChild(std::move(folder));
    }
    parent = static_cast<SPackFolder*>(child);
    rest = rest.substr(slash + 1);
  }
  *leaf = SString::FromView(rest);
  return parent;
}

// Builds the archive `archivePath` holding `files` under the root folder
// `rootName` (destination application folder) and fills `set` with the
// fileset the archive records.
inline void BuildProduct(const std::string& archivePath, const std::string& rootName,
                         const std::vector<ProductFile>& files, SFileSet* set) {
  set->code = "demo";
  set->name = "Demo";
  auto root = std::make_unique<SPackFolder>();
  root->name = rootName.c_str();
  root->destination = kDestApplication;
  SPackFolder* rootFolder = root.get();
  set->SetRoot(std::move(root));
  SArchiveBuilder builder;
  ASSERT_TRUE(builder.Create(archivePath.c_str()));
  for (const ProductFile& f : files) {
    auto file = std::make_unique<SPackFile>();
    SPackFolder* parent = FolderOfPath(rootFolder, f.path, &file->name);
    file->mdate = f.mdate;
    file->cdate = f.mdate;
    file->locked = f.locked;
    file->hidden = f.hidden;
    file->exist = f.exist;
    file->linkKind = f.linkKind;
    file->linkTarget = SString::FromView(f.linkTarget);
    file->destination = f.destination;
    file->launch = f.launch;
    file->permissions = f.permissions;
    SMemoryStream data(f.data.data(), static_cast<int64_t>(f.data.size()));
    ASSERT_TRUE(builder.AddFile(file.get(), &data));
    parent->AddChild(std::move(file));
  }
  ASSERT_TRUE(builder.Finish(*set)) << builder.result().error().c_str();
}

// Everything below a folder: each file's bytes and modification time, each
// folder as an entry of its own.
struct TreeEntry {
  bool folder = false;
  std::string data;
  int64_t mtime = 0;  // file clock ticks
  bool operator==(const TreeEntry& o) const {
    return folder == o.folder && data == o.data && mtime == o.mtime;
  }
};
using Tree = std::map<std::string, TreeEntry>;

inline Tree Snapshot(const std::string& folder) {
  Tree tree;
  namespace fs = std::filesystem;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), folder).generic_string();
    TreeEntry entry;
    entry.folder = it->is_directory();
    if (!entry.folder) {
      entry.data = testutil::ReadFile(it->path().string());
      entry.mtime = static_cast<int64_t>(fs::last_write_time(it->path()).time_since_epoch().count());
    }
    tree[rel] = entry;
  }
  return tree;
}

// The differences between two snapshots, one line each, for failure output.
inline std::string Diff(const Tree& expected, const Tree& actual) {
  std::string out;
  for (const auto& [path, entry] : expected) {
    auto it = actual.find(path);
    if (it == actual.end()) {
      out += "missing: " + path + "\n";
    } else if (!(it->second == entry)) {
      out += "changed: " + path + (it->second.data != entry.data ? " (bytes)" : " (time)") + "\n";
    }
  }
  for (const auto& [path, entry] : actual) {
    if (expected.find(path) == expected.end()) out += "extra: " + path + "\n";
  }
  return out;
}

}  // namespace install_test

#endif  // ORVA_INSTALL_INSTALL_TEST_SUPPORT_FOR_TEST_H_
