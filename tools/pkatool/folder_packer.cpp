/*
 * Packs a folder into a fileset archive. PackFolderIntoArchive creates the builder, and
 * SFolderPacker walks the tree depth first in case-insensitive name order, building folder and
 * file entries. Files up to SRecordPipeline::kWholeFileLimit go to the record pipeline, which
 * compresses them on worker threads with FastZlibCompress. Larger files stream straight into the
 * builder after the pipeline is flushed. After the walk, the pipeline is flushed again, the
 * overlay is applied and Finish writes the fileset; on any failure the archive file is deleted. In
 * reproducible mode, creation dates are dropped and part keys are derived from each file's place
 * and contents.
 */
#include "tools/pkatool/folder_packer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/stream.h"
#include "install/archive_builder.h"
#include "install/signature.h"
#include "packlist/file_set.h"
#include "tools/pkatool/commands.h"
#include "tools/pkatool/creation_date.h"
#include "tools/pkatool/fast_deflate.h"
#include "tools/pkatool/overlay.h"
#include "tools/pkatool/part_keys.h"
#include "tools/pkatool/record_pipeline.h"
#include "string_ids.h"

namespace pkatool {
namespace {

// The SHA-256 of what is left of `stream`, which is then rewound.
bool HashStream(SStream* stream, uint8_t digest[kSha256Size]) {
  SSha256 hash;
  if (!hash.Init()) return false;
  // The stream is read in 64 KiB chunks; a negative count is an error and zero marks the end. The
  // final seek lets the caller pass the same stream on to AddFile.
  std::vector<uint8_t> buffer(65536);
  while (true) {
    const int64_t n = stream->ReadSome(buffer.data(), static_cast<int64_t>(buffer.size()));
    if (n < 0) return false;
    if (n == 0) break;
    if (!hash.Update(buffer.data(), static_cast<size_t>(n))) return false;
  }
  return hash.Final(digest) && stream->Seek(0);
}

// Zero means no count has been set, and DefaultPackThreads then falls back to the core count.
std::atomic<unsigned> g_defaultThreads{0};

class SFolderPacker {
 public:
  SFolderPacker(const SPackJob& job, SArchiveBuilder* builder, SRecordPipeline* records,
                std::ostream& err)
      : m_job(job), m_builder(builder), m_records(records),
        m_skipPath(SFileSpec(job.archivePath).GetPath()), m_err(err) {}

  // Reads the entry's dates from the disk.
  void TakeDiskFields(const SFileSpec& spec, SPackEntry* entry) {
    entry->mdate = spec.GetModificationDate();
    // In reproducible mode this 0 becomes the modification date on the next line, so the disk's
    // birth time never reaches the archive.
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
    // Sorting makes the entry order independent of the order ListChildren returns, which the
    // records in the archive follow.
    std::sort(names.begin(), names.end(), SNoCaseLess());
    for (const SString& name : names) {
      SFileSpec child = spec;
      // A child that vanished between the listing and this check is reported as a read error.
      if (!child.Child(name.c_str()) || !child.Exists()) {
        Say(m_err, kStrCannotRead, spec.GetPath() + name);
        return false;
      }
      // m_skipPath went through SFileSpec in the same way, so an archive being written inside the
      // folder is not packed into itself.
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
      // An entry already found under this name in the folder being built stops packing with a
      // name-clash error.
      if (folder->FindChild(name) != nullptr) {
        Say(m_err, kStrNameCaseClash, child.GetPath());
        return false;
      }
      // The root's place is "", so a top-level file "x" becomes "/x", and "b.txt" inside "/a"
      // becomes "/a/b.txt".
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
        const int64_t size = child.GetSize();
        const std::string path = child.GetPath().c_str();
        if (size <= SRecordPipeline::kWholeFileLimit) {
          // Outside reproducible mode the seed is empty.
          const std::string seed = m_job.reproducible ? KeySeed(childPlace) : std::string();
          if (!m_records->Add(file.get(), path, size, seed)) {
            m_err << m_records->Error() << '\n';
            return false;
          }
        } else if (!AddLargeFile(child, childPlace, file.get())) {
          return false;
        }
        entry = std::move(file);
      }
      // An entry is added only after it packed completely; any failure below returns before this
      // point and fails the whole pack.
      folder->AddChild(std::move(entry));
    }
    return true;
  }

