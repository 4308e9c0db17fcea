// SFileUnpacker: turns one file record of a pack list archive back into the
// file.
//
// A record is the file's data part followed by its resource part, each
// stored as SArchiveDescrambler describes (either may be absent: a stored
// length of 0 or less). A part's payload is a 4-byte method tag, "raw " or
// "zlib", and a body of stored length - 16 bytes: the bytes themselves or a
// zlib stream that inflates to them. What comes out of each part must match
// its ArchiveAdler32 checksum. The data part goes into the target file; the
// resource part is checked and dropped, as this platform has no resource
// forks.
//
// Each part unpacks to at most the length its entry states (datalen,
// rsrclen): a record is a few bytes from a stranger, and a zlib body of a
// few kilobytes can inflate to gigabytes, past any space check made from the
// stated lengths. The first byte beyond fails the part. Output shorter than
// the stated length is accepted: the stated lengths serve the up-to-date test
// and space estimates, and the checksum already decides whether the bytes
// are the right ones.
//
// The target is created new before any data arrives, so a record without a
// data part yields an empty file. Bytes may arrive in any chunking. The first
// failure sticks: later Writes return false, and Finish (or destruction
// without Finish) deletes the target.
#ifndef ORVA_INSTALL_FILE_UNPACKER_H_
#define ORVA_INSTALL_FILE_UNPACKER_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/file_spec.h"
#include "framework/sstring.h"
#include "framework/stream.h"
#include "install/archive_descrambler.h"
#include "framework/byte_sink.h"
#include "install/zlib_filters.h"

class SPackFile;

// Method tags, as big-endian 32-bit values.
constexpr uint32_t kMethodRawTag = 0x72617720;   // "raw "
constexpr uint32_t kMethodZlibTag = 0x7A6C6962;  // "zlib"
// Key, marker, method tag and trailing checksum: the stored size of a part
// with an empty body.
constexpr int kEmptyPartSize = 16;

// What the unpacker needs to know of a record: each part's stored length
// (0 or less: the part is absent), the checksum of what it unpacks to, and
// the most bytes it may unpack to (less than 0 counts as 0).
struct SRecordLayout {
  int32_t cdatalen = 0;
  uint32_t datachk = kArchiveAdlerStart;
  int32_t datalen = 0;
  int32_t crsrclen = 0;
  uint32_t rsrcchk = kArchiveAdlerStart;
  int32_t rsrclen = 0;
};

// The layout of the record of `entry`.
SRecordLayout RecordLayoutOf(const SPackFile& entry);

// Writes into a file it creates; the file must not exist yet.
class SFileWriter : public SByteSink {
 public:
  // False when the file exists already or cannot be created.
  bool Create(const SString& path);

  bool Write(const void* bytes, size_t count) override;
  // Closes the file; true when `ok` and every byte reached it.
  bool Finish(bool ok) override;

 private:
  SFileStream m_stream;
  bool m_finished = false;
  bool m_result = false;
};

class SFileUnpacker : public SByteSink, protected SArchiveDescrambler {
 public:
  // Unpacks into the file `target`, which is created at once.
  SFileUnpacker(const SString& target, const SRecordLayout& record);
  SFileUnpacker(const SFileSpec& target, const SRecordLayout& record)
      : SFileUnpacker(target.GetPath(), record) {}
  // Unpacks the data part into `dataSink` (null: the data is only checked).
  SFileUnpacker(std::unique_ptr<SByteSink> dataSink, const SRecordLayout& record);
  ~SFileUnpacker() override;

  // Sends what the resource part unpacks to into `sink` too (not owned;
  // it must outlive the unpacker), so that it can be hashed. Call before
  // the first Write.
  void SetResourceSink(SByteSink* sink) { m_resourceOut = sink; }

  // False when the target could not be created; every later call fails.
  bool Ready() const { return !m_failed; }
  // A part unpacked to more bytes than its entry states (what failed it).
  bool OutputTooLong() const { return m_tooLong; }

  bool Write(const void* bytes, size_t count) override;
  // True only when `ok`, nothing failed and both parts arrived whole. On
  // failure the target is deleted.
  bool Finish(bool ok) override;

 protected:
  bool DeliverPayload(const uint8_t* bytes, size_t count) override;

 private:
  enum Part { kDataPart = 0, kResourcePart = 1, kNoPart = 2 };

  void Init(const SRecordLayout& record);
  void StartPart();
  bool TakeTag();
  bool EndBody();
  bool EndPart();
  void NextPart();
  bool FinishDataOutput(bool ok);

  SString m_target;
  bool m_ownsTarget = false;
  std::unique_ptr<SByteSink> m_dataOut;  // file writer or caller's sink
  bool m_dataOutFinished = false;
  SByteSink* m_resourceOut = nullptr;  // caller's, or null: checked and dropped

  int64_t m_remaining[2] = {0, 0};  // stored bytes still to come, per part
  int64_t m_partLength[2] = {0, 0};
  uint32_t m_expected[2] = {0, 0};
  uint64_t m_outputLimit[2] = {0, 0};  // most unpacked bytes, per part
  Part m_part = kNoPart;
  bool m_partStarted = false;

  uint8_t m_tag[4] = {};
  unsigned m_tagCount = 0;
  int64_t m_bodyRemaining = 0;
  bool m_bodyDone = false;
  std::unique_ptr<SAdlerFilter> m_adler;
  std::unique_ptr<SInflateFilter> m_inflate;  // "zlib" only
  SByteSink* m_body = nullptr;               // where body bytes go

  bool m_failed = false;
  bool m_tooLong = false;
  bool m_finished = false;
};

// Reads the record of `entry` (cdatalen + crsrclen bytes at datapos) from
// the archive and writes it to `sink`, then finishes the sink with the
// outcome and returns it. A seek that fails or a short read fails.
bool UnpackFromArchive(SStream* archive, const SPackFile& entry, SByteSink* sink);

#endif  // ORVA_INSTALL_FILE_UNPACKER_H_
