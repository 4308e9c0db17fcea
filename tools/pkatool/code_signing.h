// Authenticode signatures on the programs of a release (pkatool release
// --codesign), made by osslsigncode.
//
// The programs are signed before they are packed, so the archives, their
// signed manifests and the release metadata all hash the signed bytes. The
// publisher's folders are never changed: the programs are signed into a
// copy, which is what the release packs. A signed program keeps the
// modification date and attributes of its source, and its signing time is
// that date, so the same folders and certificate give the same signed bytes
// and a release can be built again and compared (a timestamp server's
// answer differs from run to run: with --timestamp-url it cannot).
#ifndef ORVA_TOOLS_PKATOOL_CODE_SIGNING_H_
#define ORVA_TOOLS_PKATOOL_CODE_SIGNING_H_

#include <ostream>
#include <string>

#include "framework/sstring.h"

namespace pkatool {

struct SCodeSigning {
  SString certificate;       // PEM certificate chain, the signer's first
  SString key;               // its PEM private key; never named in output
  std::string timestampUrl;  // an RFC 3161 time-stamping server; empty: none
};

// Whether Windows runs or loads the file named `name` as code, so that it
// carries an Authenticode signature: ".exe" or ".dll", in any case.
bool IsSignedProgramName(const SString& name);

// Signs the program `program` into the new file `signedPath` (beside which
// nothing is left on failure), which then has `program`'s dates and
// attributes.
bool SignProgram(const SCodeSigning& signing, const SString& program, const SString& signedPath,
                 std::ostream& err);

// Copies the folder `folder` to `copy`, which must not exist: every file and
// folder with its dates and attributes, each program signed (SignProgram).
// A link in the folder is refused, as packing refuses it. The folder
// `skip` (where the copies are made, which may lie in `folder`) is not
// copied.
bool CopyFolderSigningPrograms(const SCodeSigning& signing, const SString& folder,
                               const SString& copy, const SString& skip, std::ostream& err);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_CODE_SIGNING_H_
