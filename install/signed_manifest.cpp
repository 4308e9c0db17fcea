/*
 * Writes and reads the signed manifest text. SignedManifestBody builds the lines from an
 * SSignedManifest, picking format 3 when it has patches, 2 when it names a product and 1
 * otherwise, and SignedManifestText appends the signature line. ParseSignedManifest walks the text
 * line by line with SLineReader and the small word, number, hash and name parsers. It fills the
 * manifest, including its `index` and `patchIndex` maps, and reports where the signed body ends,
 * without checking the signature. ReadVerifiedManifest runs the parser and then VerifySignature
 * over exactly that body, and Find and FindPatch rely on the maps that only the parser fills.
 */
#include "install/signed_manifest.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "framework/stream.h"
#include "packlist/file_set.h"
#include "packlist/pack_list_syntax.h"
#include "packlist/pack_list_writer.h"

namespace {

const char kHeader[] = "orva-signature";

std::string Hex(const uint8_t* bytes, size_t count) { return HexText(bytes, count).c_str(); }

// Walks the text a line at a time; each line is split into the words the
// caller asks for, the last of which may be the rest of the line.
class SLineReader {
 public:
  explicit SLineReader(std::string_view text) : m_text(text) {}

  // The next line without its LF; false at the end or for a last line
  // without an LF.
  bool Next(std::string_view* line) {
    if (m_at >= m_text.size()) return false;
    const size_t end = m_text.find('\n', m_at);
    // A last line without LF is refused, so every manifest, signature line included, must end with
    // LF.
    if (end == std::string_view::npos) return false;
    // After the signature line is read, its start is the length of the signed body.
    m_lineStart = m_at;
    *line = m_text.substr(m_at, end - m_at);
    m_at = end + 1;
    return true;
  }
  // True only when the lines read end at the text's last byte; after the signature line it shows
  // that nothing follows.
  bool AtEnd() const { return m_at == m_text.size(); }
  size_t LineStart() const { return m_lineStart; }

