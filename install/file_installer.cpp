#include "install/file_installer.h"

#include <algorithm>
#include <deque>
#include <string>

#include "framework/event_queue.h"
#include "framework/file_system.h"
#include "framework/run_log.h"
#include "install/file_permissions.h"
#include "install/file_times.h"
#include "install/file_unpacker.h"
#include "install/verifying_unpacker.h"
#include "install/item_cache.h"
#include "install/item_fetcher.h"
#include "install/item_patcher.h"
#include "install/item_sink.h"
#include "install/up_to_date.h"
#include "packlist/pack_list_syntax.h"
#include "string_ids.h"

namespace {

constexpr const char* kTemporarySuffix = ".tmp";

// Patch attempts kept on their way at once: each costs a round trip, and a
// few at once hide most of it; each decoding holds about two windows in
// memory, so the memory stays bounded by this too.
constexpr size_t kPatchesAtOnce = 4;
// How long one wait for posted events lasts before the attempts and the
// cancel flag are looked at again (a decoding that ends posts nothing).
constexpr int kPatchWaitSliceMs = 2;

int64_t StoredSize(const SPackFile& file) {
  return static_cast<int64_t>(file.cdatalen > 0 ? file.cdatalen : 0) +
         (file.crsrclen > 0 ? file.crsrclen : 0);
}

// The path of a folder without its trailing separator, as the system calls
// take it.
SString BarePath(const SFileSpec& spec) {
  return spec.IsFolder() ? WithoutFinalSeparator(spec.GetPath()) : spec.GetPath();
}

}  // namespace

// Hands the item fetcher each item's chain and takes back the results. The
// fetcher counts the items it was given; `items` maps them to the
// installer's.
class SFileInstaller::FetchClient : public SItemFetchClient {
 public:
  FetchClient(SFileInstaller* installer, SInstallProgress* progress, std::vector<size_t> items)
      : m_installer(installer), m_progress(progress), m_items(std::move(items)) {}

  std::unique_ptr<SItemSink> PrepareItem(size_t index) override {
    SInstallItem& item = m_installer->m_items[m_items[index]];
    if (m_progress != nullptr) {
      m_progress->BeginItem(item.entry->name, -1);
      m_progress->SetStatus(SString(kStrGettingData));
    }
    return m_installer->PrepareItem(m_items[index], m_progress, StoredSize(*item.entry), true);
  }

  bool ItemDone(size_t index, Outcome outcome) override {
    SInstallItem& item = m_installer->m_items[m_items[index]];
    switch (outcome) {
      case kItemUnpacked:
        item.unpacked = true;
        item.temporary.Refresh();
        if (m_progress != nullptr) m_progress->EndItem();
        return m_installer->m_result.ok();
      case kNoData:
        m_installer->Fail(kStrNoDataForFile, item.entry->name);
        return false;
      case kUnpackFailed:
        m_installer->FailUnpacking(item);
        return false;
      case kItemCancelled:
        m_installer->m_result.Cancel();
        return false;
    }
    return false;
  }

  // The fetcher's reason comes first: it names the repository.
  void ExplainFailure(const SString& why) override { m_installer->Fail(why); }

  bool IsCancelled() override { return m_progress != nullptr && m_progress->IsCancelled(); }
  void Idle() override {
    if (m_progress != nullptr) m_progress->Idle();
  }

 private:
  SFileInstaller* m_installer;
  SInstallProgress* m_progress;
  std::vector<size_t> m_items;
};

SFileInstaller::SFileInstaller(const SFileSpec& installLocation)
    : m_location(installLocation), m_folders(installLocation), m_maxFetches(kMaxFetchesInFlight) {
  if (!m_location.IsValid() || !m_location.Exists() || !m_location.IsFolder()) {
    Fail(kStrDestinationInvalid, SString());
  }
}

SFileInstaller::~SFileInstaller() = default;

void SFileInstaller::Fail(int messageId, const SString& name) {
  Fail(SString::Substitute(SString(messageId), name));
}

void SFileInstaller::Fail(const SString& message) {
  // Later failures are consequences of the first; the log names the cause.
  if (m_result.ok()) RunLogError(message);
  m_result.Fail(message);
}

