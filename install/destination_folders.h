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

#include "framework/file_spec.h"

class SDestinationFolders {
 public:
  explicit SDestinationFolders(const SFileSpec& installLocation)
      : m_location(installLocation) {}

  // The folder `destination` (kDest...) maps to; a cleared specification for
  // kDestNone, kDestNotSet or an unknown value, or when a special folder
  // cannot be had.
  const SFileSpec& Folder(uint8_t destination);

  // Destinations that count as the system's own folders.
  static bool IsSystemDestination(uint8_t destination);

 private:
  const SFileSpec& Special(int slot, int kind);

  SFileSpec m_location;
  SFileSpec m_special[4];
  bool m_resolved[4] = {false, false, false, false};
  SFileSpec m_none;
};

#endif  // ORVA_INSTALL_DESTINATION_FOLDERS_H_
