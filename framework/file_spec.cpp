// SFileSpec: resolution rules, walking the folder tree, unique names and the
// file operations built from the platform's system calls.
#include "framework/file_spec.h"

#include "framework/install_scope.h"
#include "framework/platform.h"
#include "framework/stream.h"
#include "framework/system_registry.h"
#include "string_ids.h"

namespace {

constexpr int kMaxLeafName = 255;

char g_uniqueCounter[9] = "00000000";

// True for a path that is nothing but a volume root ("/", "C:\").
bool IsBareRoot(const SString& path) { return IsVolumeRootText(path.c_str(), path.GetLength()); }

// The path without its trailing separator (a bare root keeps its own).
SString WithoutTrailingSeparator(const SString& path) {
  SString p = path;
  while (p.GetLength() > 0 && IsPathSeparator(p[p.GetLength() - 1]) && !IsBareRoot(p)) {
    p.DropRight(1);
  }
  return p;
}

int LastSeparator(const SString& path, int before) {
  for (int i = before - 1; i >= 0; --i) {
    if (IsPathSeparator(path[i])) return i;
  }
  return -1;
}

// Folds every "<name>/../" away. The search for the name stops at the
// preceding separator; when there is none, folding stops.
void FoldParentReferences(SString* path) {
  const char dots[5] = {kPathSeparator, '.', '.', kPathSeparator, 0};
  for (;;) {
    const int at = path->Find(dots);
    if (at < 0) return;
    const int start = LastSeparator(*path, at);
    if (start < 0) return;
    path->Delete(start + 1, at + 3 - start);
  }
}

bool PathsEqual(const SString& a, const SString& b) {
  return file_system::PathsIgnoreCase() ? a.CompareNoCase(b) == 0 : a.Compare(b) == 0;
}

bool PathStartsWith(const SString& path, const SString& prefix) {
  return path.StartsWith(prefix, !file_system::PathsIgnoreCase());
}

// Raises the eight-digit decimal counter by one, carrying to the left.
void AdvanceCounter() {
  for (int i = 7; i >= 0; --i) {
    if (g_uniqueCounter[i] < '9') {
      ++g_uniqueCounter[i];
      return;
    }
    g_uniqueCounter[i] = '0';
  }
}

// Moves the current directory out of `folder` (to the volume root) when it
// lies inside: a process cannot remove or rename its own current directory
// on Windows.
void LeaveFolder(const SFileSpec& folder) {
  file_system::Calls& calls = file_system::SystemCalls();
  SString current = calls.currentDirectory();
  if (current.IsEmpty()) return;
  if (!IsPathSeparator(current[current.GetLength() - 1])) current += kPathSeparator;
  if (PathStartsWith(current, folder.GetPath())) {
    const SString root = folder.DriveRoot();
    if (!root.IsEmpty()) calls.changeDirectory(root);
  }
}

bool ValidLeafName(const SString& name) {
  if (name.IsEmpty() || name.GetLength() > kMaxLeafName) return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    const char c = name[i];
    if (IsPathSeparator(c) || c == '\t' || c == '\n' || c == '\r') return false;
  }
  return true;
}

}  // namespace

void SFileSpec::Clear() {
  m_valid = false;
  m_exists = false;
  m_isFolder = false;
  m_info = file_system::ItemInfo();
  m_path.Empty();
  m_name.Empty();
}

bool SFileSpec::Resolve(const SString& input, file_system::FileStatus* status) {
  return ResolveIn(input, status, false);
}

bool SFileSpec::ResolveIn(const SString& input, file_system::FileStatus* status,
                          bool folderKnown) {
  // Copy first: `input` may be our own path.
  SString path = input;
  Clear();
  if (status != nullptr) *status = file_system::FileStatus::kOk;
  if (path.IsEmpty()) return false;
  path = WithoutTrailingSeparator(path);

  file_system::ItemInfo info;
  if (file_system::SystemCalls().getInfo(path, &info, status)) {
    m_valid = true;
    m_exists = true;
    m_isFolder = info.isFolder;
    m_info = info;
    if (m_isFolder && !IsPathSeparator(path[path.GetLength() - 1])) path += kPathSeparator;
  } else {
    // A missing item inside an existing folder is still a valid place. A
    // child's folder was just looked up: it is not asked again.
    const int cut = LastSeparator(path, path.GetLength());
    if (cut < 0) return false;
    if (folderKnown) {
      m_valid = true;
    } else {
      SString parent = path.Left(cut + 1);
      if (!IsBareRoot(parent)) parent = path.Left(cut);
      file_system::ItemInfo parentInfo;
      if (!file_system::SystemCalls().getInfo(parent, &parentInfo, nullptr) ||
          !parentInfo.isFolder) {
        return false;
      }
      m_valid = true;
    }
  }

  FoldParentReferences(&path);
  m_path = path;
  if (m_isFolder) {
    const int end = m_path.GetLength() - 1;
    const int start = LastSeparator(m_path, end);
    m_name = m_path.Mid(start + 1, end - start - 1);
  } else {
    m_name = m_path.Mid(LastSeparator(m_path, m_path.GetLength()) + 1);
  }
  return true;
}

