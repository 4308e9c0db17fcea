#include "framework/temporary_files.h"

namespace {
// Process-wide: temporary files are made in framework code that knows no
// run; the installer sets its journal's note function once at start.
STemporaryNoteHook g_hook = nullptr;
}  // namespace

void SetTemporaryNoteHook(STemporaryNoteHook hook) { g_hook = hook; }

bool NoteTemporaryFile(const SString& path) { return g_hook == nullptr || g_hook(path); }
