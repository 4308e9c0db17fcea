// The folder chooser on the shell's folder browser. Shells before version 5
// cannot make a folder from the browser, so there the browser gets a "New
// Folder" button of our own that opens the "Create New Folder" dialog
// (resource 2001). The working state is process-wide because the browser's
// callback and the subclassed window procedures have nowhere else to find it;
// only one chooser runs at a time. Its windows are Unicode and the paths
// UTF-16 at the shell, UTF-8 inside (wide_text_win32.h).
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "framework/file_system.h"
#include "framework/ui/folder_chooser.h"
#include "framework/ui/win32/win32_backend.h"
#include "framework/ui/win32/win32_folder_chooser.h"
#include "framework/ui/win32/win32_util.h"
#include "framework/wide_text_win32.h"
#include "string_ids.h"

namespace {

// The browser's extra button sends its command to BrowserProc under this id, and NewFolderPressed
// ends the browser with it.
constexpr int kDialogCreateFolder = 2001;
constexpr int kIdName = kCreateFolderName;
constexpr int kIdOk = kCreateFolderOk;
constexpr int kIdCancel = kCreateFolderCancel;
constexpr int kIdNewFolderButton = 0x3744;

// Shared by the browser callback, the subclassed browser and edit procedures, the "Create New
// Folder" dialog and RunFolderChooser. BrowseOnce and RunFolderChooser reset the per-browse fields
// before each pass.
struct SChooserState {
  SString chosenPath;
  SString selection;  // the folder selected in the browser; empty: none
  // False while the browser was closed by a successful New Folder press; RunFolderChooser then
  // opens the browser again.
  bool closedNormally = true;
  // Zero when the version could not be read; the New Folder button is added only for versions 1 to
  // 4.
  int shellMajor = 0;
  HWND newFolderButton = nullptr;
  WNDPROC previousBrowserProc = nullptr;
  HWND browser = nullptr;
  // "Create New Folder" edit field.
  WNDPROC previousEditProc = nullptr;
  // The text and selection that are put back when a refused character arrives.
  SString lastGoodName;
  DWORD lastSelection = 0;
  // Set while the edit's text is being restored, so the EN_CHANGE that SetWindowTextW itself
  // raises is not checked again.
  bool restoring = false;
  SString enteredName;
};

SChooserState g_state;

// The DLLVERSIONINFO record of the shell's DllGetVersion.
struct SDllVersionInfo {
  DWORD cbSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformID;
};
using DllGetVersionFunction = HRESULT(CALLBACK*)(SDllVersionInfo*);

// Loads shell32 by its full path in the system directory; any failing step (no directory, no
// library, no DllGetVersion, a failed call) gives 0.
int ShellMajorVersion() {
  wchar_t path[MAX_PATH];
  UINT length = GetSystemDirectoryW(path, MAX_PATH);
  // 13 is the 12 characters of "\\shell32.dll" plus the terminating zero, so the appended name
  // always fits in the buffer.
  if (length == 0 || length + 13 >= MAX_PATH) return 0;
  std::wcscat(path, L"\\shell32.dll");
  HMODULE shell = LoadLibraryW(path);
  if (shell == nullptr) return 0;
  int major = 0;
  auto get = reinterpret_cast<DllGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(shell, "DllGetVersion")));
  if (get != nullptr) {
    SDllVersionInfo info = {};
    info.cbSize = sizeof info;  // 20 bytes
    if (SUCCEEDED(get(&info))) major = static_cast<int>(info.dwMajorVersion);
  }
  FreeLibrary(shell);
  return major;
}

// Checks the UTF-8 bytes one at a time against kRefusedFolderNameChars.
bool HasRefusedChar(const SString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    if (std::strchr(kRefusedFolderNameChars, text[i]) != nullptr) return true;
  }
  return false;
}

// --- "Create New Folder" dialog ---------------------------------------------

