// The product file of pkatool release: everything a release is made from,
// in one text file.
//
// Lines of "key: value". Blank lines and lines whose first non-blank
// character is "#" are skipped; a "#" inside a value is part of it. Keys:
//
//   code: CODE              required: the product code
//   name: NAME              required: the product's name
//   version: 1.0            required: major[.minor], one or two digits each
//   install_name: NAME      optional: the name the product is installed as
//   install_code: CODE      optional: the code it is installed under
//   publisher: NAME         optional
//   pubkey: ecdsa-p256:...  optional: the publisher's public key (else the
//                           one beside --key)
//   fileset: CODE FOLDER [name="NAME"] [optional] [default] [grp="A\B"]
//            [overlay=FILE] one or more, in list order
//
// A fileset's code is its archive's code; FOLDER (its root folder) and FILE
// (an overlay in pack list text, as pkatool pack takes it) are paths below
// the product file's folder, written in double quotes when they hold
// blanks. A release packs and signs what they name, so they never reach
// out of that folder: an empty FOLDER, one that is the product file's
// folder itself (".", where the private key may lie), an absolute path and
// a ".." step are refused (pkatool release also refuses a symbolic link on
// the way). Every key but fileset appears at most once.
#ifndef ORVA_TOOLS_PKATOOL_PRODUCT_FILE_H_
#define ORVA_TOOLS_PKATOOL_PRODUCT_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pkatool {

struct SProductFileSet {
  std::string code;
  std::string name;     // the fileset's name (the code when not given)
  std::string folder;   // as written
  std::string overlay;  // as written; empty when none
  bool optional = false;
  bool isDefault = false;
  std::string group;  // the grp value; empty when none
  int line = 0;
};

struct SProductFile {
  std::string code;
  std::string name;
  uint32_t version = 0;
  std::string versionText;  // as written
  std::string installName;
  std::string installCode;
  std::string publisher;
  std::string pubkey;
  std::vector<SProductFileSet> filesets;
};

// Why a product file was refused: the line (0 for the file as a whole),
// a string-table message and its argument.
struct SProductFileError {
  int line = 0;
  int messageId = 0;
  std::string detail;
};

// Parses a product file's text. False with `error` on the first fault.
bool ParseProductFile(std::string_view text, SProductFile* product, SProductFileError* error);

// "PATH, line N: TEXT" (or "PATH: TEXT" for the file as a whole).
std::string ProductFileErrorText(const std::string& path, const SProductFileError& error);

// A code that names an archive file and a URL anchor: letters, digits, ".",
// "_" and "-", not starting with "." and at most 64 characters.
bool IsReleaseCode(std::string_view code);

}  // namespace pkatool

#endif  // ORVA_TOOLS_PKATOOL_PRODUCT_FILE_H_