bool SFileSpec::Refresh() { return Resolve(m_path); }

bool SFileSpec::ToParent() {
  const SString path = m_isFolder ? WithoutTrailingSeparator(m_path) : m_path;
  const int cut = IsBareRoot(path) ? -1 : LastSeparator(path, path.GetLength());
  if (cut < 0) {
    Clear();
    return false;
  }
  return Resolve(path.Left(cut + 1));
}

bool SFileSpec::Child(const char* name) {
  if (!m_valid || !m_exists) return false;
  if (!m_isFolder) {
    Clear();
    return false;
  }
  if (name == nullptr) return true;
  // A plain name lies directly in this folder, which exists; a name with
  // a separator in it has a folder of its own to look up.
  bool plain = true;
  for (const char* c = name; *c != 0; ++c) plain = plain && !IsPathSeparator(*c);
  return ResolveIn(m_path + name, nullptr, plain && *name != 0);
}

bool SFileSpec::MakeUniqueName(SString* name, const SString& suffix) const {
  if (!m_valid || !m_exists || !m_isFolder) return false;
  SString ending = suffix;
  if (!ending.StartsWith(".")) ending.Insert(0, '.');
  // Eight digits give 10^8 names; past that every name is taken.
  for (int tries = 0; tries < 100000000; ++tries) {
    const SString candidate = SString(g_uniqueCounter) + ending;
    SFileSpec probe;
    if (!probe.ResolveIn(m_path + candidate, nullptr, true)) return false;
    if (!probe.Exists()) {
      *name = candidate;
      return true;
    }
    AdvanceCounter();
  }
  return false;
}

void SFileSpec::SetUniqueNameCounterForTesting(const char* eightDigits) {
  for (int i = 0; i < 8; ++i) g_uniqueCounter[i] = eightDigits[i];
}

bool SFileSpec::HasCreationDates() { return file_system::KeepsCreationDates(); }

bool SFileSpec::GetSpecialFolder(int kind) {
  if (kind == kSandboxFolder) return ResolveSandbox();
  if (kind == kHandOffFolder) return ResolveHandOffFolder();
  SString path;
  if (kind < kSystemFolder || kind > kApplicationSupportFolder ||
      !file_system::SpecialFolderPath(kind, &path)) {
    Clear();
    return false;
  }
  return Resolve(path);
}

// The platform layer answers only with a folder that is private to this
// user; it must then resolve as an existing folder.
bool SFileSpec::ResolveHandOffFolder() {
  SString path;
  if (!file_system::SpecialFolderPath(kHandOffFolder, &path) || !Resolve(path) || !m_exists ||
      !m_isFolder) {
    Clear();
    return false;
  }
  return true;
}

bool IsTrustedHandOffFile(const SFileSpec& file) {
  if (!file.Exists() || file.IsFolder()) return false;
  SFileSpec folder;
  if (!folder.GetSpecialFolder(SFileSpec::kHandOffFolder)) return false;
  // Directly in the folder: its parent is the hand-off folder itself.
  SFileSpec parent = file;
  if (!parent.ToParent() || !parent.Equals(folder)) return false;
  return file_system::IsOwnPrivateFile(file.GetPath());
}

// The shared files folder of the install scope (framework/install_scope.h),
// then the maker's folder and its "Internet" folder inside, each created
// when missing.
bool SFileSpec::ResolveSandbox() {
  Clear();
  SString base;
  if (SharedFilesBasePath(CurrentInstallScope(), &base)) {
    Resolve(base);
    // "Common Files" is made only inside a program files folder that exists.
    SFileSpec parent = *this;
    if (m_valid && !m_exists && (!parent.ToParent() || !parent.Exists())) Clear();
    if (m_exists && !m_isFolder) Clear();
  }
  if (m_valid && !m_exists) CreateFolder();
  const int children[2] = {kStrMakerFolder, kStrInternetFolder};
  for (int id : children) {
    if (!m_valid || !m_exists || !m_isFolder) break;
    Child(SString(id));
    if (m_valid && !m_exists) CreateFolder();
  }
  if (!m_valid || !m_exists || !m_isFolder) {
    Clear();
    return false;
  }
  return true;
}

