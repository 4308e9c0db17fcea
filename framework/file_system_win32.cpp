// The file system calls on Windows (file_system.h): the wide file functions
// (paths are UTF-8 inside the program and UTF-16 here, wide_text_win32.h),
// and for file contents the C runtime's streams with its 64-bit seek, length
// and size calls, so that the 32-bit program handles files past 2 GiB.
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "framework/file_spec.h"
#include "framework/file_system.h"
#include "framework/wide_text_win32.h"

namespace file_system {
namespace {

// Buffers for the folder calls hold MAX_PATH characters; a longer result is
// treated as a failure.
constexpr DWORD kPathBuffer = MAX_PATH;

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000LL;

FileStatus StatusFromError(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return FileStatus::kNotFound;
    case ERROR_SHARING_VIOLATION:
      return FileStatus::kInUse;
    default:
      return FileStatus::kOtherError;
  }
}

bool FileTimeToDate(const FILETIME& time, SDateTime* date) {
  const int64_t ticks =
      static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  // Whole seconds: the clock conversion below goes through local time.
  return UnixTimeToDateTime((ticks - kUnixEpochInFileTime) / kTicksPerSecond, date);
}

bool DateToFileTime(SDateTime date, int milliseconds, FILETIME* time) {
  int64_t seconds = 0;
  if (!DateTimeToUnixTime(date, &seconds)) return false;
  const int64_t ticks = seconds * kTicksPerSecond + kUnixEpochInFileTime +
                        int64_t{milliseconds} * (kTicksPerSecond / 1000);
  if (ticks < 0) return false;
  time->dwLowDateTime = static_cast<DWORD>(ticks);
  time->dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return true;
}

bool FindData(const char* path, WIN32_FIND_DATAW* data) {
  HANDLE find = FindFirstFileW(WidePath(path).c_str(), data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool GetInfo(const char* path, ItemInfo* info, FileStatus* status) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &data)) {
    if (status != nullptr) *status = StatusFromError(GetLastError());
    return false;
  }
  const DWORD a = data.dwFileAttributes;
  info->isFolder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->isLink = (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info->hidden = (a & FILE_ATTRIBUTE_HIDDEN) != 0;
  info->readOnly = (a & FILE_ATTRIBUTE_READONLY) != 0;
  info->size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) |
                                    data.nFileSizeLow);
  return true;
}

bool DeleteOneFile(const char* path) { return DeleteFileW(WidePath(path).c_str()) != 0; }

bool RemoveFolder(const char* path) { return RemoveDirectoryW(WidePath(path).c_str()) != 0; }

bool CreateFolder(const char* path) { return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0; }

bool CreateNewFile(const char* path) {
  HANDLE h = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  return CloseHandle(h) != 0;
}

