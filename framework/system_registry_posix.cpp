// The registry stand-in on POSIX: a text store at
// $XDG_CONFIG_HOME/orva/registry.ini (default ~/.config/orva/registry.ini),
// one section per key path, named "HKLM\..." or "HKCU\...". A key exists
// while a section for it or for one of its subkeys exists.
//
// Each call reads the store and each change writes it back, so that the
// installer and its helper programs see each other's values. A change holds
// an advisory lock (flock on "registry.ini.lock" beside the store) from
// reading to writing back, so that two programs changing it at once do not
// lose each other's values; the store is replaced in one step (SIniFile), so
// a reader never needs the lock.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "framework/file_spec.h"
#include "framework/ini_file.h"
#include "framework/system_registry.h"

namespace {

constexpr const char* kCurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";

// The folder and file of the store.
bool StorePath(SString* folder, SString* file) {
  SString config;
  if (!file_system::SpecialFolderPath(SFileSpec::kWindowsFolder, &config)) return false;
  *folder = config + "/orva";
  *file = *folder + "/registry.ini";
  return true;
}

// Holds the store's lock while it lives.
class SStoreLock {
 public:
  SStoreLock() = default;
  SStoreLock(const SStoreLock&) = delete;
  SStoreLock& operator=(const SStoreLock&) = delete;
  ~SStoreLock() {
    if (m_fd >= 0) close(m_fd);  // closing releases the lock
  }

  // Waits for the lock of the store `file`. The lock file is never followed
  // through a link.
  bool Take(const SString& file) {
    const SString path = file + ".lock";
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0) return false;
    int result;
    do {
      result = flock(m_fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result == 0;
  }

 private:
  int m_fd = -1;
};

// Opens the store. For a change (`lock` given) the folder is created when
// missing and the lock taken first.
bool OpenStore(SIniFile* ini, SStoreLock* lock) {
  SString folder;
  SString file;
  if (!StorePath(&folder, &file)) return false;
  if (lock != nullptr) {
    SFileSpec spec(folder);
    if (!spec.IsValid() || !spec.CreateFolder() || !lock->Take(file)) return false;
  }
  return ini->Open(file);
}

// "HKLM\Software\..." without a trailing "\"; empty for an empty path.
SString SectionName(SRegistryRoot root, const SString& keyPath) {
  SString path = keyPath;
  while (path.StartsWith("\\")) path.DropLeft(1);
  while (path.EndsWith("\\")) path.DropRight(1);
  if (path.IsEmpty()) return SString();
  return SString(root == SRegistryRoot::kLocalMachine ? "HKLM\\" : "HKCU\\") + path;
}

bool IsDecimal(const SString& text) {
  if (text.IsEmpty() || text.GetLength() > 10) return false;
  for (int i = 0; i < text.GetLength(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

}  // namespace

bool SSystemRegistry::ReadString(SRegistryRoot root, const SString& keyPath,
                                 const SString& valueName, SString* value) {
  value->Empty();
  SIniFile ini;
  const SString section = SectionName(root, keyPath);
  if (section.IsEmpty() || !OpenStore(&ini, nullptr)) return false;
  return ini.Get(section, valueName, value);
}

bool SSystemRegistry::ReadNumber(SRegistryRoot root, const SString& keyPath,
                                 const SString& valueName, uint32_t* value) {
  *value = 0;
  SString text;
  if (!ReadString(root, keyPath, valueName, &text) || !IsDecimal(text)) return false;
  uint32_t number = 0;
  if (!text.ToUInt(&number)) return false;
  *value = number;
  return true;
}

bool SSystemRegistry::WriteString(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName, const SString& value) {
  SStoreLock lock;
  SIniFile ini;
  const SString section = SectionName(root, keyPath);
  if (section.IsEmpty() || !OpenStore(&ini, &lock)) return false;
  if (!ini.Set(section, valueName, value)) return false;
  return ini.Save();
}

bool SSystemRegistry::WriteNumber(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName, uint32_t value) {
  return WriteString(root, keyPath, valueName, SString::FromUInt(value));
}

bool SSystemRegistry::DeleteValue(SRegistryRoot root, const SString& keyPath,
                                  const SString& valueName) {
  SStoreLock lock;
  SIniFile ini;
  const SString section = SectionName(root, keyPath);
  if (section.IsEmpty() || !OpenStore(&ini, &lock)) return false;
  if (!ini.DeleteValue(section, valueName)) return false;
  return ini.Save();
}

bool SSystemRegistry::DeleteKey(SRegistryRoot root, const SString& keyPath) {
  SStoreLock lock;
  SIniFile ini;
  const SString section = SectionName(root, keyPath);
  if (section.IsEmpty() || !OpenStore(&ini, &lock)) return false;
  const SString below = section + "\\";
  bool found = false;
  for (const SString& name : ini.Sections()) {
    if (name.CompareNoCase(section) == 0 || name.StartsWith(below, false)) {
      ini.DeleteSection(name);
      found = true;
    }
  }
  return found && ini.Save();
}

bool SSystemRegistry::EnumerateSubkeys(SRegistryRoot root, const SString& keyPath,
                                       std::vector<SString>* names) {
  names->clear();
  SIniFile ini;
  const SString section = SectionName(root, keyPath);
  if (section.IsEmpty() || !OpenStore(&ini, nullptr)) return false;
  const SString below = section + "\\";
  bool exists = false;
  for (const SString& name : ini.Sections()) {
    if (name.CompareNoCase(section) == 0) {
      exists = true;
    } else if (name.StartsWith(below, false)) {
      exists = true;
      SString child = name.Mid(below.GetLength());
      const int cut = child.Find('\\');
      if (cut >= 0) child = child.Left(cut);
      bool known = false;
      for (const SString& n : *names) known = known || n.CompareNoCase(child) == 0;
      if (!known && !child.IsEmpty()) names->push_back(child);
    }
  }
  return exists;
}

bool SSystemRegistry::ReadWindowsSetting(const char* valueName, SString* value) {
  if (ReadString(SRegistryRoot::kLocalMachine, kCurrentVersionKey, valueName, value)) return true;
  SString name(valueName);
  if (name.CompareNoCase("CommonFilesDir") == 0) {
    *value = file_system::DefaultCommonFilesPath();
    return !value->IsEmpty();
  }
  if (name.CompareNoCase("ProgramFilesDir") == 0) {
    const char* home = getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    // Created when missing, as Windows always has its own.
    SFileSpec folder(SString(home) + "/.local");
    folder.CreateFolder();
    if (!folder.Child("opt") || !folder.CreateFolder()) return false;
    // Without the trailing separator, as the registry keeps folders.
    *value = SString(home) + "/.local/opt";
    return true;
  }
  return false;
}
