// The file system calls on POSIX (file_system.h), and the stand-ins for the
// Windows folders and volumes: special folders under HOME and the XDG
// folders, the mount point as the drive root, write permission bits as
// "locked". File contents go through C streams over descriptors opened with
// the mode's flags; positions are 64-bit.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "framework/file_spec.h"
#include "framework/file_system.h"

namespace file_system {
namespace {

FileStatus StatusFromErrno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return FileStatus::kNotFound;
    case ETXTBSY:
    case EBUSY:
      return FileStatus::kInUse;
    default:
      return FileStatus::kOtherError;
  }
}

bool GetInfo(const char* path, ItemInfo* info, FileStatus* status) {
  // One look-up for all but a link: what lstat sees of any other item is
  // what stat would see. Only a link is followed, by a second call.
  struct stat st;
  if (lstat(path, &st) != 0) {
    if (status != nullptr) *status = StatusFromErrno(errno);
    return false;
  }
  const bool linked = S_ISLNK(st.st_mode);
  if (linked && stat(path, &st) != 0) {
    // A dangling link: it exists, as a file, so that it can be deleted.
    *info = ItemInfo();
    info->isLink = true;
    return true;
  }
  info->isFolder = S_ISDIR(st.st_mode);
  info->isLink = linked;
  info->hidden = false;
  info->readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  info->size = static_cast<int64_t>(st.st_size);
  info->modificationKnown =
      UnixTimeToDateTime(static_cast<int64_t>(st.st_mtim.tv_sec), &info->modification);
  return true;
}

bool DeleteFile(const char* path) { return unlink(path) == 0; }

bool RemoveFolder(const char* path) { return rmdir(path) == 0; }

bool CreateFolder(const char* path) { return mkdir(path, 0777) == 0; }

bool CreateNewFile(const char* path) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  return close(fd) == 0;
}

bool MoveItem(const char* from, const char* to) {
  // rename() would silently replace an existing file; the Windows call this
  // stands in for never does.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  if (lstat(to, &st) == 0) return false;
  return rename(from, to) == 0;
}

// rename() replaces an existing file in one step.
bool ReplaceWithNewFile(const char* from, const char* to) { return rename(from, to) == 0; }

bool ListFolder(const char* path, std::vector<SString>* names) {
  names->clear();
  DIR* dir = opendir(path);
  if (dir == nullptr) return false;
  while (struct dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(SString(entry->d_name));
  }
  closedir(dir);
  return true;
}

bool SetReadOnly(const char* path, bool on) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  const mode_t mode = on ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                         : (st.st_mode | S_IWUSR);
  return chmod(path, mode & 07777) == 0;
}

bool SetHidden(const char* path, bool) {
  // Not kept on this system; the file only has to be there.
  struct stat st;
  return stat(path, &st) == 0;
}

bool SetPermissions(const char* path, uint16_t mode) {
  return chmod(path, static_cast<mode_t>(mode & 07777)) == 0;
}

bool CopyTimesAndAttributes(const char* from, const char* to) {
  struct stat st;
  if (stat(from, &st) != 0) return false;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (utimensat(AT_FDCWD, to, times, 0) != 0) return false;
  return chmod(to, st.st_mode & 07777) == 0;
}

bool GetDates(const char* path, SDateTime* creation, SDateTime* modification) {
  struct stat st;
  if (stat(path, &st) != 0) return false;
  if (creation != nullptr) *creation = 0;  // not kept here
  return UnixTimeToDateTime(static_cast<int64_t>(st.st_mtim.tv_sec), modification);
}

bool SetDates(const char* path, const SDateTime* /*creation: not kept here*/,
              SDateTime modification, int milliseconds) {
  int64_t seconds = 0;
  if (milliseconds < 0 || milliseconds > 999) return false;
  if (!DateTimeToUnixTime(modification, &seconds)) return false;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(milliseconds) * 1000000L;
  return utimensat(AT_FDCWD, path, times, 0) == 0;
}

SString CurrentDirectory() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) return SString();
  return SString(buffer);
}

bool ChangeDirectory(const char* path) { return chdir(path) == 0; }

FILE* Stream(FileHandle* file) { return reinterpret_cast<FILE*>(file); }