 private:
  std::string_view m_text;
  size_t m_at = 0;
  size_t m_lineStart = 0;
};

// Takes the word up to the next blank (which must be there) off `line`.
bool TakeWord(std::string_view* line, std::string_view* word) {
  const size_t blank = line->find(' ');
  // A leading blank, two blanks in a row and a line with no blank are all refused, so a keyword
  // always needs a blank after it. "file abc" yields "file" and leaves "abc".
  if (blank == std::string_view::npos || blank == 0) return false;
  *word = line->substr(0, blank);
  line->remove_prefix(blank + 1);
  return true;
}

bool TakeKeyword(std::string_view* line, std::string_view keyword) {
  std::string_view word;
  return TakeWord(line, &word) && word == keyword;
}

// Decimal without sign or leading zeros, at most `limit`.
bool ParseNumber(std::string_view text, uint64_t limit, uint64_t* value) {
  // Twenty digits are the most a uint64_t holds; "0" alone passes, "007" does not.
  if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
  uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // Checks for overflow before multiplying, for limits of at least 9. With limit INT32_MAX and
    // result 214748364, digit 7 gives 2147483640 / 10 = 214748364 and passes, making 2147483647;
    // digit 8 gives 214748363 and is refused.
    if (result > (limit - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool ParseHash(std::string_view text, uint8_t hash[kSha256Size]) {
  // Lower case only: one manifest, one text.
  for (char c : text) {
    if (c >= 'A' && c <= 'F') return false;
  }
  // ParseHex takes either case, so the loop above is what refuses upper-case digits; the text must
  // give exactly 32 bytes.
  return ParseHex(text.data(), text.size(), hash, kSha256Size);
}

// An escaped name: printable ASCII (blanks included), not empty, bounded.
bool ParseName(std::string_view text, std::string* name) {
  if (text.empty() || text.size() > kMaxSignedNameLength) return false;
  for (char c : text) {
    // Bytes below 0x20, DEL and anything above are refused; LF never reaches here, as lines are
    // already split at it.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  }
  name->assign(text);
  return true;
}

// A line "KEYWORD NAME"; the name may be empty only when `mayBeEmpty`.
bool ParseNamedLine(SLineReader* reader, std::string_view keyword, bool mayBeEmpty,
                    std::string* name) {
  std::string_view line;
  if (!reader->Next(&line) || !TakeKeyword(&line, keyword)) return false;
  // An empty name still needs the blank after the keyword: "publisher " passes, while a bare
  // "publisher" fails in TakeWord.
  if (line.empty() && mayBeEmpty) {
    name->clear();
    return true;
  }
  return ParseName(line, name);
}

bool ParseFileLine(std::string_view line, SSignedFile* file) {
  std::string_view dataHash, dataLength, resourceHash, resourceLength;
  // Lengths as the archive's entries can state them: 31 bits.
  const uint64_t kLengthLimit = INT32_MAX;
  // Four blank-ended words, then the rest of the line as the path key, which may hold blanks. The
  // first failure stops the chain and leaves `file` partly filled.
  return TakeWord(&line, &dataHash) && ParseHash(dataHash, file->dataHash) &&
         TakeWord(&line, &dataLength) && ParseNumber(dataLength, kLengthLimit, &file->dataLength) &&
         TakeWord(&line, &resourceHash) && ParseHash(resourceHash, file->resourceHash) &&
         TakeWord(&line, &resourceLength) &&
         ParseNumber(resourceLength, kLengthLimit, &file->resourceLength) &&
         ParseName(line, &file->pathKey);
}

bool ParsePatchLine(std::string_view line, SSignedPatch* patch) {
  std::string_view baseHash, patchHash, patchLength, targetHash;
  // A patch travels as an item of an archive: 31 bits, as file lengths.
  const uint64_t kLengthLimit = INT32_MAX;
  return TakeWord(&line, &baseHash) && ParseHash(baseHash, patch->baseHash) &&
         TakeWord(&line, &patchHash) && ParseHash(patchHash, patch->patchHash) &&
         TakeWord(&line, &patchLength) &&
         ParseNumber(patchLength, kLengthLimit, &patch->patchLength) &&
         TakeWord(&line, &targetHash) && ParseHash(targetHash, patch->targetHash) &&
         ParseName(line, &patch->pathKey);
}

int FormatOf(const SSignedManifest& manifest) {
  // Patches force format 3 whatever hasProduct says, so the writer then emits the product lines
  // too.
  if (!manifest.patches.empty()) return kSignedManifestPatchFormat;
  return manifest.hasProduct ? kSignedManifestProductFormat : kSignedManifestFormat;
}

}  // namespace

SSignedProduct SignedProductOf(const std::string& name, const std::string& installName,
                               const std::string& publisher) {
  auto escaped = [](const std::string& text) {
    return std::string(EscapeName(SString(text.c_str(), static_cast<int>(text.size()))).c_str());
  };
  SSignedProduct product;
  product.name = escaped(name);
  // An empty install name takes the name, before escaping.
  product.installName = escaped(installName.empty() ? name : installName);
  product.publisher = escaped(publisher);
  return product;
}

const SSignedFile* SSignedManifest::Find(const std::string& pathKey) const {
  const auto found = index.find(pathKey);
  // Finds nothing in a manifest whose `index` was not filled by the parser. The pointer stays
  // valid only while `files` is unchanged.
  return found == index.end() ? nullptr : &files[found->second];
}

const SSignedPatch* SSignedManifest::FindPatch(const std::string& pathKey,
                                               const uint8_t baseHash[kSha256Size]) const {
  const auto found = patchIndex.find(pathKey);
  if (found == patchIndex.end()) return nullptr;
  // Scans the path's patches in manifest order and returns the first one with that base; the
  // parser allows one per base.
  for (size_t at : found->second) {
    if (std::memcmp(patches[at].baseHash, baseHash, kSha256Size) == 0) return &patches[at];
  }
  return nullptr;
}

bool HashFileSet(const SFileSet& set, uint8_t hash[kSha256Size]) {
  SMemoryStream text;
  WriteFileSet(set, &text, SString(), /*brief=*/false);
  // A failed write gives false rather than the hash of partial text.
  return !text.Failed() && Sha256(text.Data().data(), text.Data().size(), hash);
}

bool SameSignedContent(const SSignedFile& a, const SSignedFile& b) {
  uint8_t difference = 0;
  // Every byte of both hashes is folded into one value, so the loop never stops at the first
  // difference.
  for (size_t i = 0; i < kSha256Size; ++i) {
    difference |= static_cast<uint8_t>(a.dataHash[i] ^ b.dataHash[i]);
    difference |= static_cast<uint8_t>(a.resourceHash[i] ^ b.resourceHash[i]);
  }
  return difference == 0 && a.dataLength == b.dataLength && a.resourceLength == b.resourceLength;
}

std::string SignedManifestBody(const SSignedManifest& manifest) {
  char number[32];
  std::string text = kHeader;
  const int format = FormatOf(manifest);
  text += " " + std::to_string(format) + "\n";
  // Zero-padded lower-case hex: version 0x10203 is written as 00010203, the exact width the parser
  // requires.
  std::snprintf(number, sizeof(number), "%08" PRIx32, manifest.version);
  text += "product " + std::string(number) + " " + manifest.code + "\n";
  text += "sequence " + std::to_string(manifest.sequence) + "\n";
  text += "archive " + manifest.archive + "\n";
  if (format != kSignedManifestFormat) {
    text += "name " + manifest.product.name + "\n";
    text += "install_name " + manifest.product.installName + "\n";
    text += "publisher " + manifest.product.publisher + "\n";
  }
  text += "fileset " + Hex(manifest.fileSetHash, kSha256Size) + "\n";
  for (const SSignedFile& file : manifest.files) {
    text += "file " + Hex(file.dataHash, kSha256Size) + " " + std::to_string(file.dataLength) +
            " " + Hex(file.resourceHash, kSha256Size) + " " +
            std::to_string(file.resourceLength) + " " + file.pathKey + "\n";
  }
  // Patch lines follow all file lines, the order the parser demands.
  for (const SSignedPatch& patch : manifest.patches) {
    text += "patch " + Hex(patch.baseHash, kSha256Size) + " " + Hex(patch.patchHash, kSha256Size) +
            " " + std::to_string(patch.patchLength) + " " + Hex(patch.targetHash, kSha256Size) +
            " " + patch.pathKey + "\n";
  }
  return text;
}

std::string SignedManifestText(const SSignedManifest& manifest,
                               const uint8_t signature[kSignatureSize]) {
  return SignedManifestBody(manifest) + "signature " + Hex(signature, kSignatureSize) + "\n";
}

bool ParseSignedManifest(std::string_view text, SSignedManifest* manifest,
                         uint8_t signature[kSignatureSize], size_t* signedLength) {
  if (text.size() > kMaxSignedManifestSize) return false;
  SLineReader reader(text);
  SSignedManifest result;
  std::string_view line, word;
  uint64_t value = 0;

  // The format word is read as a number up to UINT32_MAX and must then be 1, 2 or 3.
  if (!reader.Next(&line) || !TakeKeyword(&line, kHeader) ||
      !ParseNumber(line, UINT32_MAX, &value) ||
      (value != kSignedManifestFormat && value != kSignedManifestProductFormat &&
       value != kSignedManifestPatchFormat)) {
    return false;
  }
  const bool withPatches = value == kSignedManifestPatchFormat;
  result.hasProduct = value != kSignedManifestFormat;
  // The version word: exactly eight lower-case hex digits, then the code.
  if (!reader.Next(&line) || !TakeKeyword(&line, "product") || !TakeWord(&line, &word) ||
      word.size() != 8) {
    return false;
  }
  for (char c : word) {
    // Eight digits fill exactly 32 bits: "0001000a" gives 0x1000a.
    const int digit = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    result.version = result.version << 4 | static_cast<uint32_t>(digit);
  }
  if (!ParseName(line, &result.code)) return false;
  if (!reader.Next(&line) || !TakeKeyword(&line, "sequence") ||
      !ParseNumber(line, INT64_MAX, &result.sequence)) {
    return false;
  }
  if (!reader.Next(&line) || !TakeKeyword(&line, "archive") || !ParseName(line, &result.archive)) {
    return false;
  }
  if (result.hasProduct &&
      (!ParseNamedLine(&reader, "name", false, &result.product.name) ||
       !ParseNamedLine(&reader, "install_name", false, &result.product.installName) ||
       !ParseNamedLine(&reader, "publisher", true, &result.product.publisher))) {
    return false;
  }
  if (!reader.Next(&line) || !TakeKeyword(&line, "fileset") ||
      !ParseHash(line, result.fileSetHash)) {
    return false;
  }
  // The file lines, then (format 3) the patch lines.
  for (;;) {
    // A line with no blank fails here, so the last line must be "signature", a blank and the
    // digits.
    if (!reader.Next(&line) || !TakeWord(&line, &word)) return false;
    if (word == "signature") break;
    // Outside format 3, a "patch" line falls through to the check below and is refused.
    if (word == "patch" && withPatches) {
      SSignedPatch patch;
      if (!ParsePatchLine(line, &patch)) return false;
      result.patches.push_back(std::move(patch));
      continue;
    }
    // A file line after any patch line is refused, which keeps all files before all patches.
    if (word != "file" || !result.patches.empty()) return false;
    SSignedFile file;
    if (!ParseFileLine(line, &file)) return false;
    result.files.push_back(std::move(file));
  }
  for (size_t i = 0; i < result.files.size(); ++i) {
    if (!result.index.emplace(result.files[i].pathKey, i).second) return false;  // one per path
  }
  // Format 3 has patches (else it is format 2: one manifest, one text);
  // each makes a file of the manifest, exactly its signed data, and a path
  // has one patch per base.
  if (withPatches && result.patches.empty()) return false;
  // The text is not verified yet: a path with a great many patches must
  // not cost a scan of its earlier ones for each.
  std::set<std::string> pathsAndBases;
  // Each key is the path key, an LF and the raw 32 base-hash bytes. Path keys hold no LF, so two
  // different path and base pairs never give the same key.
  for (size_t i = 0; i < result.patches.size(); ++i) {
    const SSignedPatch& patch = result.patches[i];
    const SSignedFile* file = result.Find(patch.pathKey);
    std::string pathAndBase = patch.pathKey;
    pathAndBase += '\n';
    pathAndBase.append(reinterpret_cast<const char*>(patch.baseHash), kSha256Size);
    // The path must name a file of this manifest, and the patch's target must be that file's data
    // hash.
    if (file == nullptr || std::memcmp(file->dataHash, patch.targetHash, kSha256Size) != 0 ||
        !pathsAndBases.insert(std::move(pathAndBase)).second) {
      return false;
    }
    result.patchIndex[patch.pathKey].push_back(i);
  }
  // The start of the signature line: the bytes before it are exactly what the signature covers.
  const size_t bodyLength = reader.LineStart();
  for (char c : line) {
    if (c >= 'A' && c <= 'F') return false;
  }
  // ParseHex needs exactly 128 digits, and AtEnd refuses any byte after the signature line's LF.
  // `manifest` and `signedLength` are written only after both pass.
  if (!ParseHex(line.data(), line.size(), signature, kSignatureSize) || !reader.AtEnd()) {
    return false;
  }
  *signedLength = bodyLength;
  *manifest = std::move(result);
  return true;
}

bool ReadVerifiedManifest(std::string_view text, const SPublicKey& key,
                          SSignedManifest* manifest) {
  SSignedManifest parsed;
  uint8_t signature[kSignatureSize];
  size_t signedLength = 0;
  // The signature is checked over only the first signedLength bytes of `text`, and `manifest` is
  // assigned only when parsing and verification both pass.
  if (!ParseSignedManifest(text, &parsed, signature, &signedLength) ||
      !VerifySignature(key, reinterpret_cast<const uint8_t*>(text.data()), signedLength,
                       signature)) {
    return false;
  }
  *manifest = std::move(parsed);
  return true;
}
