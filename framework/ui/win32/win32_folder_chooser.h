// Parts of the Windows folder chooser that tests reach directly.
#ifndef ORVA_FRAMEWORK_UI_WIN32_WIN32_FOLDER_CHOOSER_H_
#define ORVA_FRAMEWORK_UI_WIN32_WIN32_FOLDER_CHOOSER_H_

#include <windows.h>

#include "framework/sstring.h"

// Control ids of the "Create New Folder" dialog (resource 2001).
constexpr int kCreateFolderName = 2000;
constexpr int kCreateFolderOk = 2002;
constexpr int kCreateFolderCancel = 2003;

// Runs the "Create New Folder" dialog; answers kCreateFolderOk with the typed
// name in `name`, or kCreateFolderCancel.
int RunCreateFolderDialog(HWND owner, SString* name);

#endif  // ORVA_FRAMEWORK_UI_WIN32_WIN32_FOLDER_CHOOSER_H_
