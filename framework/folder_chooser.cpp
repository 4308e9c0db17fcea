/*
 * Decides whether one folder name is acceptable and hands the choosing of a folder to the current
 * UI backend, passing `path` by reference.
 */
#include "framework/folder_chooser.h"

#include "framework/ui/ui_backend.h"

bool IsAcceptableFolderName(const SString& name) {
  if (name.IsEmpty() || name == "." || name == "..") return false;
  for (int i = 0; i < name.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    // The byte is read unsigned, so UTF-8 bytes of 0x80 and above pass; only control characters
    // below 0x20 are refused.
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
