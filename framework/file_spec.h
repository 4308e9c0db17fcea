// SFileSpec: a file or folder path resolved against the file system.
//
// A reference is valid when its path names an existing item, or a
// missing item inside an existing folder. It knows whether the item exists
// and whether it is a folder; a folder's path ends with the platform's path
// separator. Every file and folder operation of the program goes through it.
//
// No operation fails loudly: each returns false (or clears the
// reference). A caller that must tell a missing item from one in use
// asks Resolve for the file status. The unique-name counter is shared by the
// whole process and used from the main thread only.
#ifndef ORVA_FRAMEWORK_FILE_SPEC_H_
#define ORVA_FRAMEWORK_FILE_SPEC_H_

#include <cstdint>
#include <vector>

#include "framework/date_time.h"
#include "framework/file_system.h"
#include "framework/sstring.h"

// <windows.h> defines GetFreeSpace as a macro of 16-bit Windows; it would
// rename the member below in files that include both.
#ifdef GetFreeSpace
#undef GetFreeSpace
#endif

class SFileSpec {
 public:
  // Kinds of GetSpecialFolder.
  enum SpecialFolder {
    kSystemFolder = 0,
    kWindowsFolder = 1,
    kTemporaryFolder = 2,
    kApplicationSupportFolder = 3,
    kSandboxFolder = 4,  // shared files folder, maker's folder, "Internet"
    // Where hand-off lists are written and read: a folder only this user can
    // write to. POSIX: $XDG_RUNTIME_DIR/orva, else $XDG_CACHE_HOME/orva
    // (default ~/.cache/orva), created with mode 0700 and refused when it is
    // a link, belongs to another user or others may write to it. Windows:
    // the user's temporary folder.
    kHandOffFolder = 5,
  };

  // Bits of DriveFlags.
  enum DriveFlag : uint16_t {
    kDriveReadable = 1,
    kDriveReadOnly = 2,
    kDriveRemovable = 16,
    kDriveUndetermined = 0x8000,
  };

  // A cleared reference.
  SFileSpec() = default;
  // Resolved from `path`.
  explicit SFileSpec(const SString& path) { Resolve(path); }

  // Clears the reference and resolves `path`: a trailing separator is
  // dropped, the item is looked up, a folder's path gets exactly one
  // separator at the end, and ".." components are folded away. Returns
  // IsValid(). When `status` is not null it receives why the item could not
  // be looked up: kNotFound for a missing item (whether its folder exists
  // or not), kInUse or kOtherError; kOk for an existing item or an empty
  // path.
  bool Resolve(const SString& path, file_system::FileStatus* status = nullptr);
  // Resolves its own path again.
  bool Refresh();
  // Clears the flags and texts.
  void Clear();

  const SString& GetPath() const { return m_path; }
  const SString& GetName() const { return m_name; }
  bool IsValid() const { return m_valid; }
  bool Exists() const { return m_exists; }
  bool IsFolder() const { return m_isFolder; }
  // What the last look-up found of the existing item (its size, whether it
  // is a link, ...); all zero for a missing one. A caller that needs these
  // right after resolving need not ask the system again.
  const file_system::ItemInfo& Info() const { return m_info; }
  // The existing item is itself a symbolic link (or a junction or other
  // reparse point), whatever it points at.
  bool IsLink() const;
  // All rights (31) for an existing item, else none.
  int Access() const { return m_exists ? 31 : 0; }

  // Becomes the folder that holds the item; cleared (false) at the top.
  bool ToParent();
  // For an existing folder: resolves its child `name` and returns IsValid();
  // a null name leaves the folder as it is (true). An existing file is
  // cleared (false); an invalid or missing item is left alone (false).
  bool Child(const char* name);
  // For an existing folder: the first name made of the unique-name counter
  // and `suffix` (a "." is put in front when missing) that does not exist in
  // it. The counter moves on only past names that exist.
  bool MakeUniqueName(SString* name, const SString& suffix) const;

  // Resolves a special folder (see SpecialFolder); missing folders are
  // created. Any other kind clears the reference. Returns IsValid().
  bool GetSpecialFolder(int kind);

  // The root of the volume holding the item, ending with a separator:
  // "C:\" or "\\server\share\" on Windows, the mount point on POSIX. Empty
  // for an invalid reference.
  SString DriveRoot() const;
  // DriveFlag bits of that root.
  uint16_t DriveFlags() const;
  // Free and total bytes of the volume and its allocation unit. The outputs
  // start as 0, 0 and 1; false when the volume cannot be asked. "Free" is
  // what this user may use. The system is asked about the item's nearest
  // existing folder, with its trailing separator ("C:\", not "C:": without
  // it Windows takes the current directory of that drive), so that a folder
  // that is the mount point of another volume is measured as that volume;
  // the older call, which takes only a root, is asked about DriveRoot(). The
  // unit is known only from the older call, used when the newer one is
  // missing.
  bool GetFreeSpace(uint64_t* freeBytes, uint64_t* totalBytes, uint32_t* unit) const;

