// A test seam that ends the process at once at the Nth file operation that
// changes something, as a power cut or a killed process would: no
// destructor runs, nothing buffered is flushed (std::_Exit). Tests start the
// real installer with the environment variable kCrashSeamVariable set to N
// to crash it at every point of a run and check what the next start makes
// of it.
//
// Only calls that can change what is on the disk count (creating, writing,
// renaming, deleting, setting dates and attributes, flushing, syncing and
// closing); reads and lookups change nothing, so a crash there is the same
// as a crash at the next change.
#ifndef ORVA_FRAMEWORK_CRASH_SEAM_H_
#define ORVA_FRAMEWORK_CRASH_SEAM_H_

// The exit status of the crash.
constexpr int kCrashExitStatus = 86;

// The variable that arms the seam exists only in builds made for testing
// (ORVA_TEST_HOOKS): the installer users run cannot be crashed through its
// environment and carries no trace of the variable's name.
#if ORVA_TEST_HOOKS
constexpr const char* kCrashSeamVariable = "ORVA_CRASH_AT_FILE_OP";
#endif

// In a build made for testing, arms the seam when kCrashSeamVariable holds
// a number N above 0 (the Nth change of any kind) or "rename:N" (the Nth
// rename: a point in the middle of a commit, whatever else the run does);
// otherwise, and always in other builds, does nothing. Call once, before
// the first file operation of interest.
void ArmCrashSeamFromEnvironment();

// Arms the seam for the `n`th change (or with `renamesOnly`, the `n`th
// rename) from now.
void ArmCrashSeam(long n, bool renamesOnly = false);

#endif  // ORVA_FRAMEWORK_CRASH_SEAM_H_
