// Shortcuts on Windows: shell links written through IShellLinkW and
// IPersistFile, so that names and paths in any script survive (the
// program's UTF-8 texts become UTF-16 here, wide_text_win32.h). COM is initialised by the application for its lifetime.
#include "install/shortcuts.h"

#include <windows.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "framework/wide_text_win32.h"

const char* const kShortcutExtension = ".lnk";

bool DefaultProgramsFolder(SString* /*path*/) { return false; }

bool CreateShellLink(const SString& targetPath, const SString& linkPath,
                     const SString& description, const SString& iconPath, int32_t iconIndex) {
  IShellLinkW* link = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_IShellLinkW, reinterpret_cast<void**>(&link));
  if (FAILED(result) || link == nullptr) return false;
  link->SetPath(Wide(targetPath).c_str());
  link->SetDescription(Wide(description).c_str());
  // The program starts in its own folder, as when it is opened from there,
  // and shows its own icon when the entry names no other.
  const SString folder = ShortcutWorkingFolder(targetPath);
  if (!folder.IsEmpty()) link->SetWorkingDirectory(Wide(folder).c_str());
  if (!iconPath.IsEmpty()) {
    link->SetIconLocation(Wide(iconPath).c_str(), iconIndex);
  } else {
    link->SetIconLocation(Wide(targetPath).c_str(), 0);
  }
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result) && file != nullptr) {
    const std::wstring wide = Wide(linkPath);
    if (wide.empty() || wide.size() >= MAX_PATH) {
      result = E_FAIL;  // longer than a path may be
    } else {
      result = file->Save(wide.c_str(), TRUE);
    }
    file->Release();
  }
  link->Release();
  return SUCCEEDED(result);
}