namespace {

// Whether the volume that receives `item` has too little room for it: the
// bytes its file still needs (beyond what a partly written temporary file
// already holds) are more than the volume has free. A write that failed
// for that reason (ENOSPC, ERROR_DISK_FULL) is then told as such, not as
// a damaged archive.
bool OutOfRoom(const SInstallItem& item) {
  SFileSpec temporary = item.temporary;
  if (!temporary.IsValid()) return false;
  temporary.Refresh();
  uint64_t freeBytes = 0;
  uint64_t totalBytes = 0;
  uint32_t unit = 1;
  if (!temporary.GetFreeSpace(&freeBytes, &totalBytes, &unit)) return false;
  const int64_t needed = item.entry->datalen > 0 ? item.entry->datalen : 0;
  const int64_t written = temporary.Exists() ? temporary.GetSize() : 0;
  if (written >= needed) return false;
  return static_cast<uint64_t>(needed - written) > freeBytes;
}

}  // namespace

void SFileInstaller::FailUnpacking(const SInstallItem& item) {
  const SString& name = item.entry->name;
  if (item.signatureMismatch) {
    Fail(kStrSignedDataDiffers, name);
    return;
  }
  if (!OutOfRoom(item)) {
    Fail(kStrUnpackFailed, name);
    return;
  }
  SString volume = item.destination.DriveRoot();
  if (volume.IsEmpty()) volume = item.destination.GetPath();
  Fail(SString::Substitute(SString(kStrDiskFull), volume, name));
}

namespace {

SString SizeText(int64_t bytes) { return SString(std::to_string(bytes).c_str()); }

void LogSkipped(const SString& name, int reasonId) {
  if (RunLogIsOpen()) RunLog(SString::Substitute(SString(kStrLogSkipped), name, SString(reasonId)));
}

}  // namespace

void SFileInstaller::SetOwnProgramFiles(const SFileSpec& program, const SFileSpec& second) {
  m_ownProgram = program;
  m_secondProgram = second;
}

void SFileInstaller::UseArchive(SStream* archive) {
  m_archive = archive;
  m_useServer = false;
}

bool SFileInstaller::OpenArchive(const SString& path) {
  auto stream = std::make_unique<SFileStream>();
  if (!stream->Open(path, SFileStream::kRead)) return false;
  m_ownedArchive = std::move(stream);
  UseArchive(m_ownedArchive.get());
  return true;
}

void SFileInstaller::UseServer(SNetSession& session, const SString& serverUrl,
                               const SString& archiveId) {
  m_session = &session;
  m_serverUrl = serverUrl;
  m_archiveId = archiveId;
  m_useServer = true;
}

// ---- The walk ----

bool SFileInstaller::Includes(const SPackEntry& entry, const SString& pathKey) const {
  return m_selection == nullptr || m_selection->Includes(entry, pathKey);
}

bool SFileInstaller::PlaceEntry(uint8_t destination, SFileSpec* folder, uint8_t* effective) {
  const uint8_t d = m_frames.Effective(destination);
  if (d == kDestNone) return false;
  *effective = d;
  *folder = m_frames.FolderFor(d);
  return folder->IsValid() && folder->Exists() && folder->IsFolder();
}

bool SFileInstaller::EnterFileSet(SFileSet* /*fileSet*/) {
  m_systemFlag = false;
  return m_result.ok();
}

bool SFileInstaller::LeaveFileSet(SFileSet* /*fileSet*/) {
  m_previous = nullptr;
  return m_result.ok();
}

bool SFileInstaller::EnterFolder(SPackFolder* folder) {
  if (!m_walk.EnterFolder(folder->name)) return m_result.ok();
  if (!m_result.ok()) return false;
  // A folder that does not take part takes its whole subtree with it; a
  // folder that is not placed (kDestNone) places nothing inside either.
  if (!Includes(*folder, m_walk.PathKeyOf(SString())) || !folder->AppliesToThisWindows() ||
      folder->destination == kDestNone) {
    m_walk.SkipFolder();
    return true;
  }
  SFileSpec parent;
  uint8_t effective = kDestApplication;
  if (!PlaceEntry(folder->destination, &parent, &effective)) {
    Fail(kStrFolderInfoFailed, folder->name);
    return false;
  }
  if (SDestinationFolders::IsSystemDestination(effective)) m_systemFlag = true;
  SFileSpec spec = parent;
  if (!spec.Child(folder->name)) {
    Fail(kStrFolderInfoFailed, folder->name);
    return false;
  }
  if (!spec.Exists()) {
    if (m_notes != nullptr && !m_notes->NoteFolder(spec.GetPath())) {
      Fail(kStrCreateFolderFailed, folder->name);
      return false;
    }
    if (!spec.CreateFolder()) {
      Fail(kStrCreateFolderFailed, folder->name);
      return false;
    }
    m_createdFolders.push_back(spec);
    if (!file_system::SystemCalls().setHidden(BarePath(spec), folder->hidden != 0)) {
      Fail(kStrFolderSetInfoFailed, folder->name);
      return false;
    }
  } else if (!spec.IsFolder()) {
    Fail(kStrCreateFolderFailed, folder->name);
    return false;
  }
  m_frames.Push(spec, effective);
  return true;
}

