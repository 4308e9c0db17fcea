#include "install/up_to_date.h"

#include "framework/stream.h"
#include "install/zlib_filters.h"
#include "packlist/pack_entry.h"

namespace {

// Times within this many seconds count as the same.
constexpr int64_t kTimeWindow = 2;

}  // namespace

SUpToDate CompareWithEntry(const SExistingFile& existing, const SPackFile& entry) {
  const int64_t onDisk = existing.modification;
  const int64_t listed = entry.mdate;
  if (onDisk < listed - kTimeWindow) return SUpToDate::kInstall;
  if (onDisk >= listed + kTimeWindow) return SUpToDate::kKeep;  // the file on disk is newer
  if (existing.size != static_cast<int64_t>(entry.datalen) || existing.size > UINT32_MAX) {
    return SUpToDate::kInstall;
  }
  if (!existing.creationKnown) return SUpToDate::kKeep;
  const int64_t created = existing.creation;
  const int64_t listedCreation = entry.cdate;
  if (created > listedCreation + kTimeWindow || created <= listedCreation - 3) {
    return SUpToDate::kVerifyContent;
  }
  return SUpToDate::kKeep;
}

bool ContentMatches(const SString& path, const SPackFile& entry) {
  if (entry.datalen < 1) return true;  // nothing to compare: the sizes matched
  SFileStream file;
  if (!file.Open(path, SFileStream::kRead)) return false;
  SAdlerReader reader(&file);
  char buffer[512];
  for (;;) {
    const int64_t got = reader.Read(buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
  }
  return reader.Checksum() == entry.datachk &&
         reader.ByteCount() == static_cast<uint64_t>(entry.datalen);
}
