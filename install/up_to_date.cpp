/*
 * Decides whether a file on disk already is a pack list entry's file. ReadExistingFile gathers the
 * size and modification time, and asks for the creation time only when it could still change the
 * answer. CompareWithEntry turns these into install, keep or verify, and IsSameAsEntry narrows
 * keep to an unchanged file. ContentMatches compares the byte count and Adler checksum.
 * SignedContentMatches and HashFileData hash with SHA-256 through HashFileUpTo, which reads in
 * fixed chunks.
 */
#include "install/up_to_date.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "framework/file_spec.h"
#include "framework/stream.h"
#include "install/signature.h"
#include "install/signed_manifest.h"
#include "install/zlib_filters.h"
#include "packlist/pack_entry.h"
#include "string_ids.h"

namespace {

// Times within this many seconds count as the same.
constexpr int64_t kTimeWindow = 2;
// What the signed check reads at a time: memory stays bounded whatever the
// file's size.
constexpr size_t kHashChunk = 64 * 1024;

}  // namespace

SUpToDate CompareWithEntry(const SExistingFile& existing, const SPackFile& entry) {
  const int64_t onDisk = existing.modification;
  const int64_t listed = entry.mdate;
  // Take a listed time of 1000. A file time of 997 or less installs, 1002 or more keeps (a newer
  // file), and 998 to 1001 goes on to the size.
  if (onDisk < listed - kTimeWindow) return SUpToDate::kInstall;
  if (onDisk >= listed + kTimeWindow) return SUpToDate::kKeep;  // the file on disk is newer
  if (existing.size != static_cast<int64_t>(entry.datalen) || existing.size > UINT32_MAX) {
    return SUpToDate::kInstall;
  }
  // A creation time not read, because the system keeps none or it was not asked for, leaves size
  // and modification time to decide.
  if (!existing.creationKnown) return SUpToDate::kKeep;
  const int64_t created = existing.creation;
  const int64_t listedCreation = entry.cdate;
  // The window is one second wider below than above. For a listed creation time of 1000, 998 to
  // 1002 keeps, while 997 or 1003 asks for the content.
  if (created > listedCreation + kTimeWindow || created <= listedCreation - 3) {
    return SUpToDate::kVerifyContent;
  }
  return SUpToDate::kKeep;
}

bool IsNewerThanEntry(const SExistingFile& existing, const SPackFile& entry) {
  return static_cast<int64_t>(existing.modification) >=
         static_cast<int64_t>(entry.mdate) + kTimeWindow;
}

bool IsSameAsEntry(const SExistingFile& existing, const SPackFile& entry) {
  // kKeep also covers a newer file, so excluding newer files leaves only a file within the window.
  return CompareWithEntry(existing, entry) == SUpToDate::kKeep &&
         !IsNewerThanEntry(existing, entry);
}

SResult ReadExistingFile(const SString& path, const SPackFile& entry,
                         file_system::ItemInfo* info, SExistingFile* existing,
                         const file_system::ItemInfo* known) {
  const file_system::Calls& calls = file_system::SystemCalls();
  if (known != nullptr) {
    *info = *known;
  } else if (!calls.getInfo(path, info, nullptr)) {
    return SResult::Failure(SString::Substitute(SString(kStrFileInfoFailed), entry.name));
  }
  *existing = SExistingFile();
  existing->size = info->size;
  if (info->modificationKnown) {
    // The look-up read the date with the size.
    existing->modification = info->modification;
  } else if (!calls.getDates(path, nullptr, &existing->modification)) {
    return SResult::Failure(SString::Substitute(SString(kStrModificationTimeFailed), entry.name));
  }
  // IsSameAsEntry runs here with creationKnown still false, so it tests only the size and
  // modification time. A failed test returns success with no creation time.
  if (!SFileSpec::HasCreationDates() || !IsSameAsEntry(*existing, entry)) return SResult();
  // This second reading of the modification time is discarded, and the one read above is kept.
  SDateTime modification = 0;
  if (!calls.getDates(path, &existing->creation, &modification)) {
    return SResult::Failure(SString::Substitute(SString(kStrCreationTimeFailed), entry.name));
  }
  existing->creationKnown = true;
  return SResult();
}

bool ContentMatches(const SString& path, const SPackFile& entry) {
  // Returns true without opening the file.
  if (entry.datalen < 1) return true;  // nothing to compare: the sizes matched
  SFileStream file;
  if (!file.Open(path, SFileStream::kRead)) return false;
  SAdlerReader reader(&file);
  char buffer[512];
  // The reader accumulates the checksum and byte count as it is drained. A read error counts as no
  // match.
  for (;;) {
    const int64_t got = reader.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
  }
  // Both must hold: the same checksum over a different number of bytes does not match.
  return reader.Checksum() == entry.datachk &&
         reader.ByteCount() == static_cast<uint64_t>(entry.datalen);
}

namespace {

// Hashes the file at `path` into `digest` and gives its length in `count`.
// False when it cannot be read, or when it is longer than `limit` bytes:
// the rest is then not read.
bool HashFileUpTo(const SString& path, uint64_t limit, uint8_t digest[kSha256Size],
                  uint64_t* count) {
  SFileStream file;
  if (!file.Open(path, SFileStream::kRead)) return false;
  SSha256 hash;
  if (!hash.Init()) return false;
  // With nothrow, a failed allocation returns false instead of throwing.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kHashChunk]);
  if (!buffer) return false;
  *count = 0;
  for (;;) {
    const int64_t got = file.ReadSome(buffer.get(), kHashChunk);
    if (got < 0) return false;
    if (got == 0) break;
    *count += static_cast<uint64_t>(got);
    // The count is tested before hashing, so at most one chunk beyond the limit is read and none
    // of it is hashed.
    if (*count > limit) return false;
    if (!hash.Update(buffer.get(), static_cast<size_t>(got))) return false;
  }
  return hash.Final(digest);
}

}  // namespace

bool HashFileData(const SString& path, uint8_t digest[kSha256Size]) {
  uint64_t count = 0;
  // UINT64_MAX sets no practical limit on the length.
  return HashFileUpTo(path, UINT64_MAX, digest, &count);
}

bool SignedContentMatches(const SString& path, const SSignedFile& signedFile) {
  uint8_t digest[kSha256Size];
  uint64_t count = 0;
  // With the limit at dataLength, a longer file stops early and fails. The count test catches a
  // shorter one before the hashes are compared.
  return HashFileUpTo(path, signedFile.dataLength, digest, &count) &&
         count == signedFile.dataLength &&
         std::memcmp(digest, signedFile.dataHash, kSha256Size) == 0;
}
