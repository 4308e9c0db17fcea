/*
 * Checks whether a name may be given to a new folder and hands folder choosing to the current
 * backend, either for a path string or for a folder reference that is resolved from the chosen
 * path.
 */
#include "framework/ui/folder_chooser.h"

#include "framework/file_spec.h"
#include "framework/ui/ui_backend.h"

bool IsAcceptableFolderName(const SString& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The byte is read as unsigned so that bytes above 0x7F, as in UTF-8 names, are not negative
    // and are not taken for control characters.
    if (c < 0x20) return false;
    for (const char* refused = kRefusedFolderNameChars; *refused != '\0'; ++refused) {
      if (name[i] == *refused) return false;
    }
  }
  return true;
}

bool ChooseFolder(SString& path, const SString& prompt) {
  return SUiBackend::Current().RunFolderChooser(path, prompt);
}

bool ChooseFolder(SFileSpec& folder, const SString& prompt) {
  SString path = folder.IsValid() && folder.IsFolder() ? folder.GetPath() : SString();
  SString before = path;
  bool chosen = ChooseFolder(path, prompt);
  // A folder reference also follows a cancelled chooser, but only when the backend left a
  // different, non-empty path.
  if (chosen || (path != before && !path.IsEmpty())) folder.Resolve(path);
  return chosen;
}
