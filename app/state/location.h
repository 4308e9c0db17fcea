// The install location: the folder that receives the product's top-level
// item (normally the product's own folder).
//
// The installer proposes one (where the product is recorded as installed,
// else the programs folder of the install scope, else the root of the
// system drive), tells
// in one sentence what will be created where, and checks that a file can be
// written there. The space check is app/pages/space_check.h.
#ifndef ORVA_APP_STATE_LOCATION_H_
#define ORVA_APP_STATE_LOCATION_H_

#include "app/state/run_state.h"
#include "framework/file_spec.h"
#include "framework/sstring.h"

#include <vector>

// A folder reference that can receive files: valid, existing, a folder.
bool IsUsableFolder(const SFileSpec& folder);

// The proposed install location for the product of `state`: its current
// location when that is usable; else the folder holding the product's
// recorded install (installed-product registry); else the programs folder of
// the install scope ("ProgramFilesDir", or the user's own "Programs"); else
// the root of the system folder's volume.
// A source that gives no usable folder (a record of a folder since removed,
// an empty or stale registry value) hands on to the next. Answers whether a
// usable folder was found; `location` is cleared when none was.
bool ProposeInstallLocation(const SRunState& state, SFileSpec* location);

// Whether `location` is the root of its volume ("C:\", a mount point) or has
// no folder above it: the sentence then names the drive.
bool IsVolumeRoot(const SFileSpec& location);

// How a volume is named in messages: its root ("C:\", the mount point).
SString VolumeName(const SFileSpec& item);

// The "will be created" sentence: the top-level item (a "directory" or a
// "file") named `topItemName` will be created in the folder `location`, or
// on the drive when `location` is a volume root.
SString LocationSentence(const SFileSpec& location, const SString& topItemName,
                         bool topItemIsFolder);

// Whether a file can be made in `folder`: an unused temporary name is asked
// for there and a file of that name created, then deleted again. A probe
// that was created but cannot be deleted stays behind; the folder still
// counts as writable.
bool IsWritableFolder(const SFileSpec& folder);

// Whether files can be written at the install location `location`: in it
// when it exists (IsWritableFolder), else in the existing folder that will
// hold it, since a chosen folder is made only when the pass starts.
bool IsWritableLocation(const SFileSpec& location);

// Readies the chosen location `path` without making it: the missing
// folders above it are made (noted in `made`, outermost first), so that the
// location can be named and checked; the folder itself is made only when
// the pass starts. False when one cannot be made.
bool PrepareChosenLocation(const SString& path, std::vector<SString>* made);

// Removes the folders noted in `made` that are still empty, innermost first,
// and forgets them all: a chosen folder nothing was installed in does not
// outlive the choice. A folder with anything in it stays.
void RemoveFoldersLeftEmpty(std::vector<SString>* made);

#endif  // ORVA_APP_STATE_LOCATION_H_
