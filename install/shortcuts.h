// Start Menu shortcuts: the program list folder, the maker's folder in it,
// and the shell link writer.
//
// The program list folder is read from the registry, the all-users list
// before the user's own; the maker's folder (string 4401) inside it holds
// every shortcut the installer makes. On Windows a shortcut is a shell link
// (.lnk) written through IShellLinkA and IPersistFile; on Linux it is a
// freedesktop .desktop file, and the program list is
// $XDG_DATA_HOME/applications unless the registry stand-in names another.
#ifndef ORVA_INSTALL_SHORTCUTS_H_
#define ORVA_INSTALL_SHORTCUTS_H_

#include <cstdint>

#include "framework/file_spec.h"
#include "framework/sstring.h"

// The extension of a shortcut file on this system: ".lnk" or ".desktop".
extern const char* const kShortcutExtension;

// A shortcut to make once the files are in place.
struct SLinkRequest {
  SFileSpec target;    // the installed file
  SFileSpec shortcut;  // the file-named shortcut; only its folder is used when writing
  SString nameText;    // the entry's link text; empty: the product's name
  SString iconFile;    // looked up in the target's folder
  int32_t iconIndex = 0;
};

// The path of the maker's folder in the Start Menu's program list, without
// a final separator, whether or not it exists; nothing is made. False when
// the program list cannot be named.
bool StartMenuMakerFolderPath(SString* path);

// The maker's folder in the Start Menu's program list, looked up once.
class SStartMenuFolder {
 public:
  // Resolves (the first time) and answers whether the folder is a valid,
  // existing folder; missing folders on the way are created.
  bool Get();
  const SFileSpec& folder() const { return m_folder; }

 private:
  bool m_looked = false;
  bool m_found = false;
  SFileSpec m_folder;
};

// The program list folder from the registry, in the order the installer
// asks (Common Programs before Programs; User Shell Folders before Shell
// Folders; the user's key before the machine's); an installation for this
// user only (framework/install_scope.h) asks for Programs alone. False when
// none is set.
bool ReadProgramsFolderSetting(SString* path);

// The platform's program list folder when the registry names none: empty
// (false) on Windows, $XDG_DATA_HOME/applications on Linux.
bool DefaultProgramsFolder(SString* path);

// Writes a shortcut at `linkPath` to `targetPath` with `description`; an
// empty `iconPath` gives no icon. False when it could not be written.
bool CreateShellLink(const SString& targetPath, const SString& linkPath,
                     const SString& description, const SString& iconPath, int32_t iconIndex);

// The folder a shortcut's target starts in: the folder that holds
// `targetPath`, without a final separator (unless it is a drive's or the
// file system's root). Empty when the path has no parent.
SString ShortcutWorkingFolder(const SString& targetPath);

// The shortcut file name for a text: the text without its extension plus
// kShortcutExtension.
SString ShortcutFileName(const SString& text);

// The shortcut file name for a description (a product's name or an entry's
// link text, which come from the pack list): separators, control bytes and
// characters no file name may hold become "_", trailing dots and blanks go,
// so the shortcut stays in the folder it is meant for. Then
// kShortcutExtension.
SString ShortcutNameFor(const SString& description);

#endif  // ORVA_INSTALL_SHORTCUTS_H_