FileHandle* FileOpen(const char* path, OpenMode mode) {
  int flags = O_CLOEXEC;
  const char* fmode = "rb";
  switch (mode) {
    case OpenMode::kRead:
      flags |= O_RDONLY;
      fmode = "rb";
      break;
    case OpenMode::kWrite:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      fmode = "wb";
      break;
    case OpenMode::kCreateNew:
    case OpenMode::kCreatePrivate:
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      fmode = "wb";
      break;
    case OpenMode::kReadWrite:
      flags |= O_RDWR;
      fmode = "r+b";
      break;
    case OpenMode::kAppend:
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      fmode = "ab";
      break;
  }
  const int fd = open(path, flags, mode == OpenMode::kCreatePrivate ? 0600 : 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE* f = fdopen(fd, fmode);
  if (f == nullptr) close(fd);
  return reinterpret_cast<FileHandle*>(f);
}

int64_t FileRead(FileHandle* file, void* bytes, int64_t count) {
  const size_t n = fread(bytes, 1, static_cast<size_t>(count), Stream(file));
  if (n == 0 && ferror(Stream(file))) return -1;
  return static_cast<int64_t>(n);
}

int64_t FileWrite(FileHandle* file, const void* bytes, int64_t count) {
  return static_cast<int64_t>(fwrite(bytes, 1, static_cast<size_t>(count), Stream(file)));
}

bool FileFlush(FileHandle* file) { return fflush(Stream(file)) == 0; }

bool FileSync(FileHandle* file) {
  return fflush(Stream(file)) == 0 && fsync(fileno(Stream(file))) == 0;
}

bool SyncFolder(const char* path) {
  const int fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

bool SyncVolumeOf(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = syncfs(fd) == 0;
  return close(fd) == 0 && synced;
}

bool FileSeek(FileHandle* file, int64_t position) {
  return fseeko(Stream(file), static_cast<off_t>(position), SEEK_SET) == 0;
}

int64_t FileTell(FileHandle* file) { return static_cast<int64_t>(ftello(Stream(file))); }

int64_t FileLength(FileHandle* file) {
  struct stat st;
  if (fstat(fileno(Stream(file)), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool FileTruncate(FileHandle* file, int64_t length) {
  if (length < 0 || fflush(Stream(file)) != 0) return false;
  return ftruncate(fileno(Stream(file)), static_cast<off_t>(length)) == 0;
}

bool FileClose(FileHandle* file) { return fclose(Stream(file)) == 0; }

// $NAME when it is set to an absolute path (relative XDG values are to be
// ignored), else HOME followed by `fallback`.
bool FolderFromEnvironment(const char* name, const char* fallback, std::string* path) {
  const char* value = name != nullptr ? getenv(name) : nullptr;
  if (value != nullptr && value[0] == '/') {
    *path = value;
    return true;
  }
  const char* home = getenv("HOME");
  if (home == nullptr || home[0] != '/') return false;
  *path = std::string(home) + fallback;
  return true;
}

// mkdir -p: each missing folder on the way is created.
bool MakeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The hand-off folder: "orva" in the user's runtime folder, else in the
// user's cache folder. Created private (0700) when missing; an existing one
// must be a real folder (not a link), owned by this user, that nobody else
// may write to: another user who could put a list there could make the
// installer act on it.
bool HandOffFolder(std::string* path) {
  std::string base;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    base = runtime;
  } else if (!FolderFromEnvironment("XDG_CACHE_HOME", "/.cache", &base) || !MakeFolders(base)) {
    return false;
  }
  const std::string folder = base + "/orva";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return false;
  }
  *path = folder;
  return true;
}

}  // namespace

const Calls& DefaultSystemCalls() {
  static const Calls calls = {
      .getInfo = GetInfo,
      .deleteFile = DeleteFile,
      .removeFolder = RemoveFolder,
      .createFolder = CreateFolder,
      .createNewFile = CreateNewFile,
      .moveItem = MoveItem,
      .replaceWithNewFile = ReplaceWithNewFile,
      .listFolder = ListFolder,
      .setReadOnly = SetReadOnly,
      .setHidden = SetHidden,
      .setPermissions = SetPermissions,
      .copyTimesAndAttributes = CopyTimesAndAttributes,
      .getDates = GetDates,
      .setDates = SetDates,
      .currentDirectory = CurrentDirectory,
      .changeDirectory = ChangeDirectory,
      .openFile = FileOpen,
      .readFile = FileRead,
      .writeFile = FileWrite,
      .flushFile = FileFlush,
      .syncFile = FileSync,
      .seekFile = FileSeek,
      .tellFile = FileTell,
      .fileLength = FileLength,
      .truncateFile = FileTruncate,
      .closeFile = FileClose,
      .syncFolder = SyncFolder,
      .syncVolumeOf = SyncVolumeOf,
  };
  return calls;
}

bool SpecialFolderPath(int kind, SString* path) {
  std::string folder;
  bool known = false;
  switch (kind) {
    case SFileSpec::kSystemFolder:
      known = FolderFromEnvironment(nullptr, "/.local/lib", &folder);
      break;
    case SFileSpec::kWindowsFolder:
      known = FolderFromEnvironment("XDG_CONFIG_HOME", "/.config", &folder);
      break;
    case SFileSpec::kTemporaryFolder: {
      const char* tmp = getenv("TMPDIR");
      folder = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
      known = true;
      break;
    }
    case SFileSpec::kApplicationSupportFolder:
      known = FolderFromEnvironment("XDG_DATA_HOME", "/.local/share", &folder);
      break;
    case SFileSpec::kHandOffFolder:
      // Made and checked on its own; MakeFolders below finds it in place.
      known = HandOffFolder(&folder);
      break;
    default:
      break;
  }
  if (!known || !MakeFolders(folder)) return false;
  *path = SString(folder.c_str());
  return true;
}

bool IsOwnPrivateFile(const SString& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

SString DefaultCommonFilesPath() {
  SString path;
  if (!SpecialFolderPath(SFileSpec::kApplicationSupportFolder, &path)) return SString();
  return path;
}

SString DriveRootOf(const SString& path) {
  // Start from the nearest existing item, by its real name.
  std::string start = path.c_str();
  struct stat st;
  while (!start.empty() && lstat(start.c_str(), &st) != 0) {
    const size_t cut = start.find_last_of('/', start.size() > 1 ? start.size() - 2 : 0);
    start = cut == std::string::npos ? std::string() : start.substr(0, cut + 1);
  }
  if (start.empty()) return SString();
  char real[PATH_MAX];
  if (realpath(start.c_str(), real) == nullptr || stat(real, &st) != 0) return SString();
  // Climb while the parent is on the same device: the last one is the mount
  // point.
  std::string root = real;
  const dev_t device = st.st_dev;
  while (root != "/") {
    const size_t cut = root.find_last_of('/');
    const std::string parent = cut == 0 ? "/" : root.substr(0, cut);
    struct stat up;
    if (stat(parent.c_str(), &up) != 0 || up.st_dev != device) break;
    root = parent;
  }
  if (root != "/") root += '/';
  return SString(root.c_str());
}

SString VolumeKeyOf(const SString& path) {
  struct stat st;
  if (path.IsEmpty() || stat(path.c_str(), &st) != 0) return SString();
  return SString(std::to_string(static_cast<unsigned long long>(st.st_dev)).c_str());
}

namespace {

// Whether the block device holding `root` says it takes removable media. A
// partition does not say; its disk, one folder up in sysfs, does.
bool IsRemovableDevice(const SString& root) {
  struct stat st;
  if (stat(root.c_str(), &st) != 0) return false;
  const std::string device = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                             std::to_string(minor(st.st_dev));
  for (const char* file : {"/removable", "/../removable"}) {
    FILE* f = fopen((device + file).c_str(), "re");
    if (f == nullptr) continue;
    const int c = fgetc(f);
    fclose(f);
    return c == '1';
  }
  return false;
}

}  // namespace

uint16_t DriveFlagsOf(const SString& root) {
  struct statvfs vfs;
  if (root.IsEmpty() || statvfs(root.c_str(), &vfs) != 0) return SFileSpec::kDriveUndetermined;
  uint16_t flags = 0;
  if (access(root.c_str(), R_OK) == 0) flags |= SFileSpec::kDriveReadable;
  if (vfs.f_flag & ST_RDONLY) flags |= SFileSpec::kDriveReadOnly;
  if (IsRemovableDevice(root)) flags |= SFileSpec::kDriveRemovable;
  return flags;
}

bool FreeSpaceOf(const SString& root, uint64_t* freeBytes, uint64_t* totalBytes, uint32_t* unit) {
  struct statvfs vfs;
  if (statvfs(root.c_str(), &vfs) != 0) return false;
  const uint64_t block = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  *freeBytes = static_cast<uint64_t>(vfs.f_bavail) * block;
  *totalBytes = static_cast<uint64_t>(vfs.f_blocks) * block;
  *unit = static_cast<uint32_t>(block);
  return true;
}

bool PathsIgnoreCase() { return false; }

bool KeepsCreationDates() { return false; }

}  // namespace file_system
