// The signed manifest of an archive (STEM.sig beside STEM.pka): what the
// publisher vouches for, and the signature over it.
//
// Text, LF line ends, one item per line, every line required and in this
// order:
//
//   orva-signature FORMAT
//   product VERSION CODE
//   sequence N
//   archive ARCHIVE
//   name NAME                     (format 2 only)
//   install_name INSTALLNAME      (format 2 only)
//   publisher PUBLISHER           (format 2 only)
//   fileset HASH
//   file DATAHASH DATALENGTH RESOURCEHASH RESOURCELENGTH PATHKEY   (one per file entry)
//   patch BASEHASH PATCHHASH PATCHLENGTH TARGETHASH PATHKEY   (format 3 only; at least one)
//   signature SIGNATURE
//
// - FORMAT: 1 (the fileset alone), 2 (also the product it belongs to) or 3
//   (format 2 and the binary patches that may replace a file's data);
//   another number is refused.
// - NAME, INSTALLNAME, PUBLISHER: the product's name, the name it is
//   installed as, and its publisher, as the product's list must state them
//   (escaped as names are; the publisher may be empty). The installer shows
//   and records them (the uninstall entry, shortcuts, the choice page), so
//   for a signed product they are the publisher's word, not the list's.
// - VERSION: the fileset's version word as 8 lower-case hex digits; CODE,
//   ARCHIVE (the archive's identifier, its file name without ".pka") and
//   PATHKEY (the file's path key: "/" before each folder name from the
//   fileset's root and before the file name) are written as EscapeName
//   writes names, so they hold no control bytes; they end their line, as
//   they may hold blanks.
// - N: the sequence number, decimal; a newer manifest for the same archive
//   carries a higher one, so an older one can be refused.
// - HASH: SHA-256 (64 lower-case hex digits) of the fileset as the pack list
//   writer prints it in the full form with no extra attributes: every
//   attribute of every entry counts.
// - DATAHASH/DATALENGTH and RESOURCEHASH/RESOURCELENGTH: SHA-256 and length
//   (decimal) of what the file's data part and resource part unpack to.
// - A patch line vouches for a binary patch (install/vcdiff_decoder.h)
//   that turns the installed file whose data has SHA-256 BASEHASH into the
//   file PATHKEY of this release: the patch itself has SHA-256 PATCHHASH and
//   PATCHLENGTH bytes, and TARGETHASH, what applying it makes, must be the
//   DATAHASH of that file's own line (so a patch can only ever make the
//   signed bytes). A path has at most one patch per base; several bases
//   (the last few releases) may each have one.
// - SIGNATURE: 128 hex digits, r || s of ECDSA P-256 over SHA-256 (see
//   install/signature.h) of every byte before the "signature" line.
//
// Patches and installers that came before them: an installer that reads
// formats 1 and 2 only refuses format 3, and fails safe (it installs
// nothing unverified). So that it still installs such a release whole, a
// release with patches publishes two manifests of each archive with the
// same key and sequence: STEM.sig in format 2, as before, which every
// installer reads, and the same text with the patch lines in format 3
// beside it, which only an installer that applies patches asks for (and
// does without when it is missing). Format 3 carries the product lines, so
// it takes format 2's place in every check.
//
// The parser is strict and bounded: the text is read whole up to
// kMaxSignedManifestSize, numbers have no sign, no leading zeros and no
// overflow, path keys are unique, and nothing may follow the signature line.
#ifndef ORVA_INSTALL_SIGNED_MANIFEST_H_
#define ORVA_INSTALL_SIGNED_MANIFEST_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "install/signature.h"

class SFileSet;

// A manifest of the fileset alone, and one that also names its product.
constexpr int kSignedManifestFormat = 1;
constexpr int kSignedManifestProductFormat = 2;
// A manifest naming its product and the binary patches of its files.
constexpr int kSignedManifestPatchFormat = 3;
// The largest manifest read: about 80 000 file entries with long paths.
constexpr size_t kMaxSignedManifestSize = 16u << 20;
// The longest code, archive identifier or path key taken.
constexpr size_t kMaxSignedNameLength = 8192;

struct SSignedFile {
  std::string pathKey;  // escaped, as in the manifest
  uint8_t dataHash[kSha256Size] = {};
  uint64_t dataLength = 0;
  uint8_t resourceHash[kSha256Size] = {};
  uint64_t resourceLength = 0;
};

// A binary patch that makes the file `pathKey`'s data from an installed
// base (format 3).
struct SSignedPatch {
  std::string pathKey;  // escaped, as in the manifest; a file of the manifest
  uint8_t baseHash[kSha256Size] = {};
  uint8_t patchHash[kSha256Size] = {};
  uint64_t patchLength = 0;
  uint8_t targetHash[kSha256Size] = {};  // the file's data hash
};

// The product a format 2 manifest names; every text escaped, as in the
// manifest.
struct SSignedProduct {
  std::string name;
  std::string installName;
  std::string publisher;  // may be empty
};

// The product identity as the manifest states it: the texts escaped, and
// an empty install name taking the name (as a list's product element does).
SSignedProduct SignedProductOf(const std::string& name, const std::string& installName,
                               const std::string& publisher);

struct SSignedManifest {
  std::string code;  // escaped, as in the manifest
  uint32_t version = 0;
  uint64_t sequence = 0;
  std::string archive;  // escaped, as in the manifest
  // Format 2: the product the fileset belongs to.
  bool hasProduct = false;
  SSignedProduct product;
  uint8_t fileSetHash[kSha256Size] = {};
  std::vector<SSignedFile> files;
  // Path key to its place in `files`; filled by the parser.
  std::map<std::string, size_t> index;
  // Format 3: the patches, in the manifest's order. A manifest with
  // patches is written in format 3, which names the product.
  std::vector<SSignedPatch> patches;
  // Path key to the places of its patches in `patches`; filled by the
  // parser.
  std::map<std::string, std::vector<size_t>> patchIndex;

  // The entry for `pathKey` (escaped) of a parsed manifest, or null.
  const SSignedFile* Find(const std::string& pathKey) const;
  // The patch of a parsed manifest for `pathKey` (escaped) from the base
  // whose data has SHA-256 `baseHash`, or null.
  const SSignedPatch* FindPatch(const std::string& pathKey,
                                const uint8_t baseHash[kSha256Size]) const;
};

// The SHA-256 the manifest's "fileset" line carries for `set`: of the
// fileset as the pack list writer prints it in the full form, with no
// extra attributes.
bool HashFileSet(const SFileSet& set, uint8_t hash[kSha256Size]);

// True when `a` and `b` state the same hashes and lengths (path keys are
// not compared).
bool SameSignedContent(const SSignedFile& a, const SSignedFile& b);

// The text the signature covers: every line up to the signature line.
std::string SignedManifestBody(const SSignedManifest& manifest);
// The whole manifest: the body and the signature line.
std::string SignedManifestText(const SSignedManifest& manifest,
                               const uint8_t signature[kSignatureSize]);

// Reads a manifest without checking its signature. On success fills
// `manifest`, `signature` and `signedLength` (the length of the body the
// signature covers, at the start of `text`).
bool ParseSignedManifest(std::string_view text, SSignedManifest* manifest,
                         uint8_t signature[kSignatureSize], size_t* signedLength);

// Reads a manifest and checks its signature by `key`: false for text that
// does not parse or a signature that is not the key's.
bool ReadVerifiedManifest(std::string_view text, const SPublicKey& key,
                          SSignedManifest* manifest);

#endif  // ORVA_INSTALL_SIGNED_MANIFEST_H_
