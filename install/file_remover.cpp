#include "install/file_remover.h"

#include <cstdlib>

#include "framework/file_system.h"
#include "framework/platform.h"
#include "framework/run_log.h"
#include "packlist/pack_list_syntax.h"
#include "string_ids.h"

namespace {

// Times within this many seconds count as the same.
constexpr int64_t kTimeWindow = 2;

bool WithinWindow(SDateTime a, SDateTime b) {
  return std::llabs(static_cast<long long>(a) - static_cast<long long>(b)) <= kTimeWindow;
}

}  // namespace

SString OwnedFileKey(const SFileSpec& installLocation, const SString& pathKey) {
  SString path = installLocation.GetPath();
  while (path.GetLength() > 1 && path[path.GetLength() - 1] == kPathSeparator) path.DropRight(1);
  return path + pathKey;
}

SFileRemover::SFileRemover(const SFileSpec& installLocation)
    : m_location(installLocation), m_folders(installLocation) {
  if (!m_location.IsValid() || !m_location.Exists() || !m_location.IsFolder()) {
    Fail(kStrDestinationInvalid, SString());
  }
}

void SFileRemover::Fail(int messageId, const SString& name) {
  const SString message = SString::Substitute(SString(messageId), name);
  if (m_success) RunLogError(message);
  m_success = false;
  if (m_error.IsEmpty()) m_error = message;
}

SString SFileRemover::PathKeyOf(const SString& leaf) const {
  SString key;
  for (const SString& name : m_nameStack) key += "/" + EscapeName(name);
  if (!leaf.IsEmpty()) key += "/" + EscapeName(leaf);
  return key;
}

bool SFileRemover::EnterFileSet(SFileSet* /*fileSet*/) { return m_success; }
bool SFileRemover::LeaveFileSet(SFileSet* /*fileSet*/) { return m_success; }

bool SFileRemover::EnterFolder(SPackFolder* folder) {
  m_nameStack.push_back(folder->name);
  if (!m_success) return false;
  if (m_skipDepth > 0) {
    ++m_skipDepth;
    return true;
  }
  if ((m_selection != nullptr && !m_selection->Includes(*folder, PathKeyOf(SString()))) ||
      !folder->AppliesToThisWindows() || folder->destination == kDestNone) {
    m_skipDepth = 1;
    return true;
  }
  const FolderFrame* top = m_folderStack.empty() ? nullptr : &m_folderStack.back();
  uint8_t d = folder->destination;
  if (d == kDestNotSet) d = top != nullptr ? top->destination : static_cast<uint8_t>(kDestApplication);
  FolderFrame frame;
  frame.destination = d;
  frame.spec = (top != nullptr && top->destination == d) ? top->spec : m_folders.Folder(d);
  // Only folders of the application folder are ever removed.
  frame.takesPart = d == kDestApplication && frame.spec.Exists() && frame.spec.IsFolder() &&
                    frame.spec.Child(folder->name);
  if (!frame.takesPart) frame.spec.Clear();
  m_folderStack.push_back(frame);
  return true;
}

bool SFileRemover::LeaveFolder(SPackFolder* folder) {
  if (!m_nameStack.empty()) m_nameStack.pop_back();
  if (m_skipDepth > 0) {
    --m_skipDepth;
    return m_success;
  }
  if (m_folderStack.empty()) return m_success;
  FolderFrame frame = m_folderStack.back();
  m_folderStack.pop_back();
  if (!m_success || !frame.takesPart) return m_success;
  SFileSpec spec = frame.spec;
  std::vector<SString> children;
  if (spec.Refresh() && spec.Exists() && spec.IsFolder() && spec.ListChildren(&children) &&
      children.empty() && !spec.Delete(false)) {
    Fail(kStrDeleteFolderFailed, folder->name);
  }
  return m_success;
}

bool SFileRemover::IsUnchanged(const SFileSpec& spec, const SPackFile& file, bool* unchanged) {
  *unchanged = false;
  const file_system::Calls& calls = file_system::SystemCalls();
  file_system::ItemInfo info;
  int status = 0;
  if (!calls.getInfo(spec.GetPath(), &info, &status)) {
    Fail(kStrFileInfoFailed, file.name);
    return false;
  }
  SDateTime modification = 0;
  if (!calls.getDates(spec.GetPath(), nullptr, &modification)) {
    Fail(kStrModificationTimeFailed, file.name);
    return false;
  }
  if (info.size != static_cast<int64_t>(file.datalen) || info.size > UINT32_MAX ||
      !WithinWindow(modification, file.mdate)) {
    return true;
  }
  if (SFileSpec::HasCreationDates()) {
    SDateTime creation = 0;
    if (!calls.getDates(spec.GetPath(), &creation, &modification)) {
      Fail(kStrCreationTimeFailed, file.name);
      return false;
    }
    if (!WithinWindow(creation, file.cdate)) return true;
  }
  *unchanged = true;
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
  if (!m_success) return false;
  if (m_skipDepth > 0) return true;
  const SString key = PathKeyOf(file->name);
  if ((m_selection != nullptr && !m_selection->Includes(*file, key)) ||
      !file->AppliesToThisWindows() || file->destination == kDestNone) {
    return true;
  }
  const FolderFrame* top = m_folderStack.empty() ? nullptr : &m_folderStack.back();
  uint8_t d = file->destination;
  if (d == kDestNotSet) d = top != nullptr ? top->destination : static_cast<uint8_t>(kDestApplication);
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
  SFileSpec spec = (top != nullptr && top->destination == d) ? top->spec : m_location;
  if (!spec.Exists() || !spec.Child(file->name)) return true;
  if (!spec.Exists()) {
    // Gone already (an uninstall cut short and run again): a shortcut to it
    // would lead nowhere, so it goes too.
    if (file->linkKind != kLinkNone) RemoveShortcut(*file);
    return m_success;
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
  return m_success;
}