SString SFileSpec::DriveRoot() const {
  if (!m_valid) return SString();
  return file_system::DriveRootOf(m_path);
}

uint16_t SFileSpec::DriveFlags() const {
  if (!m_valid) return kDriveUndetermined;
  return file_system::DriveFlagsOf(DriveRoot());
}

bool SFileSpec::GetFreeSpace(uint64_t* freeBytes, uint64_t* totalBytes, uint32_t* unit) const {
  *freeBytes = 0;
  *totalBytes = 0;
  *unit = 1;
  if (!m_valid) return false;
  // Asked at the item's nearest existing folder, not at its drive's root:
  // a folder on the way may be the mount point of another, smaller volume.
  SString at = m_path;
  file_system::ItemInfo info;
  while (!(file_system::SystemCalls().getInfo(at.c_str(), &info, nullptr) && info.isFolder)) {
    const SString path = WithoutTrailingSeparator(at);
    const int cut = IsBareRoot(path) ? -1 : LastSeparator(path, path.GetLength());
    if (cut < 0) {
      at = DriveRoot();
      break;
    }
    at = path.Left(cut + 1);
  }
  if (at.IsEmpty()) return false;
  return file_system::FreeSpaceOf(at, freeBytes, totalBytes, unit);
}

bool SFileSpec::IsHidden() const {
  if (!m_exists || m_isFolder) return false;
  file_system::ItemInfo info;
  return file_system::SystemCalls().getInfo(m_path, &info, nullptr) && info.hidden;
}

bool SFileSpec::SetHidden(bool on) {
  if (!m_exists || m_isFolder) return false;
  return file_system::SystemCalls().setHidden(m_path, on);
}

bool SFileSpec::IsLocked() const {
  if (!m_exists || m_isFolder) return false;
  file_system::ItemInfo info;
  return file_system::SystemCalls().getInfo(m_path, &info, nullptr) && info.readOnly;
}

bool SFileSpec::Lock() {
  if (!m_exists || m_isFolder) return false;
  return file_system::SystemCalls().setReadOnly(m_path, true);
}

bool SFileSpec::Unlock() {
  if (!m_exists || m_isFolder) return false;
  return file_system::SystemCalls().setReadOnly(m_path, false);
}

int64_t SFileSpec::GetSize() const {
  if (!m_exists || m_isFolder) return -1;
  file_system::ItemInfo info;
  if (!file_system::SystemCalls().getInfo(m_path, &info, nullptr) || info.isFolder) return -1;
  return info.size;
}

SDateTime SFileSpec::GetModificationDate() const {
  if (!m_exists) return 0;
  SDateTime modification = 0;
  if (!file_system::SystemCalls().getDates(WithoutTrailingSeparator(m_path), nullptr,
                                           &modification)) {
    return 0;
  }
  return modification;
}

SDateTime SFileSpec::GetCreationDate() const {
  if (!m_exists || !HasCreationDates()) return 0;
  SDateTime creation = 0;
  SDateTime modification = 0;
  if (!file_system::SystemCalls().getDates(WithoutTrailingSeparator(m_path), &creation,
                                           &modification)) {
    return 0;
  }
  return creation;
}

bool SFileSpec::SetModificationDate(SDateTime date) {
  if (!m_exists) return false;
  return file_system::SystemCalls().setDates(WithoutTrailingSeparator(m_path), nullptr, date, 0);
}

bool SFileSpec::SetDates(SDateTime creation, SDateTime modification) {
  if (!m_exists) return false;
  return file_system::SystemCalls().setDates(WithoutTrailingSeparator(m_path), &creation,
                                             modification, 0);
}

bool SFileSpec::IsLink() const {
  if (!m_exists) return false;
  file_system::ItemInfo info;
  // Without the trailing separator: with it, the system looks through a
  // link to the folder it points at.
  return file_system::SystemCalls().getInfo(WithoutTrailingSeparator(m_path), &info, nullptr) &&
         info.isLink;
}

bool SFileSpec::CreateEmptyFile() {
  if (!m_valid || m_exists) return false;
  if (!file_system::SystemCalls().createNewFile(m_path)) return false;
  m_exists = true;
  m_isFolder = false;
  return true;
}