bool SFileInstaller::LeaveFolder(SPackFolder* /*folder*/) {
  if (m_walk.LeaveFolder()) m_frames.Pop();
  return m_result.ok();
}

bool SFileInstaller::IsOwnProgram(const SFileSpec& dest) const {
  return m_ownProgram.IsValid() && dest.Equals(m_ownProgram);
}

bool SFileInstaller::MustInstall(const SFileSpec& dest, const SPackFile& file,
                                 const SString& pathKey, bool* install, int64_t* sizeOnDisk) {
  *install = false;
  *sizeOnDisk = 0;
  if (!dest.Exists() || (m_secondProgram.IsValid() && dest.Equals(m_secondProgram))) {
    *install = true;
    return true;
  }
  if (m_missingOnly || dest.IsFolder()) return true;

  file_system::ItemInfo info;
  SExistingFile existing;
  // `dest` was looked up by the walk a moment ago: its size and kind are
  // known.
  const SResult read = ReadExistingFile(dest.GetPath(), file, &info, &existing, &dest.Info());
  if (!read.ok()) {
    Fail(read.error());
    return false;
  }
  *sizeOnDisk = info.size;
  const SUpToDate decision = CompareWithEntry(existing, file);
  if (decision == SUpToDate::kVerifyContent) {
    *install = !ContentMatches(dest.GetPath(), file);
  } else {
    *install = decision == SUpToDate::kInstall;
  }
  if (!*install && m_manifest != nullptr) *install = !MatchesSignedFile(dest, info, pathKey);
  return true;
}

bool SFileInstaller::MatchesSignedFile(const SFileSpec& dest, const file_system::ItemInfo& info,
                                       const SString& pathKey) const {
  // Size and dates say nothing of who wrote the file: another user may have
  // placed it in a folder they can write. Only the publisher's bytes are
  // kept. A link is never kept, as what it points to can change later; the
  // length is compared before anything is read.
  const SSignedFile* expected = m_manifest->Find(pathKey.c_str());
  return expected != nullptr && !info.isLink &&
         static_cast<uint64_t>(info.size) == expected->dataLength &&
         SignedContentMatches(dest.GetPath(), *expected);
}

const SSignedPatch* SFileInstaller::PatchFor(const SFileSpec& dest, const SPackFile& file,
                                             const SString& pathKey) const {
  if (m_manifest == nullptr || m_manifest->patches.empty() || !dest.Exists() || dest.IsFolder()) {
    return nullptr;
  }
  const std::string key = pathKey.c_str();
  if (m_manifest->patchIndex.find(key) == m_manifest->patchIndex.end()) return nullptr;
  // Only data is patched: a file with a resource part comes whole. A link
  // is never a base, as what it points to can change meanwhile.
  const SSignedFile* expected = m_manifest->Find(key);
  if (expected == nullptr || expected->resourceLength != 0 || file.crsrclen > 0) return nullptr;
  file_system::ItemInfo info;
  if (!file_system::SystemCalls().getInfo(dest.GetPath(), &info, nullptr) || info.isLink ||
      info.isFolder) {
    return nullptr;
  }
  uint8_t base[kSha256Size];
  const SSignedPatch* patch =
      HashFileData(dest.GetPath(), base) ? m_manifest->FindPatch(key, base) : nullptr;
  // The file was changed since it was installed (or another release's):
  // it comes whole.
  if (patch == nullptr) {
    RunLog(SString::Substitute(SString(kStrLogPatchNotUsed), pathKey,
                               SString(kStrPatchReasonNoBase)));
  }
  return patch;
}

bool SFileInstaller::QueueLink(const SFileSpec& dest, const SPackFile& file, bool installing) {
  if (!m_startMenu.Get()) {
    Fail(kStrStartMenuPathFailed, SString());
    return false;
  }
  SFileSpec shortcut = m_startMenu.folder();
  shortcut.Child(ShortcutFileName(file.name));
  // The name CreateLinks will write, when it is known now.
  const SString& text = file.linkKind == kLinkExplicit ? file.linkTarget : m_productName;
  SFileSpec written = m_startMenu.folder();
  if (!text.IsEmpty()) written.Child(ShortcutNameFor(text));
  if (!installing && (text.IsEmpty() ? shortcut : written).Exists()) return true;
  SLinkRequest request;
  request.target = dest;
  request.shortcut = shortcut;
  if (file.linkKind == kLinkExplicit) {
    request.nameText = file.linkTarget;
    request.iconFile = file.linkIconFile;
    request.iconIndex = file.linkIconIndex;
  }
  m_links.push_back(request);
  return true;
}

