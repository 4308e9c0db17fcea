// The binary patches of a release (pkatool release --previous): for each
// file whose data changed since an earlier release, a patch from the
// earlier data to the new, so that an installer holding the earlier file
// fetches the patch instead of the whole file.
//
// The bases are the archives of earlier versions found in the --previous
// folders (each an earlier release's --out folder: DIR/archives/CODE-
// VERSION.pka with its STEM.sig), newest first, at most `bases` distinct
// versions per fileset. A base is used only when its signed manifest
// verifies with the release key and names the archive, and each file read
// out of it only when it unpacks to the DATAHASH that manifest states: a
// patch is an instruction to turn the installed file, which the installer
// knows only by that hash, into the new one, so a base nobody vouches for
// could make a patch that turns nothing real into anything. A base that
// fails is skipped with a warning.
//
// What is written, for a fileset with at least one patch kept:
//   DIR/patches/HH/PATCHHASH          the VCDIFF bytes, stored as they are
//   DIR/archives/STEM.psig            the release's STEM.sig in format 3:
//                                     the same key, sequence and file lines
//                                     and one patch line per patch
// and with --static the same bytes below DIR/static/. Patches are named by
// their SHA-256, so one that exists already holds these bytes and is never
// rewritten; they are written before the .psig that names them. Only files
// without a resource part get patches, and one per distinct base data.
//
// Everything is taken in a fixed order (files by path key, bases by
// version) and xdelta3 runs with fixed options, so the same inputs give the
// same patches and the same .psig text (the signature aside, which ECDSA
// draws anew).
#ifndef ORVA_TOOLS_PKATOOL_RELEASE_PATCHES_H_
#define ORVA_TOOLS_PKATOOL_RELEASE_PATCHES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "framework/sstring.h"
#include "install/signature.h"
#include "install/signed_manifest.h"

namespace pkatool {

// The earlier versions patched from when --patch-bases is not given.
constexpr size_t kDefaultPatchBases = 3;

struct SPatchSettings {
  std::vector<SString> previous;  // the --previous folders, as given, absolute
  size_t bases = kDefaultPatchBases;
  std::string privateKey;  // the release key
  SString keyPath;         // named in messages
  SPublicKey key;          // its public half, which every base must verify with
};

class SReleasePatches {
 public:
  // Writes below the release folder `out` (and its static tree with
  // `withStatic`); progress goes to `out`, warnings and errors to `err`.
  SReleasePatches(const SPatchSettings& settings, const SString& releaseFolder, bool withStatic,
                  std::ostream& out, std::ostream& err);
  // Removes the work folder.
  ~SReleasePatches();
  SReleasePatches(const SReleasePatches&) = delete;
  SReleasePatches& operator=(const SReleasePatches&) = delete;

  // Before anything is written: every --previous folder holds a signed
  // archive older than `version` of one of the filesets `codes`; false
  // (with a text naming the first that does not) otherwise.
  bool CheckPrevious(const std::vector<std::string>& codes, uint32_t version);

  // Makes the patches of the fileset `code`, version `version`, whose new
  // archive is `archive` (signed: STEM.sig beside it), and writes them and
  // STEM.psig. False (with the text) when something cannot be read or
  // written or xdelta3 fails; a skipped base is only a warning.
  bool Make(const std::string& code, uint32_t version, const SString& archive);

 private:
  struct SBase;

  std::vector<std::unique_ptr<SBase>> FindBases(const std::string& code, uint32_t version);
  bool WorkFolder();
  bool WritePatch(const std::string& bytes, const std::string& hashText);
  bool WriteManifest(const SSignedManifest& manifest, const std::string& stem);

  SPatchSettings m_settings;
  SString m_out;
  bool m_static;
  std::ostream& m_progress;
  std::ostream& m_err;
  SString m_work;  // the private folder the data is unpacked into; empty: none yet
};

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_RELEASE_PATCHES_H_