 private:
  // The seed of the part keys of the file at `place` (DerivedPartKeys).
  std::string KeySeed(const std::string& place) const {
    // Shared records give a file the same seed in every product; otherwise code and version are
    // included. For example, code "app", version 3 and place "/a/b" give
    // "orva-part-key\napp\n3\n/a/b\n".
    std::string seed;
    if (m_job.sharedRecords) {
      seed = "orva-shared-part-key\n";
    } else {
      seed = "orva-part-key\n";
      seed += std::string(m_job.code.c_str()) + "\n" + std::to_string(m_job.version) + "\n";
    }
    return seed + place + "\n";
  }

  // A file too large to hold in memory streams through the builder here,
  // after the records before it.
  bool AddLargeFile(const SFileSpec& child, const std::string& place, SPackFile* file) {
    // The flush comes first so that the records already queued reach the archive ahead of this
    // file's, keeping the order in which the walk met them.
    if (!m_records->Flush()) {
      m_err << m_records->Error() << '\n';
      return false;
    }
    SFileStream data;
    if (!data.Open(child.GetPath(), SFileStream::kRead)) {
      Say(m_err, kStrCannotRead, child.GetPath());
      return false;
    }
    // The whole file is hashed first, because the part keys depend on its contents; HashStream
    // rewinds it so that AddFile then reads from the start.
    if (m_job.reproducible) {
      uint8_t digest[kSha256Size] = {};
      if (!HashStream(&data, digest)) {
        Say(m_err, kStrCannotRead, child.GetPath());
        return false;
      }
      m_builder->SetKeySource(DerivedPartKeys(KeySeed(place), digest));
    }
    if (!m_builder->AddFile(file, &data)) {
      m_err << m_builder->result().error().c_str() << '\n';
      return false;
    }
    return true;
  }

  const SPackJob& m_job;
  SArchiveBuilder* m_builder;
  SRecordPipeline* m_records;
  SString m_skipPath;
  std::ostream& m_err;
};

}  // namespace

unsigned DefaultPackThreads() {
  const unsigned set = g_defaultThreads.load();
  if (set != 0) return set;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency may report 0, which gives a single thread.
  return cores != 0 ? cores : 1;
}

// Storing 0 restores the core-count default.
void SetDefaultPackThreads(unsigned threads) { g_defaultThreads.store(threads); }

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
  // Finishing with an empty fileset closes the builder's output before the partial archive is
  // deleted.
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
  {
    // The pipeline lives only in this block, so it is gone before the root moves into the set; a
    // job.threads of 0 means the default count.
    SRecordPipeline records(&builder, job.threads != 0 ? job.threads : DefaultPackThreads(),
                            FastZlibCompress);
    SFolderPacker packer(job, &builder, &records, err);
    packer.TakeDiskFields(folder, root.get());
    if (!packer.PackFolder(folder, root.get(), "", 0)) return fail();
    // This final flush writes the small files still queued after the walk ends.
    if (!records.Flush()) {
      err << records.Error() << '\n';
      return fail();
    }
  }
  set.SetRoot(std::move(root));

  SString badPath;
  // The overlay works on the finished tree, and badPath names the entry it could not find.
  if (!job.overlay.empty() && !ApplyOverlay(job.overlay.c_str(), &set, &badPath)) {
    Say(err, kStrOverlayNoEntry, badPath);
    return fail();
  }
  if (!builder.Finish(set)) {
    err << builder.result().error().c_str() << '\n';
    // Finish has already run here, so the file is deleted directly rather than through fail.
    file_system::SystemCalls().deleteFile(job.archivePath.c_str());
    return false;
  }
  return true;
}

}  // namespace pkatool