bool SFileInstaller::VisitFile(SPackFile* file) {
  if (!m_result.ok() || m_selfUpdate) return false;
  if (m_walk.Skipping()) return true;
  const SString key = m_walk.PathKeyOf(file->name);
  if (!Includes(*file, key)) {
    LogSkipped(key, kStrLogSkipReasonSelection);
    return true;
  }
  if (!file->AppliesToThisWindows()) {
    LogSkipped(key, kStrLogSkipReasonPlatform);
    return true;
  }
  if (file->destination == kDestNone) {
    LogSkipped(key, kStrLogSkipReasonNone);
    return true;
  }
  SFileSpec folder;
  uint8_t effective = kDestApplication;
  if (!PlaceEntry(file->destination, &folder, &effective)) {
    Fail(kStrFileInfoFailed, file->name);
    return false;
  }
  if (SDestinationFolders::IsSystemDestination(effective)) m_systemFlag = true;

  if (effective == kDestApplication && m_previous != nullptr) {
    SPackPath names(m_walk.Names().begin(), m_walk.Names().end());
    names.push_back(file->name);
    const SPackEntry* recorded = const_cast<SFileSet*>(m_previous)->FindByPath(names);
    if (recorded != nullptr && !recorded->IsFolder() && recorded->mdate >= file->mdate) {
      LogSkipped(key, kStrLogSkipReasonShared);
      return true;
    }
  }

  SFileSpec dest = folder;
  if (!dest.Child(file->name)) {
    Fail(kStrFileInfoFailed, file->name);
    return false;
  }
  if ((file->exist == kExistMust && !dest.Exists()) ||
      (file->exist == kExistMustNot && dest.Exists())) {
    LogSkipped(dest.GetPath(), kStrLogSkipReasonExist);
    return true;
  }
  bool install = false;
  int64_t sizeOnDisk = 0;
  if (!MustInstall(dest, *file, key, &install, &sizeOnDisk)) return false;
  if (install) {
    if (IsOwnProgram(dest)) {
      // Only the installer itself is replaced now; the new copy installs
      // the rest.
      m_selfUpdate = true;
      m_items.clear();
      m_links.clear();
      m_totalBytes = 0;
    }
    SInstallItem item;
    item.destination = dest;
    item.entry = file;
    item.pathKey = key;
    item.fileSetTag = m_fileSetTag;
    item.patch = PatchFor(dest, *file, key);
    m_items.push_back(item);
    // What the pass expects to fetch: the patch when one is to be tried (a
    // fallback adds the item back).
    m_totalBytes += item.patch != nullptr ? static_cast<int64_t>(item.patch->patchLength)
                                          : StoredSize(*file);
  } else if (RunLogIsOpen()) {
    // The size of the file that stays, which may differ from the entry's
    // (a newer file on disk).
    RunLog(SString::Substitute(SString(kStrLogKeptUpToDate), dest.GetPath(),
                               SizeText(sizeOnDisk)));
  }
  if (file->linkKind != kLinkNone && !m_selfUpdate && !QueueLink(dest, *file, install)) {
    return false;
  }
  if (file->launch && !m_launchFile.IsValid()) m_launchFile = dest;
  return m_result.ok();
}

// ---- Unpacking ----

std::unique_ptr<SItemSink> SFileInstaller::PrepareItem(size_t index, SInstallProgress* progress,
                                                       int64_t total, bool keep) {
  SInstallItem& item = m_items[index];
  const SPackFile& entry = *item.entry;
  SFileSpec temporary;
  if (!NewTemporary(index, &temporary)) return nullptr;
  item.temporary = temporary;
  // The record's stated lengths bound what it may unpack to.
  std::unique_ptr<SByteSink> unpacker;
  if (m_manifest != nullptr) {
    // A file the publisher did not sign is never unpacked.
    const SSignedFile* expected = m_manifest->Find(item.pathKey.c_str());
    if (expected == nullptr) {
      Fail(kStrSignedDataDiffers, entry.name);
      return nullptr;
    }
    auto verifying = std::make_unique<SVerifyingUnpacker>(
        temporary.GetPath(), RecordLayoutOf(entry), *expected, &item.signatureMismatch);
    if (!verifying->Ready()) {
      Fail(kStrUnpackFailed, entry.name);
      return nullptr;
    }
    unpacker = std::move(verifying);
  } else {
    auto plain = std::make_unique<SFileUnpacker>(temporary, RecordLayoutOf(entry));
    if (!plain->Ready()) {
      Fail(kStrUnpackFailed, entry.name);
      return nullptr;
    }
    unpacker = std::move(plain);
  }
  // The record is kept only once the chain above has taken it whole.
  if (keep && m_cache != nullptr) {
    unpacker = m_cache->Recording(CacheNameOf(item), StoredSize(entry), std::move(unpacker));
  }
  return std::make_unique<SItemSink>(std::move(unpacker), progress, entry.name, total);
}

