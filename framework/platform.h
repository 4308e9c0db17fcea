// Facts about the platform being built for, shared by portable code. Portable
// code asks these facts (`if (kWindowsBuild)`) instead of testing macros; the
// only conditionals on the platform live here, in *_posix.cpp / *_win32.cpp
// files and in tests.
#ifndef ORVA_FRAMEWORK_PLATFORM_H_
#define ORVA_FRAMEWORK_PLATFORM_H_

#if defined(_WIN32)
#define ORVA_WIN32 1
constexpr bool kWindowsBuild = true;
// Separator between the components of a file-system path.
constexpr char kPathSeparator = '\\';
// The end of a line in text files the program writes for people to read.
constexpr const char* kLineEnd = "\r\n";
#else
#define ORVA_POSIX 1
constexpr bool kWindowsBuild = false;
constexpr char kPathSeparator = '/';
constexpr const char* kLineEnd = "\n";
#endif

// Whether `c` separates path components: Windows also takes '/'.
constexpr bool IsPathSeparator(char c) {
  return c == kPathSeparator || (kWindowsBuild && c == '/');
}

// Whether the `length` bytes at `path` start at a root of the file system
// rather than at the current folder: "/x" on POSIX; "\x", "\\server\share"
// or a drive letter ("C:x" counts too: it never means the current folder's
// child) on Windows.
constexpr bool IsAbsolutePathText(const char* path, int length) {
  if (length <= 0) return false;
  if (IsPathSeparator(path[0])) return true;
  return kWindowsBuild && length > 1 && path[1] == ':';
}

// Whether the `length` bytes at `path` are a volume root and nothing more:
// "/" on POSIX, "C:\" on Windows. Its separator belongs to the name and is
// never dropped.
constexpr bool IsVolumeRootText(const char* path, int length) {
  if (kWindowsBuild) return length == 3 && path[1] == ':' && IsPathSeparator(path[2]);
  return length == 1 && path[0] == '/';
}

#endif  // ORVA_FRAMEWORK_PLATFORM_H_