// Renames are written through: the call returns once the new name is on
// the disk, so no folder needs syncing after it.
bool MoveItem(const char* from, const char* to) {
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool ReplaceWithNewFile(const char* from, const char* to) {
  return MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool NothingToSync(const char*) { return true; }

bool ListFolder(const char* path, std::vector<SString>* names) {
  names->clear();
  WIN32_FIND_DATAW data;
  const SString pattern = SString(path) + "\\*";
  HANDLE find = FindFirstFileW(WidePath(pattern).c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  do {
    const SString name = Utf8Text(data.cFileName);
    if (name == "." || name == "..") continue;
    names->push_back(name);
  } while (FindNextFileW(find, &data));
  const bool ok = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(find);
  return ok;
}

bool SetAttributeBit(const char* path, DWORD bit, bool on) {
  const std::wstring wide = WidePath(path);
  const DWORD old = GetFileAttributesW(wide.c_str());
  if (old == INVALID_FILE_ATTRIBUTES) return false;
  DWORD updated = on ? (old | bit) : (old & ~bit);
  if (updated == 0) updated = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(wide.c_str(), updated) != 0;
}

bool SetReadOnly(const char* path, bool on) { return SetAttributeBit(path, FILE_ATTRIBUTE_READONLY, on); }

bool SetHidden(const char* path, bool on) { return SetAttributeBit(path, FILE_ATTRIBUTE_HIDDEN, on); }

// Windows files carry no POSIX permission bits: the item only has to be there.
bool SetPermissions(const char* path, uint16_t /*mode*/) {
  return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyTimesAndAttributes(const char* from, const char* to) {
  WIN32_FIND_DATAW data;
  if (!FindData(from, &data)) return false;
  const std::wstring target = WidePath(to);
  HANDLE h = CreateFileW(target.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool timesSet =
      SetFileTime(h, &data.ftCreationTime, &data.ftLastAccessTime, &data.ftLastWriteTime) != 0;
  CloseHandle(h);
  if (!timesSet) return false;
  return SetFileAttributesW(target.c_str(), data.dwFileAttributes) != 0;
}

bool GetDates(const char* path, SDateTime* creation, SDateTime* modification) {
  WIN32_FIND_DATAW data;
  if (!FindData(path, &data)) return false;
  if (creation != nullptr && !FileTimeToDate(data.ftCreationTime, creation)) return false;
  return FileTimeToDate(data.ftLastWriteTime, modification);
}

bool SetDates(const char* path, const SDateTime* creation, SDateTime modification,
              int milliseconds) {
  FILETIME created;
  FILETIME modified;
  if (milliseconds < 0 || milliseconds > 999) return false;
  if (creation != nullptr && !DateToFileTime(*creation, milliseconds, &created)) return false;
  if (!DateToFileTime(modification, milliseconds, &modified)) return false;
  // Backup semantics: a folder can be opened only with them, and a folder's
  // dates are set like a file's.
  HANDLE h = CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = SetFileTime(h, creation != nullptr ? &created : nullptr, nullptr, &modified) != 0;
  CloseHandle(h);
  return ok;
}

SString CurrentDirectory() {
  wchar_t buffer[kPathBuffer];
  const DWORD n = GetCurrentDirectoryW(kPathBuffer, buffer);
  if (n == 0 || n >= kPathBuffer) return SString();
  return Utf8Text(buffer, static_cast<int>(n));
}

bool ChangeDirectory(const char* path) { return SetCurrentDirectoryW(Wide(path).c_str()) != 0; }

FILE* Stream(FileHandle* file) { return reinterpret_cast<FILE*>(file); }

FileHandle* FileOpen(const char* path, OpenMode mode) {
  int flags = _O_BINARY | _O_NOINHERIT;
  const char* fmode = "rb";
  switch (mode) {
    case OpenMode::kRead:
      flags |= _O_RDONLY;
      fmode = "rb";
      break;
    case OpenMode::kWrite:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      fmode = "wb";
      break;
    case OpenMode::kCreateNew:
    case OpenMode::kCreatePrivate:  // the user's own folders are private here
      flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
      fmode = "wb";
      break;
    case OpenMode::kReadWrite:
      flags |= _O_RDWR;
      fmode = "r+b";
      break;
    case OpenMode::kAppend:
      flags |= _O_WRONLY | _O_CREAT | _O_APPEND;
      fmode = "ab";
      break;
  }
  const int fd = _wopen(WidePath(path).c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  FILE* f = _fdopen(fd, fmode);
  if (f == nullptr) _close(fd);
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
  return fflush(Stream(file)) == 0 && _commit(_fileno(Stream(file))) == 0;
}

bool FileSeek(FileHandle* file, int64_t position) {
  return _fseeki64(Stream(file), position, SEEK_SET) == 0;
}

int64_t FileTell(FileHandle* file) { return _ftelli64(Stream(file)); }

int64_t FileLength(FileHandle* file) { return _filelengthi64(_fileno(Stream(file))); }

bool FileTruncate(FileHandle* file, int64_t length) {
  if (length < 0 || fflush(Stream(file)) != 0) return false;
  return _chsize_s(_fileno(Stream(file)), length) == 0;
}

bool FileClose(FileHandle* file) { return fclose(Stream(file)) == 0; }

// One of the folder calls into `path`; false when it fails or the result
// does not fit the buffer.
bool FolderCall(UINT (WINAPI* call)(LPWSTR, UINT), SString* path) {
  wchar_t buffer[kPathBuffer];
  const UINT n = call(buffer, kPathBuffer);
  if (n == 0 || n >= kPathBuffer) return false;
  *path = Utf8Text(buffer, static_cast<int>(n));
  return true;
}

}  // namespace

const Calls& DefaultSystemCalls() {
  static const Calls calls = {
      .getInfo = GetInfo,
      .deleteFile = DeleteOneFile,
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
      .syncFolder = NothingToSync,
      .syncVolumeOf = NothingToSync,
  };
  return calls;
}

bool SpecialFolderPath(int kind, SString* path) {
  switch (kind) {
    case SFileSpec::kSystemFolder:
      return FolderCall(GetSystemDirectoryW, path);
    case SFileSpec::kWindowsFolder:
    case SFileSpec::kApplicationSupportFolder:
      return FolderCall(GetWindowsDirectoryW, path);
    case SFileSpec::kTemporaryFolder:
    case SFileSpec::kHandOffFolder: {
      wchar_t buffer[kPathBuffer];
      const DWORD n = GetTempPathW(kPathBuffer, buffer);
      if (n == 0 || n >= kPathBuffer) return FolderCall(GetWindowsDirectoryW, path);
      *path = Utf8Text(buffer, static_cast<int>(n));
      return true;
    }
    default:
      return false;
  }
}

// The temporary folder is the user's own on Windows; what is checked here
// is that the item is a plain file and not a link to something elsewhere.
bool IsOwnPrivateFile(const SString& path) {
  const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

SString DefaultCommonFilesPath() { return SString(); }

SString VolumeKeyOf(const SString& path) { return DriveRootOf(path); }

SString DriveRootOf(const SString& path) {
  if (path.StartsWith("\\\\")) {
    // "\\server\share\": up to and including the fourth "\".
    int seen = 0;
    for (int i = 0; i < path.GetLength(); ++i) {
      if (path[i] == '\\' && ++seen == 4) return path.Left(i + 1);
    }
    return path + "\\";
  }
  if (path.GetLength() < 2) return SString();
  SString root = path.Left(3);
  if (root.GetLength() == 2) root += '\\';
  return root;
}

uint16_t DriveFlagsOf(const SString& root) {
  if (root.IsEmpty()) return SFileSpec::kDriveUndetermined;
  uint16_t flags = 0;
  switch (GetDriveTypeW(Wide(root).c_str())) {
    case DRIVE_UNKNOWN:
    case DRIVE_NO_ROOT_DIR:
      return SFileSpec::kDriveUndetermined;
    case DRIVE_REMOVABLE:
      flags |= SFileSpec::kDriveRemovable;
      break;
    case DRIVE_CDROM:
      flags |= SFileSpec::kDriveRemovable | SFileSpec::kDriveReadOnly;
      break;
    default:
      break;
  }
  const DWORD attributes = GetFileAttributesW(Wide(root).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    flags |= SFileSpec::kDriveReadable;
    if (attributes & FILE_ATTRIBUTE_READONLY) flags |= SFileSpec::kDriveReadOnly;
  }
  return flags;
}

// The root is passed with its trailing "\" ("C:\", "\\server\share\"):
// GetDiskFreeSpaceW requires it, and without it "C:" would name the current
// directory of drive C rather than the root, which for a network share root
// does not work at all.
bool FreeSpaceOf(const SString& root, uint64_t* freeBytes, uint64_t* totalBytes, uint32_t* unit) {
  typedef BOOL(WINAPI * FreeSpaceEx)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // Looked up at run time: the oldest systems lack it.
  FreeSpaceEx freeSpaceEx = nullptr;
  if (HMODULE kernel = GetModuleHandleW(L"kernel32.dll")) {
    freeSpaceEx = reinterpret_cast<FreeSpaceEx>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetDiskFreeSpaceExW")));
  }
  if (freeSpaceEx != nullptr) {
    ULARGE_INTEGER available;
    ULARGE_INTEGER total;
    ULARGE_INTEGER totalFree;
    if (!freeSpaceEx(Wide(root).c_str(), &available, &total, &totalFree)) return false;
    *freeBytes = available.QuadPart;  // what this user may use (quotas)
    *totalBytes = total.QuadPart;
    return true;
  }
  DWORD sectorsPerCluster = 0;
  DWORD bytesPerSector = 0;
  DWORD freeClusters = 0;
  DWORD totalClusters = 0;
  // The old call takes only a drive's root.
  const SString driveRoot = DriveRootOf(root);
  if (!GetDiskFreeSpaceW(Wide(driveRoot).c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters)) {
    return false;
  }
  const uint64_t cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  *freeBytes = cluster * freeClusters;
  *totalBytes = cluster * totalClusters;
  *unit = static_cast<uint32_t>(cluster);
  return true;
}

bool PathsIgnoreCase() { return true; }

namespace {

// Gives a new file in the temporary folder a creation time long past and
// reads it back: a file system that keeps only the moment a file was made
// (Wine over a Linux folder) answers with that moment instead.
bool ProbeCreationDates() {
  wchar_t folder[kPathBuffer];
  const DWORD n = GetTempPathW(kPathBuffer, folder);
  if (n == 0 || n >= kPathBuffer) return false;
  wchar_t path[kPathBuffer];
  if (GetTempFileNameW(folder, L"orv", 0, path) == 0) return false;
  HANDLE file = CreateFileW(path, GENERIC_READ | FILE_WRITE_ATTRIBUTES | DELETE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DeleteFileW(path);
    return false;
  }
  // 2000-01-01 00:00:00 UTC.
  const int64_t ticks = kUnixEpochInFileTime + 946684800LL * kTicksPerSecond;
  FILETIME given;
  given.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
  given.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  FILETIME created = {};
  const bool kept = SetFileTime(file, &given, nullptr, nullptr) != 0 &&
                    GetFileTime(file, &created, nullptr, nullptr) != 0 &&
                    created.dwLowDateTime == given.dwLowDateTime &&
                    created.dwHighDateTime == given.dwHighDateTime;
  CloseHandle(file);
  return kept;
}

}  // namespace

bool KeepsCreationDates() {
  static const bool kept = ProbeCreationDates();
  return kept;
}

}  // namespace file_system