bool SFileInstaller::NewTemporary(size_t index, SFileSpec* temporary) {
  const SInstallItem& item = m_items[index];
  SFileSpec folder = item.destination;
  SString name;
  temporary->Clear();
  if (folder.ToParent() && folder.MakeUniqueName(&name, kTemporarySuffix)) {
    *temporary = folder;
    temporary->Child(name);
  }
  if (!temporary->IsValid() || temporary->Exists() ||
      (m_notes != nullptr && !m_notes->NoteTemporary(temporary->GetPath()))) {
    Fail(kStrTempFileFailed, item.entry->name);
    return false;
  }
  return true;
}

bool SFileInstaller::UnpackFromPatches(SInstallProgress* progress,
                                       const std::vector<size_t>& indexes,
                                       std::vector<size_t>* rest) {
  m_peakPatches = 0;
  std::vector<size_t> patched;
  for (const size_t index : indexes) {
    const SInstallItem& item = m_items[index];
    if (item.patch != nullptr && m_manifest != nullptr &&
        m_manifest->Find(item.pathKey.c_str()) != nullptr) {
      patched.push_back(index);
    }
  }
  // The attempts on their way, in the items' order; each patcher is used
  // again once its attempt is done.
  struct Attempt {
    size_t index = 0;
    std::unique_ptr<SItemPatcher> patcher;
  };
  std::deque<Attempt> running;
  std::vector<std::unique_ptr<SItemPatcher>> idle;
  // A run held to one fetch at a time patches one at a time too.
  const size_t atOnce = std::max<size_t>(1, std::min(kPatchesAtOnce, m_maxFetches));
  // Ends every attempt on its way (their files are deleted) and the run.
  const auto stop = [&](bool cancelled) {
    for (Attempt& attempt : running) attempt.patcher->Abort();
    SEventQueue& queue = SEventQueue::Get();
    for (Attempt& attempt : running) {
      for (;;) {
        queue.Drain();
        if (attempt.patcher->Ended()) break;
        queue.WaitForEvents(kPatchWaitSliceMs);
      }
      attempt.patcher->Finish();
    }
    running.clear();
    if (cancelled) m_result.Cancel();
    return false;
  };
  size_t next = 0;
  for (;;) {
    // Starts attempts, in order, while fewer than atOnce run.
    while (next < patched.size() && running.size() < atOnce) {
      const size_t index = patched[next];
      SInstallItem& item = m_items[index];
      const SPackFile& entry = *item.entry;
      if (progress != nullptr) {
        if (progress->IsCancelled()) return stop(true);
        progress->BeginItem(entry.name, static_cast<int64_t>(item.patch->patchLength));
        progress->SetStatus(SString(kStrGettingData));
      }
      // The patch waits in a scratch file of its own beside the destination
      // until its hash is checked. Both names are noted before the files
      // exist; the scratch file is made at once, so that the temporary
      // file's unique name is another, and the patcher makes the temporary
      // file at once, so that the next attempt's names are others again.
      SFileSpec temporary, scratch;
      if (!NewTemporary(index, &scratch)) return stop(false);
      if (!file_system::SystemCalls().createNewFile(scratch.GetPath())) {
        Fail(kStrTempFileFailed, entry.name);
        return stop(false);
      }
      if (!NewTemporary(index, &temporary)) {
        file_system::SystemCalls().deleteFile(scratch.GetPath());
        return stop(false);
      }
      item.temporary = temporary;
      Attempt attempt;
      attempt.index = index;
      if (!idle.empty()) {
        attempt.patcher = std::move(idle.back());
        idle.pop_back();
      } else {
        attempt.patcher = std::make_unique<SItemPatcher>(*m_session, m_serverUrl, m_archiveId);
      }
      attempt.patcher->Start(*item.patch, *m_manifest->Find(item.pathKey.c_str()),
                             item.destination.GetPath(), scratch.GetPath(),
                             item.temporary.GetPath(), progress);
      running.push_back(std::move(attempt));
      ++next;
      m_peakPatches = std::max(m_peakPatches, running.size());
    }
    if (running.empty()) break;
    // Delivers the requests' listener calls; a Cancel confirmed during this
    // turn wins over a patch that arrived meanwhile.
    SEventQueue& queue = SEventQueue::Get();
    queue.Drain();
    if (progress != nullptr) {
      progress->Idle();
      if (progress->IsCancelled()) return stop(true);
    }
    // Each attempt whose patch arrived begins decoding at once.
    for (Attempt& attempt : running) attempt.patcher->Ended();
    bool handedOn = false;
    // The attempts that ended are handed on in the items' order.
    while (!running.empty() && running.front().patcher->Ended()) {
      Attempt attempt = std::move(running.front());
      running.pop_front();
      handedOn = true;
      SInstallItem& item = m_items[attempt.index];
      const SPackFile& entry = *item.entry;
      SItemPatcher& patcher = *attempt.patcher;
      const SItemPatcher::Outcome outcome = patcher.Finish();
      idle.push_back(std::move(attempt.patcher));
      if (outcome == SItemPatcher::kCancelled) return stop(true);
      if (outcome == SItemPatcher::kPatched) {
        item.unpacked = true;
        item.patched = true;
        item.temporary.Refresh();
        if (progress != nullptr) progress->EndItem();
        RunLog(SString::Substitute(SString(kStrLogPatchApplied), item.pathKey,
                                   SizeText(patcher.fetchedBytes()), SizeText(StoredSize(entry))));
        continue;
      }
      RunLog(SString::Substitute(SString(kStrLogPatchNotUsed), item.pathKey, patcher.why()));
      // The fetch makes a temporary file of its own; the whole item now
      // counts, beside the patch bytes that came for nothing.
      item.temporary.Clear();
      if (progress != nullptr) progress->AddToTotal(StoredSize(entry));
    }
    if (!handedOn) queue.WaitForEvents(kPatchWaitSliceMs);
  }
  // What no patch made is fetched whole, in the items' order.
  for (const size_t index : indexes) {
    if (!m_items[index].patched) rest->push_back(index);
  }
  return m_result.ok();
}

