// Shortcuts on Windows: shell links written through IShellLinkA and
// IPersistFile. COM is initialised by the application for its lifetime.
#include "install/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

const char* const kShortcutExtension = ".lnk";

bool DefaultProgramsFolder(SString* /*path*/) { return false; }

bool CreateShellLink(const SString& targetPath, const SString& linkPath,
                     const SString& description, const SString& iconPath, int32_t iconIndex) {
  IShellLinkA* link = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellLinkA, reinterpret_cast<void**>(&link));
  if (FAILED(result) || link == nullptr) return false;
  link->SetPath(targetPath.c_str());
  link->SetDescription(description.c_str());
  // The program starts in its own folder, as when it is opened from there,
  // and shows its own icon when the entry names no other.
  const SString folder = ShortcutWorkingFolder(targetPath);
  if (!folder.IsEmpty()) link->SetWorkingDirectory(folder.c_str());
  if (!iconPath.IsEmpty()) {
    link->SetIconLocation(iconPath.c_str(), iconIndex);
  } else {
    link->SetIconLocation(targetPath.c_str(), 0);
  }
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result) && file != nullptr) {
    WCHAR wide[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide, MAX_PATH) == 0) {
      result = E_FAIL;  // longer than a path may be
    } else {
      result = file->Save(wide, TRUE);
    }
    file->Release();
  }
  link->Release();
  return SUCCEEDED(result);
}