  // Hidden and read-only ("locked") attributes of an existing file; folders
  // are refused. The setters change only that one attribute and return
  // whether the change was written. On POSIX "locked" means no write
  // permission bits, and hidden is not kept (IsHidden is false, SetHidden
  // succeeds without effect).
  bool IsHidden() const;
  bool SetHidden(bool on);
  bool IsLocked() const;
  bool Lock();
  bool Unlock();

  // The size of an existing file in bytes; -1 for anything else.
  int64_t GetSize() const;
  // Last-write time as a local SDateTime; 0 when it cannot be read.
  SDateTime GetModificationDate() const;
  // Creation time as a local SDateTime; 0 when it cannot be read and always
  // on systems that do not keep one (see HasCreationDates).
  SDateTime GetCreationDate() const;
  // Whether this system keeps (and lets us set) creation times. POSIX does
  // not, nor does every Windows file system: there a creation date is
  // unknown and SetDates sets only the modification date.
  static bool HasCreationDates();
  // Set the dates of an existing file or folder from local SDateTime values.
  // A folder's modification date changes whenever an item is added to it,
  // so callers set it after the folder's contents are written.
  bool SetModificationDate(SDateTime date);
  bool SetDates(SDateTime creation, SDateTime modification);

  // For a valid, missing path: creates an empty file (never replacing one).
  bool CreateEmptyFile();
  // For a valid, missing path: creates the folder. An existing folder
  // answers true, an existing file false.
  bool CreateFolder();
  // Deletes a file, or a folder with everything in it. Without
  // `continueOnFailure` the first failure ends the call; with it the rest is
  // still deleted and the call reports false at the end. A missing item
  // answers true. A symbolic link (or junction) is removed itself; what it
  // points at is left alone.
  bool Delete(bool continueOnFailure);
  // Renames the item in place. `newName` has 1 to 255 characters and no
  // separator, tab, CR or LF, and must not exist yet. A valid missing item
  // only changes its texts.
  bool Rename(const SString& newName);
  // Moves the item into `folder`; when the system cannot move it (another
  // volume), copies it there and deletes the source. On success the
  // reference names the new place.
  bool MoveTo(const SFileSpec& folder);
  // Copies a file (bytes, times, attributes) into `folder` as `newName`, or
  // under its own name when `newName` is empty; a folder is created there
  // and its contents copied. The destination file must not exist; a partial
  // copy is deleted. A folder is never copied into itself.
  bool CopyTo(const SFileSpec& folder, const SString& newName = SString()) const;

  // The names of the items in an existing folder (no "." or ".."), in the
  // order the system lists them.
  bool ListChildren(std::vector<SString>* names) const;

  // Equal valid flags, and either both invalid or the same path (without
  // regard to case on Windows).
  bool Equals(const SFileSpec& other) const;
  // This existing item lies in `folder` (or is it).
  bool IsInside(const SFileSpec& folder) const;

  // Test hooks: the unique-name counter is process-wide.
  static void SetUniqueNameCounterForTesting(const char* eightDigits);

 private:
  // Resolve; with `folderKnown` the folder that holds a missing item is
  // taken to exist (a child of this existing folder) and not looked up.
  bool ResolveIn(const SString& path, file_system::FileStatus* status, bool folderKnown);
  bool CopyFileTo(const SString& destination) const;
  bool CopyFolderTo(const SFileSpec& folder, const SString& newName) const;
  bool ResolveSandbox();
  bool ResolveHandOffFolder();

  bool m_valid = false;
  bool m_exists = false;
  bool m_isFolder = false;
  file_system::ItemInfo m_info;
  SString m_path;
  SString m_name;
};

// Whether `file` may be acted on as a hand-off list: a regular file (not a
// link) directly in the hand-off folder (SFileSpec::kHandOffFolder), owned by
// this user and not writable by others (on Windows: a regular file, not a
// reparse point, in that folder). A list found anywhere else, even in the
// shared temporary folder, could have been put there by someone else.
bool IsTrustedHandOffFile(const SFileSpec& file);

// Whether the absolute `path` is `folder` or lies in it, as text: neither
// need exist, `folder` may end with a separator or not, and names compare as
// this system compares them. A path holding an empty, "." or ".." component
// (or a relative one) lies nowhere, so that no spelling can climb out.
bool PathLiesIn(const SString& path, const SString& folder);

// `path` without the separators at its end, for joining a name to it or
// comparing it: "C:\\App\\" and "C:\\App/" give "C:\\App". A path of one
// character stays as it is ("/"); a drive root loses its separator ("C:\\"
// gives "C:"), so that joining a separator and a name gives "C:\\name".
SString WithoutFinalSeparator(const SString& path);

// Makes the folder `path` and the missing folders above it, outermost
// first, noting each one made in `made` (when not null). A folder another
// process makes at the same time counts as there, unnoted. False when one
// cannot be made; those made until then stay noted.
bool MakeMissingFolders(const SString& path, std::vector<SString>* made);

#endif  // ORVA_FRAMEWORK_FILE_SPEC_H_