bool SFileInstaller::UnpackFromLocalArchive(SInstallProgress* progress) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    SInstallItem& item = m_items[i];
    const SPackFile& entry = *item.entry;
    if (progress != nullptr) {
      if (progress->IsCancelled()) {
        m_result.Cancel();
        return false;
      }
      progress->BeginItem(entry.name, StoredSize(entry));
      progress->SetStatus(SString(kStrGettingData));
    }
    if (m_archive == nullptr) {
      Fail(kStrNoDataForFile, entry.name);
      return false;
    }
    std::unique_ptr<SItemSink> sink = PrepareItem(i, progress, StoredSize(entry), false);
    if (!sink) return false;
    const bool ok = UnpackFromArchive(m_archive, entry, sink.get());
    if (sink->cancelled()) {
      m_result.Cancel();
      return false;
    }
    if (!ok) {
      FailUnpacking(item);
      return false;
    }
    item.unpacked = true;
    item.temporary.Refresh();
    if (progress != nullptr) progress->EndItem();
  }
  return true;
}

SString SFileInstaller::CacheNameOf(const SInstallItem& item) const {
  return SItemCache::NameOf(m_archiveId, item.pathKey, RecordLayoutOf(*item.entry));
}

bool SFileInstaller::UnpackFromCache(SInstallProgress* progress, std::vector<size_t>* rest) {
  for (size_t i = 0; i < m_items.size(); ++i) {
    SInstallItem& item = m_items[i];
    const SString name = m_cache != nullptr ? CacheNameOf(item) : SString();
    if (name.IsEmpty() || !m_cache->Contains(name)) {
      rest->push_back(i);
      continue;
    }
    const SPackFile& entry = *item.entry;
    if (progress != nullptr) {
      if (progress->IsCancelled()) {
        m_result.Cancel();
        return false;
      }
      progress->BeginItem(entry.name, StoredSize(entry));
    }
    std::unique_ptr<SItemSink> sink = PrepareItem(i, progress, StoredSize(entry), false);
    if (!sink) return false;
    // The kept record goes through the same chain as a fetched one, so it
    // is checked again: one that no longer passes is fetched anew.
    if (m_cache->Replay(name, sink.get())) {
      item.unpacked = true;
      item.temporary.Refresh();
      if (progress != nullptr) progress->EndItem();
      RunLog(SString::Substitute(SString(kStrLogItemFromCache), item.pathKey,
                                 SizeText(StoredSize(entry))));
      continue;
    }
    if (sink->cancelled()) {
      m_result.Cancel();
      return false;
    }
    RunLog(SString::Substitute(SString(kStrLogItemCacheRefused), item.pathKey));
    // The chain deleted its temporary file; the fetch makes another.
    item.temporary.Clear();
    item.signatureMismatch = false;
    rest->push_back(i);
  }
  return true;
}

