// The folder chooser: lets the user pick a folder, starting from a given one,
// and make a new folder on the way.
//
// Windows: the shell's folder browser, with a "New Folder" button and a
// "Create New Folder" dialog of its own on shells older than version 5.
// Text mode: the prompt and the current folder are printed and a path is read
// (an empty line cancels); a folder that does not exist yet (nested too) is
// accepted, without being made, when the first folder above it that exists is
// a folder and each missing name holds none of the characters refused in
// folder names. The caller makes the folders it keeps.
#ifndef ORVA_FRAMEWORK_UI_FOLDER_CHOOSER_H_
#define ORVA_FRAMEWORK_UI_FOLDER_CHOOSER_H_

#include "framework/sstring.h"

// Characters a new folder's name may not hold.
constexpr const char* kRefusedFolderNameChars = "></\\|*\",:";

// True when `name` may name a new folder: not empty, not "." or "..", no
// refused character and no control character.
bool IsAcceptableFolderName(const SString& name);

// Runs the chooser. `path` is the folder to start from (ending with the
// separator; empty for none). Returns true only when the user confirmed a
// folder; `path` then holds it, ending with the separator. On Cancel `path`
// holds the last folder selected, or stays as it was.
bool ChooseFolder(SString& path, const SString& prompt);

class SFileSpec;
// The same for a folder reference: starts from `folder` when it is a
// valid folder; afterwards it holds the chosen folder (on Cancel, the last
// folder selected, or what it held).
bool ChooseFolder(SFileSpec& folder, const SString& prompt);

#endif  // ORVA_FRAMEWORK_UI_FOLDER_CHOOSER_H_