LRESULT CALLBACK NameEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  // Records the selection before the key is handled, so that a key that brings in a refused
  // character can have the caret put back where it was.
  if (message == WM_KEYDOWN || message == WM_CHAR) {
    g_state.lastSelection = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
  }
  return CallWindowProcW(g_state.previousEditProc, edit, message, wParam, lParam);
}

INT_PTR CALLBACK CreateFolderDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    // Example: a 300×120 dialog on a 1024×768 screen goes to x = 362 and y = 256 − 60 = 196. The
    // later checks pull it back inside the screen.
    case WM_INITDIALOG: {
      SetWindowTextW(dialog, Wide(SString(kStrCreateNewFolder)).c_str());
      // Centred across, its middle at a third of the screen's height.
      RECT own;
      GetWindowRect(dialog, &own);
      int width = own.right - own.left;
      int height = own.bottom - own.top;
      int screenWidth = GetSystemMetrics(SM_CXSCREEN);
      int screenHeight = GetSystemMetrics(SM_CYSCREEN);
      int x = (screenWidth - width) / 2;
      int y = screenHeight / 3 - height / 2;
      if (x + width > screenWidth) x = screenWidth - width;
      if (y + height > screenHeight) y = screenHeight - height;
      if (x < 0) x = 0;
      if (y < 0) y = 0;
      SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      HWND edit = GetDlgItem(dialog, kIdName);
      // Subclassed so that keystrokes record the selection through NameEditProc.
      g_state.previousEditProc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(NameEditProc)));
      // Cleared, so a refused first character empties the field.
      g_state.lastGoodName.Empty();
      g_state.lastSelection = 0;
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kIdName && HIWORD(wParam) == EN_CHANGE && !g_state.restoring) {
        HWND edit = GetDlgItem(dialog, kIdName);
        SString text = WindowText(edit, MAX_PATH);
        if (HasRefusedChar(text)) {
          g_state.restoring = true;
          SetWindowTextW(edit, Wide(g_state.lastGoodName).c_str());
          // EM_GETSEL packs the start into the low word and the end into the high word, and they
          // are unpacked the same way here.
          SendMessageW(edit, EM_SETSEL, LOWORD(g_state.lastSelection), HIWORD(g_state.lastSelection));
          g_state.restoring = false;
        } else {
          g_state.lastGoodName = text;
          g_state.lastSelection = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
        }
        return TRUE;
      }
      // IDOK and IDCANCEL are accepted alongside the resource's own ids.
      if (LOWORD(wParam) == kIdOk || LOWORD(wParam) == IDOK) {
        // Read before EndDialog, while the edit still exists.
        g_state.enteredName = WindowText(GetDlgItem(dialog, kIdName), MAX_PATH);
        EndDialog(dialog, kIdOk);
        return TRUE;
      }
      if (LOWORD(wParam) == kIdCancel || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, kIdCancel);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

// --- the browser --------------------------------------------------------------