bool SFileInstaller::UnpackFromServer(SInstallProgress* progress) {
  std::vector<size_t> cached;
  if (!UnpackFromCache(progress, &cached)) return false;
  // What an interrupted run kept whole goes first; then the patches.
  std::vector<size_t> rest;
  if (!UnpackFromPatches(progress, cached, &rest)) return false;
  if (rest.empty()) return m_result.ok();
  std::vector<SString> keys;
  keys.reserve(rest.size());
  for (const size_t index : rest) keys.push_back(m_items[index].pathKey);
  SItemFetcher fetcher(*m_session, m_serverUrl, m_archiveId);
  fetcher.SetMaxInFlight(m_maxFetches);
  fetcher.UseCache(m_cache);
  fetcher.SetRetryDelays(m_retryDelaysMs);
  FetchClient client(this, progress, std::move(rest));
  const bool ok = fetcher.Run(keys, &client);
  m_fellBackToSerial = fetcher.fellBackToSerial();
  m_peakFetches = fetcher.peakInFlight();
  return ok && m_result.ok();
}

bool SFileInstaller::UnpackAll(SInstallProgress* progress) {
  if (!m_result.ok()) return false;
  if (m_items.empty()) return true;
  return m_useServer ? UnpackFromServer(progress) : UnpackFromLocalArchive(progress);
}

// ---- Commit, finish, roll back ----

bool SFileInstaller::CommitItem(SInstallItem* item) {
  const SPackFile& entry = *item->entry;
  SFileSpec dest = item->destination;
  if (!dest.Refresh()) {
    Fail(kStrFileInfoFailed, entry.name);
    return false;
  }
  if (dest.Exists()) {
    SFileSpec folder = dest;
    SString backupName = item->backup.IsValid() ? item->backup.GetName() : SString();
    SFileSpec backup = dest;
    if (!folder.ToParent() ||
        (backupName.IsEmpty() && !folder.MakeUniqueName(&backupName, kTemporarySuffix)) ||
        !backup.Rename(backupName)) {
      Fail(kStrBackupFailed, entry.name);
      return false;
    }
    m_backups.emplace_back(dest, backup);
  }
  // The temporary file must really be there: renaming a reference of a
  // missing item would only change its texts.
  SFileSpec placed = item->temporary;
  if (!placed.Refresh() || !placed.Exists() || placed.IsFolder() ||
      !placed.Rename(dest.GetName())) {
    Fail(kStrRenameTempFailed, entry.name);
    return false;
  }
  item->committed = true;
  if (RunLogIsOpen()) {
    const bool replaced = !m_backups.empty() && m_backups.back().first.Equals(dest);
    RunLog(SString::Substitute(SString(replaced ? kStrLogReplaced : kStrLogPlaced),
                               dest.GetPath(), SizeText(entry.datalen)));
  }

  const SString& path = placed.GetPath();
  if (!SetInstalledFileTimes(path, entry.cdate, entry.mdate) ||
      !ApplyEntryPermissions(path, entry.permissions)) {
    Fail(kStrFileSetInfoFailed, entry.name);
    return false;
  }
  if (entry.locked == 0 && entry.hidden == 0) return true;  // keeps what it was created with
  const file_system::Calls& calls = file_system::SystemCalls();
  file_system::ItemInfo info;
  if (!calls.getInfo(path, &info, nullptr)) {
    Fail(kStrFileInfoFailed, entry.name);
    return false;
  }
  // Read-only only for a locked entry: a hidden file stays writable.
  if ((entry.locked != 0 && !info.readOnly && !calls.setReadOnly(path, true)) ||
      (entry.hidden != 0 && !info.hidden && !calls.setHidden(path, true))) {
    Fail(kStrFileSetInfoFailed, entry.name);
    return false;
  }
  return true;
}

bool SFileInstaller::PlanBackups(uint32_t* counter) {
  if (!m_result.ok()) return false;
  for (SInstallItem& item : m_items) {
    item.backup.Clear();
    SFileSpec dest = item.destination;
    if (!dest.Refresh()) {
      Fail(kStrFileInfoFailed, item.entry->name);
      return false;
    }
    if (!dest.Exists()) continue;
    SFileSpec backup;
    do {
      backup = dest;
      const SString name = "orva-bak-" + SString::FromUInt(++*counter) + kTemporarySuffix;
      if (!backup.ToParent() || !backup.Child(name.c_str())) {
        Fail(kStrBackupFailed, item.entry->name);
        return false;
      }
    } while (backup.Exists());
    item.backup = backup;
  }
  return true;
}

