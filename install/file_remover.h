// SFileRemover: undoes an installation.
//
// Walks the fileset that records what was installed (an uninstall list) and
// deletes, for each file placed in the application folder, the file itself
// when it still is the file that was installed (IsSameAsEntry in
// install/up_to_date.h: the size, and times within two seconds, one
// modified two seconds or more later being the user's; where the system
// keeps no creation time, it counts as matching),
// its Start Menu shortcut (and the maker's Start Menu folder once it is
// empty), and every application folder left empty, innermost first. Files
// the user changed stay, and so do files another fileset or another
// installed product still records, with every folder that holds them;
// files in system, shared or sandbox folders are never removed. There is no roll
// back: what was deleted stays deleted.
#ifndef ORVA_INSTALL_FILE_REMOVER_H_
#define ORVA_INSTALL_FILE_REMOVER_H_

#include <map>
#include <set>
#include <vector>

#include "framework/file_spec.h"
#include "framework/result.h"
#include "framework/sstring.h"
#include "install/destination_folders.h"
#include "install/file_installer.h"
#include "install/shortcuts.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_walk.h"

// Path keys ("/App/bin/tool.dll"), compared without regard to case.
using SPathKeySet = std::set<SString, SNoCaseLess>;

// Files other installed products record, by OwnedFileKey, each with the
// code of a product that records it.
using SFileOwners = std::map<SString, SString, SNoCaseLess>;

// Where a product's file lies, for comparing it with other products' files:
// the path of the product's install location (no separator at its end)
// followed by the file's path key.
SString OwnedFileKey(const SFileSpec& installLocation, const SString& pathKey);

class SFileRemover : public SPackVisitor {
 public:
  // Removes from `installLocation`, which must be an existing folder
  // (otherwise the remover fails at once with "The destination folder is
  // invalid.").
  explicit SFileRemover(const SFileSpec& installLocation);

  // Not owned; null: everything takes part.
  void SetSelection(const SEntrySelection* selection) { m_selection = selection; }
  // Path keys still used by other installed filesets (not owned): those
  // files stay.
  void SetSharedFiles(const SPathKeySet* shared) { m_shared = shared; }
  // Files other installed products record (not owned): they stay, and go
  // with the last product that records them.
  void SetOtherOwners(const SFileOwners* owners) { m_otherOwners = owners; }
  // The installed product's name, which names its shortcuts.
  void SetProductName(const SString& name) { m_productName = name; }

  bool EnterFileSet(SFileSet* fileSet) override;
  bool LeaveFileSet(SFileSet* fileSet) override;
  bool EnterFolder(SPackFolder* folder) override;
  bool LeaveFolder(SPackFolder* folder) override;
  bool VisitFile(SPackFile* file) override;

  // Ok, or the first failure's message.
  const SResult& result() const { return m_result; }
  // Files deleted, and files left because they changed, for the caller's
  // report.
  int RemovedCount() const { return m_removed; }
  int KeptCount() const { return m_kept; }

 private:
  // Records a failure: message `messageId` with `name` for %1, or
  // `message`. Only the first failure's message is kept and logged.
  void Fail(int messageId, const SString& name);
  void Fail(const SString& message);
  // Whether the file on disk still is the one `file` describes; false with
  // the failure recorded when it cannot be read.
  bool IsUnchanged(const SFileSpec& spec, const SPackFile& file, bool* unchanged);
  void RemoveShortcut(const SPackFile& file);

  SResult m_result;
  SFileSpec m_location;
  SDestinationFolders m_folders;
  const SEntrySelection* m_selection = nullptr;
  const SPathKeySet* m_shared = nullptr;
  const SFileOwners* m_otherOwners = nullptr;
  SString m_productName;
  SStartMenuFolder m_startMenu;
  // The folder of each application folder entered that takes part (one
  // that exists); a cleared one for any other.
  SDestinationFrames m_frames{m_folders};
  SPackWalk m_walk;
  int m_removed = 0;
  int m_kept = 0;
};

#endif  // ORVA_INSTALL_FILE_REMOVER_H_