void SelectionChanged(HWND browser, LPCITEMIDLIST items) {
  // Only items with a file-system path count as a selection; any other item clears it and disables
  // the New Folder button.
  wchar_t path[MAX_PATH];
  if (items != nullptr && SHGetPathFromIDListW(items, path)) {
    g_state.selection = Utf8Text(path);
    SendMessageW(browser, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
    if (g_state.newFolderButton != nullptr) {
      // On old shells the browser's caption shows the selected path.
      SetWindowTextW(browser, path);
      EnableWindow(g_state.newFolderButton, path[0] != L'\0');
    }
    // Kept in chosenPath, so that a later Cancel still returns the last folder that was selected.
    g_state.chosenPath = g_state.selection;
  } else {
    g_state.selection.Empty();
    if (g_state.newFolderButton != nullptr) EnableWindow(g_state.newFolderButton, FALSE);
  }
}

void NewFolderPressed(HWND browser) {
  if (g_state.selection.IsEmpty()) {
    MessageBoxW(browser, Wide(SString(kStrSelectPathFirst)).c_str(),
                Wide(SUiBackend::ApplicationName()).c_str(), MB_OK);
    return;
  }
  // Marked not closed normally before the nested dialog runs. Every failure or cancel below sets
  // it back, so only a created folder makes RunFolderChooser reopen the browser.
  g_state.closedNormally = false;
  SString base = g_state.selection;
  // Example: selection "C:\" stays "C:\", and the name "Tools 2" gives "C:\Tools 2"; "C:\Apps"
  // becomes "C:\Apps\" first.
  if (!base.EndsWith("\\")) base += '\\';
  SString name;
  int result = RunCreateFolderDialog(browser, &name);
  g_state.enteredName = name;
  if (result != kIdOk) {
    g_state.closedNormally = true;
    return;
  }
  SString folder = base + g_state.enteredName;
  g_state.selection = folder;
  SString created = folder;
  if (created.EndsWith("\\")) created.DropRight(1);
  // The name is checked again here; createFolder runs only when the name is neither empty nor
  // refused.
  if (g_state.enteredName.IsEmpty() || HasRefusedChar(g_state.enteredName) ||
      !file_system::SystemCalls().createFolder(created.c_str())) {
    MessageBoxW(browser, Wide(SString(kStrFolderNotCreated)).c_str(),
                Wide(SString(kStrFolderError)).c_str(), MB_OK | MB_ICONEXCLAMATION);
    g_state.closedNormally = true;
    return;
  }
  g_state.chosenPath = created;
  // Closes the browser with closedNormally still false; the next pass starts at the new folder.
  EndDialog(browser, kIdNewFolderButton);
}

// OK and Cancel mark a normal close and then go on to the shell's own procedure.
LRESULT CALLBACK BrowserProc(HWND browser, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    int id = LOWORD(wParam);
    if (id == IDOK || id == IDCANCEL) {
      g_state.closedNormally = true;
    } else if (id == kIdNewFolderButton) {
      NewFolderPressed(browser);
      return 0;
    }
  }
  WNDPROC previous = g_state.previousBrowserProc;
  // Falls back to the default dialog procedure if no earlier procedure was saved.
  if (previous == nullptr) return DefDlgProcW(browser, message, wParam, lParam);
  return CallWindowProcW(previous, browser, message, wParam, lParam);
}

// The button copies OK's size and is placed to its left. Example at 96 DPI: OK at x 200 and 75
// wide gives left = 200 − (75 + 65) = 60.
void AddNewFolderButton(HWND browser, bool hasInitialPath) {
  HWND ok = GetDlgItem(browser, IDOK);
  if (ok == nullptr) return;
  RECT r;
  GetWindowRect(ok, &r);
  // Converts OK's screen rectangle into browser client coordinates.
  MapWindowPoints(nullptr, browser, reinterpret_cast<POINT*>(&r), 2);
  if (IsRectEmpty(&r)) return;
  int width = r.right - r.left;
  int left = r.left - (width + Scaled(65));
  g_state.newFolderButton =
      CreateWindowExW(0, L"BUTTON", Wide(SString(kStrNewFolder)).c_str(),
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, left, r.top, width,
                      r.bottom - r.top, browser,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdNewFolderButton)),
                      ModuleInstance(), nullptr);
  if (g_state.newFolderButton == nullptr) return;
  SendMessageW(g_state.newFolderButton, WM_SETFONT,
               reinterpret_cast<WPARAM>(ControlFont()), FALSE);
  EnableWindow(g_state.newFolderButton, hasInitialPath);
  g_state.previousBrowserProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(browser, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(BrowserProc)));
}

// `data` is BrowseOnce's initial path. It stays valid because that string lives until
// SHBrowseForFolderW returns.
int CALLBACK BrowserCallback(HWND browser, UINT message, LPARAM lParam, LPARAM data) {
  const wchar_t* initial = reinterpret_cast<const wchar_t*>(data);
  if (message == BFFM_INITIALIZED) {
    g_state.browser = browser;
    bool hasInitial = initial != nullptr && initial[0] != L'\0';
    if (hasInitial) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(initial));
    if (g_state.shellMajor >= 1 && g_state.shellMajor <= 4) AddNewFolderButton(browser, hasInitial);
  } else if (message == BFFM_SELCHANGED) {
    SelectionChanged(browser, reinterpret_cast<LPCITEMIDLIST>(lParam));
  }
  return 0;
}

