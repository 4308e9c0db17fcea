/*
 * Sets an installed file's creation and modification dates through the file system seam, carrying
 * kInstalledMilliseconds.
 */
#include "install/file_times.h"

#include "framework/file_system.h"

bool SetInstalledFileTimes(const SString& path, SDateTime creation, SDateTime modification) {
  return file_system::SystemCalls().setDates(path, &creation, modification,
                                             kInstalledMilliseconds);
}