bool SFileSpec::CreateFolder() {
  if (!m_valid) return false;
  if (m_exists) return m_isFolder;
  if (!file_system::SystemCalls().createFolder(WithoutTrailingSeparator(m_path))) return false;
  if (!IsPathSeparator(m_path[m_path.GetLength() - 1])) m_path += kPathSeparator;
  m_exists = true;
  m_isFolder = true;
  return true;
}

bool SFileSpec::ListChildren(std::vector<SString>* names) const {
  names->clear();
  if (!m_exists || !m_isFolder) return false;
  return file_system::SystemCalls().listFolder(WithoutTrailingSeparator(m_path), names);
}

bool SFileSpec::Delete(bool continueOnFailure) {
  if (!m_valid) return false;
  if (!m_exists) return true;
  file_system::Calls& calls = file_system::SystemCalls();
  const SString bare = WithoutTrailingSeparator(m_path);

  // A link is removed itself, never what it points at.
  file_system::ItemInfo info;
  const bool isLink = calls.getInfo(bare, &info, nullptr) && info.isLink;

  if (!m_isFolder) {
    if (!calls.deleteFile(bare)) return false;
    m_exists = false;
    return true;
  }
  if (isLink) {
    // POSIX removes a link to a folder like a file, Windows a junction like
    // a folder.
    if (!calls.deleteFile(bare) && !calls.removeFolder(bare)) return false;
    m_exists = false;
    m_isFolder = false;
    return true;
  }

  bool ok = true;
  std::vector<SString> names;
  if (!calls.listFolder(bare, &names)) return false;
  for (const SString& name : names) {
    SFileSpec child(m_path + name);
    if (!child.Delete(continueOnFailure)) {
      ok = false;
      if (!continueOnFailure) return false;
    }
  }
  LeaveFolder(*this);
  if (!calls.removeFolder(bare)) return false;
  m_exists = false;
  m_isFolder = false;
  return ok;
}

bool SFileSpec::Rename(const SString& newName) {
  if (!ValidLeafName(newName) || !m_valid) return false;
  const SString bare = WithoutTrailingSeparator(m_path);
  const int cut = LastSeparator(bare, bare.GetLength());
  if (cut < 0) return false;
  SString newPath = bare.Left(cut + 1) + newName;
  if (m_exists) {
    // The target lies beside this existing item: its folder exists.
    SFileSpec target;
    if (!target.ResolveIn(newPath, nullptr, true) || target.Exists()) return false;
    if (m_isFolder) LeaveFolder(*this);
    if (!file_system::SystemCalls().moveItem(bare, newPath)) return false;
  }
  if (m_isFolder) newPath += kPathSeparator;
  m_path = newPath;
  m_name = newName;
  return true;
}

bool SFileSpec::MoveTo(const SFileSpec& folder) {
  if (!m_exists || !folder.Exists() || !folder.IsFolder()) return false;
  // A folder cannot go into itself or its own subfolders.
  if (m_isFolder && folder.IsInside(*this)) return false;
  const SString bare = WithoutTrailingSeparator(m_path);
  const SString destination = folder.GetPath() + m_name;
  SFileSpec target(destination);
  if (!target.IsValid() || target.Exists()) return false;
  if (m_isFolder) LeaveFolder(*this);
  if (!file_system::SystemCalls().moveItem(bare, destination)) {
    // Another volume: copy, then delete the source.
    if (!CopyTo(folder)) return false;
    if (!Delete(false)) return false;
  }
  return Resolve(destination);
}

bool SFileSpec::CopyTo(const SFileSpec& folder, const SString& newName) const {
  if (!m_exists || !folder.Exists() || !folder.IsFolder()) return false;
  const SString name = newName.IsEmpty() ? m_name : newName;
  if (!ValidLeafName(name)) return false;
  if (m_isFolder) return CopyFolderTo(folder, name);
  return CopyFileTo(folder.GetPath() + name);
}

bool SFileSpec::CopyFileTo(const SString& destination) const {
  file_system::Calls& calls = file_system::SystemCalls();
  SFileStream in;
  if (!in.Open(m_path, SFileStream::kRead)) return false;
  SFileStream out;
  if (!out.Open(destination, SFileStream::kCreateNew)) return false;
  char buffer[64 * 1024];
  bool ok = true;
  for (;;) {
    const int64_t n = in.ReadSome(buffer, sizeof buffer);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    if (!out.Write(buffer, n)) {
      ok = false;
      break;
    }
  }
  in.Close();
  if (!out.Close()) ok = false;
  if (ok) ok = calls.copyTimesAndAttributes(m_path, destination);
  if (!ok) {
    calls.setReadOnly(destination, false);
    calls.deleteFile(destination);
  }
  return ok;
}

