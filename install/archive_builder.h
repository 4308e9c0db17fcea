// Builds pack list archives: the inverse of SFileUnpacker and of the binary
// fileset reader.
//
// An archive is the 12-byte header, the file records one after another, and
// the fileset record at the end (the header holds its offset, written last).
// Each record is the file's data part and, when it has one, its resource
// part; each part gets a fresh random key. A part holds "zlib" data unless
// compression does not pay, in which case it holds the bytes "raw ".
#ifndef ORVA_INSTALL_ARCHIVE_BUILDER_H_
#define ORVA_INSTALL_ARCHIVE_BUILDER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/result.h"
#include "framework/sstring.h"
#include "framework/stream.h"
#include "framework/byte_sink.h"
#include "install/adler32.h"
#include "packlist/descrambler.h"
#include "packlist/binary_fileset.h"
#include "packlist/file_set.h"

// Writes one stored part to `out`: the scrambled key and marker, the method
// tag and the body (both scrambled; the body is what Write receives), and at
// Finish the trailing checksum. Finish does not finish `out`.
class SArchivePartWriter : public SByteSink {
 public:
  SArchivePartWriter(SByteSink* out, uint32_t key, uint32_t method);

  bool Write(const void* bytes, size_t count) override;
  bool Finish(bool ok) override;

  // Stored bytes written so far (the whole part after Finish).
  int64_t StoredLength() const { return m_stored; }

 private:
  bool Emit(const uint8_t* scrambled, size_t count);
  bool ScrambleOut(const uint8_t* plain, size_t count);

  SByteSink* m_out;
  SScrambleRegister m_reg;
  uint32_t m_checksum = 0;
  unsigned m_lane = 0;
  int64_t m_stored = 0;
  bool m_failed = false;
};

// Passes bytes to an SStream.
class SStreamSink : public SByteSink {
 public:
  explicit SStreamSink(SStream* stream) : m_stream(stream) {}
  bool Write(const void* bytes, size_t count) override {
    return m_stream->Write(bytes, static_cast<int64_t>(count));
  }
  bool Finish(bool ok) override { return ok && !m_stream->Failed(); }

 private:
  SStream* m_stream;
};

struct SPackedRecord;

class SArchiveBuilder {
 public:
  enum Method {
    kAutoMethod,  // zlib, or raw when zlib is not smaller
    kRawMethod,
    kZlibMethod,
  };

  explicit SArchiveBuilder(uint32_t formatVersion = kArchiveVersion3);
  SArchiveBuilder(const SArchiveBuilder&) = delete;
  SArchiveBuilder& operator=(const SArchiveBuilder&) = delete;

  void SetMethod(Method method) { m_method = method; }
  // Part keys come from `source` (tests use fixed keys); random by default.
  void SetKeySource(std::function<uint32_t()> source) { m_keySource = std::move(source); }

  // Creates (or replaces) the archive at `path` and writes a provisional
  // header.
  bool Create(const SString& path);

  // Appends the record of `file`: its data read from `data` (to its end),
  // its resource fork from `resource` when given. Sets the file's datapos,
  // cdatalen, crsrclen, datalen, datachk, rsrclen and rsrcchk. Both streams
  // must be seekable (a part that does not compress is read twice). An empty
  // fork gets no part.
  bool AddFile(SPackFile* file, SStream* data, SStream* resource = nullptr);
  // Appends a record built in memory (PackRecord) as the record of `file`,
  // which gets the record's fields as AddFile would set them.
  bool AddPackedFile(SPackFile* file, const SPackedRecord& record);

  // Writes the fileset record of `fileSet` (whose files were added), fills
  // in the header and closes the archive.
  bool Finish(const SFileSet& fileSet);

  const SResult& result() const { return m_result; }

 private:
  // Writes one fork of the file `name` as a part, choosing the method.
  bool WritePart(SStream* source, const SString& name, int32_t* stored, int32_t* length,
                 uint32_t* checksum);
  bool WritePartWith(uint32_t method, SStream* source, const SString& name, int64_t* stored,
                     int64_t* length, uint32_t* checksum);
  void Fail(int messageId, const SString& name);

  uint32_t m_version;
  Method m_method = kAutoMethod;
  std::function<uint32_t()> m_keySource;
  SString m_path;
  SFileStream m_stream;
  SResult m_result;
  bool m_open = false;
  int64_t m_highWater = 0;  // the furthest byte written
};

// A key from a process-wide random generator.
uint32_t RandomPartKey();

// The data part of one file built in memory, apart from any archive, so
// that the records of many files can be built side by side and appended in
// their order (SArchiveBuilder::AddPackedFile).
struct SPackedRecord {
  std::unique_ptr<uint8_t[]> bytes;  // the stored part; null for an empty file
  size_t size = 0;
  int32_t datalen = 0;
  uint32_t datachk = kArchiveAdlerStart;
};

// Compresses a whole buffer into one zlib stream (RFC 1950 wrapper, which
// the installer's inflater reads). False when memory runs out.
using SBufferCompressor = bool (*)(const uint8_t* data, size_t size,
                                   std::unique_ptr<uint8_t[]>* out, size_t* outSize);
// zlib's deflate with SDeflateFilter's settings.
bool ZlibCompressBuffer(const uint8_t* data, size_t size, std::unique_ptr<uint8_t[]>* out,
                        size_t* outSize);

// Builds the record of the `size` bytes at `data` as AddFile writes a data
// part: `method` chooses as SetMethod does, each method tried takes the
// next key from `keys`. False with the message (naming `name`) in `error`
// when the data does not fit in an archive or memory runs out.
bool PackRecord(const uint8_t* data, size_t size, SArchiveBuilder::Method method,
                const std::function<uint32_t()>& keys, SBufferCompressor compress,
                const SString& name, SPackedRecord* record, SString* error);

#endif  // ORVA_INSTALL_ARCHIVE_BUILDER_H_