std::vector<SString> SFileInstaller::PlannedLinkPaths(const SString& productName) {
  std::vector<SString> paths;
  if (m_links.empty() || !m_startMenu.Get()) return paths;
  for (const SLinkRequest& request : m_links) {
    const SString description = request.nameText.IsEmpty() ? productName : request.nameText;
    paths.push_back(m_startMenu.folder().GetPath() + ShortcutNameFor(description));
  }
  return paths;
}

bool SFileInstaller::CommitAll(SInstallProgress* progress) {
  if (!m_result.ok()) return false;
  for (SInstallItem& item : m_items) {
    if (progress != nullptr && progress->IsCancelled()) {
      m_result.Cancel();
      return false;
    }
    if (!CommitItem(&item)) return false;
  }
  return true;
}

void SFileInstaller::FinishAll() {
  for (auto& [dest, backup] : m_backups) {
    backup.Refresh();
    if (backup.Exists() && backup.IsLocked()) backup.Unlock();
    backup.Delete(true);
  }
  m_backups.clear();
}

void SFileInstaller::RollBack() {
  // Committed files go first, so that every backup can take its name back.
  for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
    if (!it->committed) continue;  // the destination still is the old file or nothing
    SFileSpec placed = it->destination;
    if (!placed.Refresh() || !placed.Exists() || placed.IsFolder()) continue;
    if (placed.IsLocked()) placed.Unlock();
    placed.Delete(true);
    RunLog(SString::Substitute(SString(kStrLogRollBackDeleted), placed.GetPath()));
  }
  std::vector<SFileSpec> unrestored;
  for (auto it = m_backups.rbegin(); it != m_backups.rend(); ++it) {
    SFileSpec backup = it->second;
    if (backup.Refresh() && backup.Exists()) {
      if (backup.Rename(it->first.GetName())) {
        RunLog(SString::Substitute(SString(kStrLogRollBackRestored), it->first.GetPath()));
      } else {
        unrestored.push_back(it->second);
      }
    }
  }
  m_backups.clear();
  // Data unpacked but never committed. A temporary name freed by a commit
  // may since have been taken by a backup; a backup that could not be
  // renamed back is never deleted here.
  for (SInstallItem& item : m_items) {
    if (!item.temporary.IsValid()) continue;
    bool isBackup = false;
    for (const auto& pair : unrestored) isBackup = isBackup || pair.Equals(item.temporary);
    if (isBackup) continue;
    SFileSpec temporary = item.temporary;
    if (temporary.Refresh() && temporary.Exists() && !temporary.IsFolder()) {
      temporary.Delete(true);
      RunLog(SString::Substitute(SString(kStrLogRollBackTemporary), temporary.GetPath()));
    }
  }
  for (auto it = m_createdFolders.rbegin(); it != m_createdFolders.rend(); ++it) {
    SFileSpec folder = *it;
    if (folder.Refresh() && folder.Exists() && folder.IsFolder()) {
      folder.Delete(true);
      RunLog(SString::Substitute(SString(kStrLogRollBackFolder), folder.GetPath()));
    }
  }
  m_createdFolders.clear();
}

bool SFileInstaller::CreateLinks(const SString& productName) {
  if (!m_result.ok() || m_links.empty()) return m_result.ok();
  if (!m_startMenu.Get()) {
    Fail(kStrStartMenuPathFailed, SString());
    return false;
  }
  while (!m_links.empty()) {
    const SLinkRequest request = m_links.front();
    m_links.erase(m_links.begin());
    const SString description = request.nameText.IsEmpty() ? productName : request.nameText;
    SString iconPath;
    if (!request.iconFile.IsEmpty()) {
      SFileSpec icon = request.target;
      if (icon.ToParent() && icon.Child(request.iconFile) && icon.Exists() && !icon.IsFolder()) {
        iconPath = icon.GetPath();
      }
    }
    // The shortcut's folder, and the description as its name.
    const SString linkPath = m_startMenu.folder().GetPath() + ShortcutNameFor(description);
    if (!CreateShellLink(request.target.GetPath(), linkPath, description, iconPath,
                         request.iconIndex)) {
      Fail(kStrLinkFailed, request.target.GetName());
    }
  }
  return m_result.ok();
}

bool SFileInstaller::GetLaunchFile(SFileSpec* spec) const {
  if (!m_launchFile.IsValid()) return false;
  *spec = m_launchFile;
  return true;
}
