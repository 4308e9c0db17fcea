#include "install/file_remover.h"

#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "install/up_to_date.h"
#include "packlist/pack_list_syntax.h"
#include "string_ids.h"

SString OwnedFileKey(const SFileSpec& installLocation, const SString& pathKey) {
  return WithoutFinalSeparator(installLocation.GetPath()) + pathKey;
}

SFileRemover::SFileRemover(const SFileSpec& installLocation)
    : m_location(installLocation), m_folders(installLocation) {
  if (!m_location.IsValid() || !m_location.Exists() || !m_location.IsFolder()) {
    Fail(kStrDestinationInvalid, SString());
  }
}

void SFileRemover::Fail(int messageId, const SString& name) {
  Fail(SString::Substitute(SString(messageId), name));
}

void SFileRemover::Fail(const SString& message) {
  // Later failures are consequences of the first; the log names the cause.
  if (m_result.ok()) RunLogError(message);
  m_result.Fail(message);
}

bool SFileRemover::EnterFileSet(SFileSet* /*fileSet*/) { return m_result.ok(); }
bool SFileRemover::LeaveFileSet(SFileSet* /*fileSet*/) { return m_result.ok(); }

bool SFileRemover::EnterFolder(SPackFolder* folder) {
  if (!m_walk.EnterFolder(folder->name)) return m_result.ok();
  if (!m_result.ok()) return false;
  if ((m_selection != nullptr && !m_selection->Includes(*folder, m_walk.PathKeyOf(SString()))) ||
      !folder->AppliesToThisWindows() || folder->destination == kDestNone) {
    m_walk.SkipFolder();
    return true;
  }
  const uint8_t d = m_frames.Effective(folder->destination);
  SFileSpec spec = m_frames.FolderFor(d);
  // Only folders of the application folder are ever removed.
  const bool takesPart =
      d == kDestApplication && spec.Exists() && spec.IsFolder() && spec.Child(folder->name);
  if (!takesPart) spec.Clear();
  m_frames.Push(spec, d);
  return true;
}

bool SFileRemover::LeaveFolder(SPackFolder* folder) {
  if (!m_walk.LeaveFolder() || m_frames.Top() == nullptr) return m_result.ok();
  SFileSpec spec = *m_frames.Top();
  m_frames.Pop();
  // A folder that does not take part has a cleared reference.
  if (!m_result.ok() || !spec.IsValid()) return m_result.ok();
  std::vector<SString> children;
  if (spec.Refresh() && spec.Exists() && spec.IsFolder() && spec.ListChildren(&children) &&
      children.empty() && !spec.Delete(false)) {
    Fail(kStrDeleteFolderFailed, folder->name);
  }
  return m_result.ok();
}

bool SFileRemover::IsUnchanged(const SFileSpec& spec, const SPackFile& file, bool* unchanged) {
  *unchanged = false;
  file_system::ItemInfo info;
  SExistingFile existing;
  const SResult read = ReadExistingFile(spec.GetPath(), file, &info, &existing);
  if (!read.ok()) {
    Fail(read.error());
    return false;
  }
  *unchanged = IsSameAsEntry(existing, file);
  return true;
}

void SFileRemover::RemoveShortcut(const SPackFile& file) {
  if (!m_startMenu.Get()) return;
  // Named as the installer named it: the entry's own text, else the
  // product's name, else the file's.
  SString description = file.linkKind == kLinkExplicit ? file.linkTarget : SString();
  if (description.IsEmpty()) description = m_productName;
  SString leaf;
  if (description.IsEmpty()) {
    leaf = ShortcutFileName(file.name);
  } else {
    leaf = ShortcutNameFor(description);
  }
  SFileSpec shortcut = m_startMenu.folder();
  if (shortcut.Child(leaf) && shortcut.Exists() && !shortcut.IsFolder() && !shortcut.Delete(false)) {
    Fail(kStrDeleteShortcutFailed, file.name);
    return;
  }
  SFileSpec maker = m_startMenu.folder();
  std::vector<SString> children;
  if (maker.Refresh() && maker.ListChildren(&children) && children.empty()) maker.Delete(false);
}

bool SFileRemover::VisitFile(SPackFile* file) {
  if (!m_result.ok()) return false;
  if (m_walk.Skipping()) return true;
  const SString key = m_walk.PathKeyOf(file->name);
  if ((m_selection != nullptr && !m_selection->Includes(*file, key)) ||
      !file->AppliesToThisWindows() || file->destination == kDestNone) {
    return true;
  }
  const uint8_t d = m_frames.Effective(file->destination);
  if (d != kDestApplication) return true;
  if (m_shared != nullptr && m_shared->count(key) != 0) {
    RunLog(SString::Substitute(SString(kStrLogSkipped), key, SString(kStrLogSkipReasonStillUsed)));
    return true;
  }
  if (m_otherOwners != nullptr) {
    // Two products may place the same file; it belongs to them both.
    const auto owner = m_otherOwners->find(OwnedFileKey(m_location, key));
    if (owner != m_otherOwners->end()) {
      RunLog(SString::Substitute(
          SString(kStrLogSkipped), key,
          SString::Substitute(SString(kStrLogSkipReasonOtherProduct), owner->second)));
      return true;
    }
  }
  // The folder this file was placed in; the location itself at the top.
  SFileSpec spec = m_frames.FolderFor(d);
  if (!spec.Exists() || !spec.Child(file->name)) return true;
  if (!spec.Exists()) {
    // Gone already (an uninstall cut short and run again): a shortcut to it
    // would lead nowhere, so it goes too.
    if (file->linkKind != kLinkNone) RemoveShortcut(*file);
    return m_result.ok();
  }
  if (spec.IsFolder()) return true;

  bool unchanged = false;
  if (!IsUnchanged(spec, *file, &unchanged)) return false;
  if (!unchanged) {
    ++m_kept;
    RunLog(SString::Substitute(SString(kStrLogKeptChanged), spec.GetPath()));
    return true;
  }
  if (spec.IsLocked()) {
    // A read-only file is deleted only when the list made it read-only; one
    // the user locked stays, on every system alike.
    if (file->locked == 0) {
      Fail(kStrDeleteFileFailed, file->name);
      return false;
    }
    if (!spec.Unlock()) {
      Fail(kStrUnlockFailed, file->name);
      return false;
    }
  }
  if (!spec.Delete(false)) {
    Fail(kStrDeleteFileFailed, file->name);
    return false;
  }
  ++m_removed;
  RunLog(SString::Substitute(SString(kStrLogRemoved), spec.GetPath(),
                             SString::FromUInt(static_cast<uint32_t>(file->datalen))));
  if (file->linkKind != kLinkNone) RemoveShortcut(*file);
  return m_result.ok();
}
