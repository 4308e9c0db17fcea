#include "tools/pkatool/folder_packer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/stream.h"
#include "install/archive_builder.h"
#include "install/signature.h"
#include "packlist/file_set.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/creation_date.h"
#include "tools/pkatool/overlay.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// Part keys for one file of a reproducible archive: SHA-256 over a seed
// (the fileset's identity, the file's place and a hash of its bytes) and a
// running count, so every part, and every retry of a part in another
// method, gets its own key and the same inputs give the same keys.
class SDerivedKeys {
 public:
  explicit SDerivedKeys(std::string seed) : m_seed(std::move(seed)) {}

  uint32_t Next() {
    std::string input = m_seed;
    input += std::to_string(m_count++);
    uint8_t digest[kSha256Size] = {};
    Sha256(input.data(), input.size(), digest);
    return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
           (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
  }

 private:
  std::string m_seed;
  unsigned m_count = 0;
};

// The hex SHA-256 of what is left of `stream`, which is then rewound.
bool HashStream(SStream* stream, std::string* hex) {
  SSha256 hash;
  if (!hash.Init()) return false;
  std::vector<uint8_t> buffer(65536);
  while (true) {
    const int64_t n = stream->ReadSome(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) break;
    if (!hash.Update(buffer.data(), static_cast<size_t>(n))) return false;
  }
  uint8_t digest[kSha256Size];
  if (!hash.Final(digest) || !stream->Seek(0)) return false;
  static const char kHex[] = "0123456789abcdef";
  hex->clear();
  for (uint8_t b : digest) {
    *hex += kHex[b >> 4];
    *hex += kHex[b & 15];
  }
  return true;
}

class SFolderPacker {
 public:
  SFolderPacker(const SPackJob& job, SArchiveBuilder* builder, std::ostream& err)
      : m_job(job), m_builder(builder), m_skipPath(SFileSpec(job.archivePath).GetPath()),
        m_err(err) {}

  // Reads the entry's dates from the disk.
  void TakeDiskFields(const SFileSpec& spec, SPackEntry* entry) {
    entry->mdate = spec.GetModificationDate();
    entry->cdate = m_job.reproducible ? 0 : DiskCreationDate(spec);
    // Where the system keeps no creation date, the modification date is the
    // best stand-in: the installer sets both on the files it places.
    if (entry->cdate == 0) entry->cdate = entry->mdate;
  }

  // Adds the contents of the folder `spec` to `folder`, in name order, each
  // file's record going into the archive as it is met. `place` is the
  // folder's path below the root ("/a/b").
  bool PackFolder(const SFileSpec& spec, SPackFolder* folder, const std::string& place,
                  int depth) {
    if (depth >= kMaxPackDepth) {
      Say(m_err, kStrFolderLink, spec.GetPath());
      return false;
    }
    std::vector<SString> names;
    if (!spec.ListChildren(&names)) {
      Say(m_err, kStrCannotRead, spec.GetPath());
      return false;
    }
    std::sort(names.begin(), names.end(), SNoCaseLess());
    for (const SString& name : names) {
      SFileSpec child = spec;
      if (!child.Child(name.c_str()) || !child.Exists()) {
        Say(m_err, kStrCannotRead, spec.GetPath() + name);
        return false;
      }
      if (child.GetPath() == m_skipPath) continue;  // the archive being written
      // A link would pack what it points at, which may lie anywhere (a
      // secret beside the folder, a system file) and would be signed as
      // the publisher's.
      if (child.IsLink()) {
        Say(m_err, kStrPackLink, LinkPathForMessage(child.GetPath()));
        return false;
      }
      if (!IsSafeEntryName(name)) {
        Say(m_err, kStrUnsafeName, spec.GetPath() + name);
        return false;
      }
      if (folder->FindChild(name) != nullptr) {
        Say(m_err, kStrNameCaseClash, child.GetPath());
        return false;
      }
      const std::string childPlace = place + "/" + name.c_str();
      std::unique_ptr<SPackEntry> entry;
      if (child.IsFolder()) {
        auto sub = std::make_unique<SPackFolder>();
        sub->name = name;
        TakeDiskFields(child, sub.get());
        if (!PackFolder(child, sub.get(), childPlace, depth + 1)) return false;
        entry = std::move(sub);
      } else {
        auto file = std::make_unique<SPackFile>();
        file->name = name;
        TakeDiskFields(child, file.get());
        file->locked = child.IsLocked() ? 1 : 0;
        file->hidden = child.IsHidden() ? 1 : 0;
        SFileStream data;
        if (!data.Open(child.GetPath(), SFileStream::kRead)) {
          Say(m_err, kStrCannotRead, child.GetPath());
          return false;
        }
        if (m_job.reproducible && !UseDerivedKeys(childPlace, &data)) {
          Say(m_err, kStrCannotRead, child.GetPath());
          return false;
        }
        if (!m_builder->AddFile(file.get(), &data)) {
          m_err << m_builder->result().error().c_str() << '\n';
          return false;
        }
        entry = std::move(file);
      }
      folder->AddChild(std::move(entry));
    }
    return true;
  }

 private:
  bool UseDerivedKeys(const std::string& place, SStream* data) {
    std::string contentHash;
    if (!HashStream(data, &contentHash)) return false;
    std::string seed;
    if (m_job.sharedRecords) {
      seed = "orva-shared-part-key\n";
    } else {
      seed = "orva-part-key\n";
      seed += std::string(m_job.code.c_str()) + "\n" + std::to_string(m_job.version) + "\n";
    }
    seed += place + "\n" + contentHash + "\n";
    auto keys = std::make_shared<SDerivedKeys>(seed);
    m_builder->SetKeySource([keys]() { return keys->Next(); });
    return true;
  }

  const SPackJob& m_job;
  SArchiveBuilder* m_builder;
  SString m_skipPath;
  std::ostream& m_err;
};

}  // namespace

bool PackFolderIntoArchive(const SPackJob& job, std::ostream& err) {
  SFileSpec folder(job.folder);
  if (!folder.Exists() || !folder.IsFolder()) {
    Say(err, kStrNoSuchFolder, job.folder);
    return false;
  }
  SFileSet set;
  set.code = job.code;
  set.name = job.name;
  set.version = job.version;
  set.uninstall = job.uninstall ? 1 : 0;

  SArchiveBuilder builder(job.formatVersion);
  if (!builder.Create(job.archivePath)) {
    err << builder.result().error().c_str() << '\n';
    return false;
  }
  auto fail = [&]() {
    SFileSet empty;
    builder.Finish(empty);
    file_system::SystemCalls().deleteFile(job.archivePath.c_str());
    return false;
  };

  auto root = std::make_unique<SPackFolder>();
  root->name = folder.GetName();
  root->destination = kDestApplication;
  if (!IsSafeEntryName(root->name)) {
    Say(err, kStrUnsafeName, folder.GetPath());
    return fail();
  }
  SFolderPacker packer(job, &builder, err);
  packer.TakeDiskFields(folder, root.get());
  if (!packer.PackFolder(folder, root.get(), "", 0)) return fail();
  set.SetRoot(std::move(root));

  SString badPath;
  if (!job.overlay.empty() && !ApplyOverlay(job.overlay.c_str(), &set, &badPath)) {
    Say(err, kStrOverlayNoEntry, badPath);
    return fail();
  }
  if (!builder.Finish(set)) {
    err << builder.result().error().c_str() << '\n';
    file_system::SystemCalls().deleteFile(job.archivePath.c_str());
    return false;
  }
  return true;
}

}  // namespace pkatool