// True only for an existing directory; an empty path is refused before the file system is asked.
bool IsValidFolderPath(const SString& path) {
  if (path.IsEmpty()) return false;
  DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns whether an existing folder was chosen. Without the shell allocator no browser opens, and
// the result is just whether `path` is a valid folder.
bool BrowseOnce(HWND owner, SString& path, const SString& prompt) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return IsValidFolderPath(path);
  std::wstring initial;
  if (IsValidFolderPath(path)) {
    SString start = path;
    // Drops a trailing backslash except on a drive root: "C:\Tools\" becomes "C:\Tools", while
    // "C:\" (length 3) stays as it is.
    if (start.EndsWith("\\") && start.GetLength() > 3) start.DropRight(1);
    initial = Wide(start);
  }
  wchar_t display[MAX_PATH] = {};
  const std::wstring title = Wide(prompt);
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;  // 9
  info.lpfn = BrowserCallback;
  info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
  // Re-read and reset on every pass, since the state is process-wide.
  g_state.shellMajor = ShellMajorVersion();
  g_state.newFolderButton = nullptr;
  g_state.previousBrowserProc = nullptr;
  bool comStarted = false;
  if (g_state.shellMajor >= 5) {
    comStarted = SUCCEEDED(CoInitialize(nullptr));
    info.ulFlags += 100;  // status text, validation, new dialog style
  }
  LPITEMIDLIST items = nullptr;
  {
    // The shell runs its own modal loop inside SHBrowseForFolderW; the scope lasts only for that
    // call.
    SWin32Backend::SSystemModalScope keepEventsFlowing;
    items = SHBrowseForFolderW(&info);
  }
  if (items != nullptr) {
    wchar_t chosen[MAX_PATH];
    // If no path can be had from the ID list, `path` keeps its earlier value.
    if (SHGetPathFromIDListW(items, chosen)) path = Utf8Text(chosen);
    allocator->Free(items);
  }
  allocator->Release();
  if (comStarted) CoUninitialize();
  if (items == nullptr) return false;
  return IsValidFolderPath(path);
}

}  // namespace

// Returns kIdOk and writes `name` only on OK. Any other result, including a dialog that could not
// be created, gives kIdCancel and leaves `name` untouched.
int RunCreateFolderDialog(HWND owner, SString* name) {
  g_state.enteredName.Empty();
  INT_PTR result = DialogBoxParamW(ModuleInstance(), MAKEINTRESOURCEW(kDialogCreateFolder), owner,
                                   CreateFolderDialogProc, 0);
  if (result != kIdOk) return kIdCancel;
  *name = g_state.enteredName;
  return kIdOk;
}

bool SWin32Backend::RunFolderChooser(SString& path, const SString& prompt) {
  // A start path that is not an existing folder leaves chosenPath empty, so the browser opens with
  // nothing selected.
  g_state.chosenPath = IsValidFolderPath(path) ? path : SString();
  SString working = path;
  bool result = false;
  do {
    g_state.closedNormally = true;
    g_state.selection.Empty();
    // Each pass starts the browser at chosenPath, which is the newly created folder after a New
    // Folder press.
    working = g_state.chosenPath;
    result = BrowseOnce(OwnerWindow(), working, prompt);
  } while (!g_state.closedNormally);
  // A Cancel without any selection keeps the caller's folder.
  if (!g_state.chosenPath.IsEmpty()) path = g_state.chosenPath;
  if (result && !working.IsEmpty()) path = working;
  // Example: "C:\Windows" becomes "C:\Windows\"; a path that is empty or already ends in a
  // backslash is left as it is.
  if (!path.IsEmpty() && !path.EndsWith("\\")) path += '\\';
  return result;
}
