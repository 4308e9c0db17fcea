// Facts about the platform being built for, shared by portable code.
#ifndef ORVA_FRAMEWORK_PLATFORM_H_
#define ORVA_FRAMEWORK_PLATFORM_H_

#if defined(_WIN32)
#define ORVA_WIN32 1
// Separator between the components of a file-system path.
constexpr char kPathSeparator = '\\';
#else
#define ORVA_POSIX 1
constexpr char kPathSeparator = '/';
#endif

#endif  // ORVA_FRAMEWORK_PLATFORM_H_