bool SFileSpec::CopyFolderTo(const SFileSpec& folder, const SString& name) const {
  // Copying a folder into itself would never end.
  if (folder.IsInside(*this)) return false;
  SFileSpec target(folder.GetPath() + name);
  if (!target.CreateFolder()) return false;
  std::vector<SString> names;
  if (!ListChildren(&names)) return false;
  for (const SString& child : names) {
    SFileSpec item(m_path + child);
    if (!item.CopyTo(target)) return false;
  }
  return true;
}

bool SFileSpec::Equals(const SFileSpec& other) const {
  if (m_valid != other.m_valid) return false;
  if (!m_valid) return true;
  return PathsEqual(m_path, other.m_path);
}

bool SFileSpec::IsInside(const SFileSpec& folder) const {
  // Only a folder path (ending with a separator) can hold anything: "/a/b"
  // is no prefix folder of "/a/bc".
  if (!m_exists || !folder.m_valid || folder.m_path.IsEmpty() ||
      !IsPathSeparator(folder.m_path[folder.m_path.GetLength() - 1])) {
    return false;
  }
  return PathStartsWith(m_path, folder.m_path);
}

namespace {

// Absolute, and no component that is empty, "." or "..". A volume root
// ("/", "C:\", "\\server\share\") ends with its own separator, which
// counts as no empty component.
bool IsPlainAbsolutePath(const SString& path) {
  const int length = path.GetLength();
  if (!IsAbsolutePathText(path.c_str(), length)) return false;
  int start = 0;
  // A UNC path's leading pair of separators is its form, not a component.
  if (length >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) start = 2;
  int componentStart = -1;
  for (int i = start; i <= length; ++i) {
    const bool end = i == length || IsPathSeparator(path[i]);
    if (!end) {
      if (componentStart < 0) componentStart = i;
      continue;
    }
    if (componentStart >= 0) {
      // "." or "..", compared in place: this runs for every entry of every
      // fileset against every guarded folder.
      const int size = i - componentStart;
      if ((size == 1 || size == 2) && path[componentStart] == '.' &&
          path[i - 1] == '.') {
        return false;
      }
    } else if (i > start && i < length) {
      return false;  // two separators in a row
    }
    componentStart = -1;
  }
  return true;
}

}  // namespace

SString WithoutFinalSeparator(const SString& path) {
  SString bare = path;
  while (bare.GetLength() > 1 && IsPathSeparator(bare[bare.GetLength() - 1])) bare.DropRight(1);
  return bare;
}

bool MakeMissingFolders(const SString& path, std::vector<SString>* made) {
  // The missing folders, innermost first, up to the first that exists.
  std::vector<SString> missing;
  SString folder = path;
  while (!folder.IsEmpty() && !SFileSpec(folder).Exists()) {
    missing.push_back(folder);
    while (!folder.IsEmpty() && IsPathSeparator(folder[folder.GetLength() - 1])) {
      folder = folder.Left(folder.GetLength() - 1);
    }
    int cut = folder.GetLength() - 1;
    while (cut >= 0 && !IsPathSeparator(folder[cut])) --cut;
    if (cut < 0) return false;
    folder = folder.Left(cut + 1);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    SFileSpec spec(*it);
    if (spec.CreateFolder()) {
      if (made != nullptr) made->push_back(*it);
      continue;
    }
    const SFileSpec there(*it);
    if (!there.Exists() || !there.IsFolder()) return false;
  }
  return true;
}

bool PathLiesIn(const SString& path, const SString& folder) {
  if (folder.IsEmpty()) return false;
  const SString bareFolder = WithoutTrailingSeparator(folder);
  const SString barePath = WithoutTrailingSeparator(path);
  bool inside = PathsEqual(barePath, bareFolder);
  if (!inside) {
    const SString prefix = IsPathSeparator(bareFolder[bareFolder.GetLength() - 1])
                               ? bareFolder
                               : bareFolder + SString(&kPathSeparator, 1);
    inside = PathStartsWith(barePath, prefix);
  }
  // The texts are compared first: most paths asked about (every entry of a
  // fileset against each guarded folder) part early, and only a path that
  // would lie inside is read component by component.
  return inside && IsPlainAbsolutePath(path) && IsPlainAbsolutePath(folder);
}
