#include "framework/temporary_files.h"

namespace {
STemporaryNoteHook g_hook = nullptr;
}  // namespace

void SetTemporaryNoteHook(STemporaryNoteHook hook) { g_hook = hook; }

bool NoteTemporaryFile(const SString& path) { return g_hook == nullptr || g_hook(path); }
