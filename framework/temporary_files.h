// Temporary files the program makes beside the files they replace (a new
// copy of a settings file, a probe of a folder): each is noted before it
// is made, so that when the process ends before it is renamed or deleted
// (a crash, a kill, a power cut) the next start can delete it. The
// installer notes them in its journal (app/passes/run_journal.h); without a note
// hook nothing is noted.
#ifndef ORVA_FRAMEWORK_TEMPORARY_FILES_H_
#define ORVA_FRAMEWORK_TEMPORARY_FILES_H_

#include "framework/sstring.h"

// Answers false when the note could not be written: the file must not be
// made then.
using STemporaryNoteHook = bool (*)(const SString& path);

// Sets (or with null, removes) the hook. Main thread only.
void SetTemporaryNoteHook(STemporaryNoteHook hook);

// Notes `path` through the hook; true when there is none.
bool NoteTemporaryFile(const SString& path);

#endif  // ORVA_FRAMEWORK_TEMPORARY_FILES_H_
