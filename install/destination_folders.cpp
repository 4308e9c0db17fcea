/*
 * Maps an entry's destination to a real folder and finds where a fileset would place something
 * inside guarded paths. SDestinationFolders serves the install location directly and resolves each
 * special folder once, into a slot of its own. The finder walks the fileset keeping a stack of
 * placed folders. Each entry inherits or switches destination the same way SDestinationFrames does
 * for the installing walk, and the walk stops at the first path that lies in a guarded one.
 */
#include "install/destination_folders.h"

#include "framework/platform.h"
#include "packlist/file_set.h"
#include "packlist/pack_entry.h"
#include "packlist/pack_walk.h"

namespace {

// Slots of the cached special folders.
enum { kSystemSlot = 0, kPreferencesSlot = 1, kSandboxSlot = 2, kSupportSlot = 3 };

// Walks a fileset as the file installation engine places it and stops at
// the first entry that lands in a guarded path.
class SGuardedPlacementFinder : public SPackVisitor {
 public:
  SGuardedPlacementFinder(SDestinationFolders& folders, const std::vector<SString>& guarded,
                          const std::vector<SString>& allowedFiles)
      : m_folders(folders), m_guarded(guarded), m_allowedFiles(allowedFiles) {}

  const SString& found() const { return m_found; }

  bool EnterFolder(SPackFolder* folder) override {
    // Once a path is found, returning false ends the walk.
    if (!m_found.IsEmpty()) return false;
    if (!m_walk.EnterFolder(folder->name)) return true;
    Frame frame;
    if (folder->destination == kDestNone ||
        !Place(folder->destination, folder->name, &frame.path, &frame.destination)) {
      // Nothing below an unplaced folder is checked, so a kDestNone folder hides a guarded name
      // inside it.
      m_walk.SkipFolder();
      return true;
    }
    // Folders are checked with isFile false: the allowed-files exception never covers a folder, so
    // a folder at the program file's path is reported.
    if (Guarded(frame.path, false)) {
      m_found = frame.path;
      return false;
    }
    m_stack.push_back(frame);
    return true;
  }

  bool LeaveFolder(SPackFolder* /*folder*/) override {
    if (m_walk.LeaveFolder() && !m_stack.empty()) m_stack.pop_back();
    // LeaveFolder also stops the walk once something is found.
    return m_found.IsEmpty();
  }

  bool VisitFile(SPackFile* file) override {
    if (!m_found.IsEmpty()) return false;
    if (m_walk.Skipping() || file->destination == kDestNone) return true;
    SString path;
    uint8_t destination = kDestApplication;
    // An entry whose folder cannot be had is not reported here.
    if (!Place(file->destination, file->name, &path, &destination)) return true;
    if (Guarded(path, true)) {
      m_found = path;
      return false;
    }
    return true;
  }

 private:
  struct Frame {
    SString path;  // without a final separator
    uint8_t destination = kDestApplication;
  };

  // The full path of `name` placed with `destination`; false when its
  // folder cannot be had (the engine fails such an entry itself).
  bool Place(uint8_t destination, const SString& name, SString* path, uint8_t* effective) {
    const Frame* top = m_stack.empty() ? nullptr : &m_stack.back();
    uint8_t d = destination;
    if (d == kDestNotSet) {
      // For example, an unset destination under an application folder becomes kDestApplication,
      // and at the top it is kDestApplication as well.
      d = top != nullptr ? top->destination : static_cast<uint8_t>(kDestApplication);
    }
    *effective = d;
    SString folder;
    // An entry that keeps its folder's destination goes into that folder's path. Any other goes
    // straight into its destination's own folder, so a kDestSandbox file under "App" lands at the
    // sandbox folder plus its name.
    if (top != nullptr && top->destination == d) {
      folder = top->path;
    } else {
      const SFileSpec& spec = m_folders.Folder(d);
      if (!spec.IsValid()) return false;
      folder = spec.GetPath();
    }
    if (folder.IsEmpty()) return false;
    // The separator is added only when it is missing, so a folder path that already ends in one is
    // not doubled.
    if (!IsPathSeparator(folder[folder.GetLength() - 1])) folder += kPathSeparator;
    *path = folder + name;
    return true;
  }

  bool Guarded(const SString& path, bool isFile) const {
    if (isFile) {
      for (const SString& allowed : m_allowedFiles) {
        // Each lies in the other: the same path.
        if (PathLiesIn(path, allowed) && PathLiesIn(allowed, path)) return false;
      }
    }
    for (const SString& guarded : m_guarded) {
      if (PathLiesIn(path, guarded)) return true;
    }
    return false;
  }

  SDestinationFolders& m_folders;
  const std::vector<SString>& m_guarded;
  const std::vector<SString>& m_allowedFiles;
  std::vector<Frame> m_stack;
  SPackWalk m_walk;
  SString m_found;
};

}  // namespace

const SFileSpec& SDestinationFolders::Special(int slot, int kind) {
  // The flag is set before the lookup, so a special folder that cannot be had is not asked for
  // again during this pass.
  if (!m_resolved[slot]) {
    m_resolved[slot] = true;
    m_special[slot].GetSpecialFolder(kind);
  }
  return m_special[slot];
}

const SFileSpec& SDestinationFolders::Folder(uint8_t destination) {
  switch (destination) {
    case kDestSystem:
    case kDestSharedLibrary:
      return Special(kSystemSlot, SFileSpec::kSystemFolder);
    case kDestUserPreferences:
      // Same folder kind as the system destination, but held in its own slot.
      return Special(kPreferencesSlot, SFileSpec::kSystemFolder);
    case kDestSandbox:
      return Special(kSandboxSlot, SFileSpec::kSandboxFolder);
    case kDestApplicationSupport:
      return Special(kSupportSlot, SFileSpec::kApplicationSupportFolder);
    case kDestApplication:
      return m_location;
    default:
      return m_none;
  }
}

bool SDestinationFolders::IsSystemDestination(uint8_t destination) {
  return destination == kDestSystem || destination == kDestSharedLibrary;
}

SString SDestinationFolders::FirstGuardedPlacement(SFileSet& fileSet,
                                                   const std::vector<SString>& guarded,
                                                   const std::vector<SString>& allowedFiles) {
  SGuardedPlacementFinder finder(*this, guarded, allowedFiles);
  fileSet.Accept(&finder);
  return finder.found();
}

uint8_t SDestinationFrames::Effective(uint8_t destination) const {
  if (destination != kDestNotSet) return destination;
  return m_stack.empty() ? static_cast<uint8_t>(kDestApplication) : m_stack.back().destination;
}

SFileSpec SDestinationFrames::FolderFor(uint8_t effective) {
  // The innermost frame's folder is reused when the destinations match, so entries land in the
  // folder the walk actually entered.
  if (!m_stack.empty() && m_stack.back().destination == effective) return m_stack.back().folder;
  return m_folders.Folder(effective);
}

bool SDestinationFrames::Pop() {
  if (m_stack.empty()) return false;
  m_stack.pop_back();
  return true;
}
