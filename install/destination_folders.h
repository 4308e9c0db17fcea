// SDestinationFolders: the real folders behind an entry's destination.
//
// The install location serves the application folder; the special folders
// (system, sandbox, application support) are resolved the first time an
// entry asks for them and kept for the rest of the pass. The user
// preferences destination maps to the system folder but is cached on its
// own, as the two may one day part.
#ifndef ORVA_INSTALL_DESTINATION_FOLDERS_H_
#define ORVA_INSTALL_DESTINATION_FOLDERS_H_

#include <cstdint>
#include <vector>

#include "framework/file_spec.h"
#include "framework/sstring.h"

class SFileSet;

class SDestinationFolders {
 public:
  explicit SDestinationFolders(const SFileSpec& installLocation)
      : m_location(installLocation) {}

  // The folder `destination` (kDest...) maps to; a cleared reference for
  // kDestNone, kDestNotSet or an unknown value, or when a special folder
  // cannot be had.
  const SFileSpec& Folder(uint8_t destination);

  // Destinations that count as the system's own folders.
  static bool IsSystemDestination(uint8_t destination);

  // The first place (a folder or a file, as a full path) where `fileSet`
  // would put an entry into one of the `guarded` paths (folders and files:
  // the installer's own state), or empty when it puts none there. A file at
  // one of the paths `allowedFiles` is no intrusion. Every entry counts,
  // chosen or not, for this system or another: a list that can reach the
  // guarded paths at all is refused as a whole. Entries follow the
  // engine's placement (an entry whose destination differs from its
  // folder's goes straight into its destination's folder; "none" places
  // nothing below it).
  SString FirstGuardedPlacement(SFileSet& fileSet, const std::vector<SString>& guarded,
                                const std::vector<SString>& allowedFiles);

 private:
  const SFileSpec& Special(int slot, int kind);

  SFileSpec m_location;
  SFileSpec m_special[4];
  bool m_resolved[4] = {false, false, false, false};
  SFileSpec m_none;
};

// The folders a walk of a pack tree has entered, each with its
// destination, as the engine places entries: an entry whose destination is
// not set takes its folder's (at the top, the application folder's); one
// with its folder's destination goes into that folder, any other straight
// into its destination's folder.
class SDestinationFrames {
 public:
  // `folders` is not owned.
  explicit SDestinationFrames(SDestinationFolders& folders) : m_folders(folders) {}

  // The destination an entry declaring `destination` has here.
  uint8_t Effective(uint8_t destination) const;
  // The folder an entry whose effective destination is `effective` goes
  // into (a cleared reference when it cannot be had).
  SFileSpec FolderFor(uint8_t effective);

  // The folder just entered (`folder` is where its entries go; it may be
  // cleared) and its effective destination.
  void Push(const SFileSpec& folder, uint8_t effective) { m_stack.push_back({folder, effective}); }
  // Leaves the innermost folder; false when none was entered.
  bool Pop();
  // The innermost folder entered; null at the top.
  const SFileSpec* Top() const { return m_stack.empty() ? nullptr : &m_stack.back().folder; }

 private:
  struct Frame {
    SFileSpec folder;
    uint8_t destination = 0;
  };

  SDestinationFolders& m_folders;
  std::vector<Frame> m_stack;
};

#endif  // ORVA_INSTALL_DESTINATION_FOLDERS_H_
