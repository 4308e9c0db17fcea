/*
 * Writes pack list archives to a file stream, and builds single data-part records in memory.
 * SArchiveBuilder must be driven in order: Create, then AddFile or AddPackedFile for each file,
 * then Finish. Create writes a header with offset 0, and Finish rewrites it with the fileset
 * record's offset. Each fork becomes a part through SArchivePartWriter, behind an SDeflateFilter
 * for zlib, while SAdlerReader counts and checksums the plain bytes; in auto mode a part that did
 * not shrink is rewritten raw over itself, and m_highWater lets Finish truncate what is left over.
 * PackRecord produces the same part bytes in a buffer, and after the first error in m_result every
 * later add returns false.
 */
#include "install/archive_builder.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include <zlib.h>

#include "install/adler32.h"
#include "install/archive_descrambler.h"
#include "install/file_unpacker.h"
#include "framework/little_endian.h"
#include "install/deflate_filter.h"
#include "install/zlib_filters.h"
#include "string_ids.h"

namespace {
constexpr size_t kChunk = 65536;
}  // namespace

// Each thread has its own generator, seeded once from std::random_device on that thread's first
// call.
uint32_t RandomPartKey() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<uint32_t>(generator());
}

// --- SArchivePartWriter ---

SArchivePartWriter::SArchivePartWriter(SByteSink* out, uint32_t key, uint32_t method)
    : m_out(out) {
  // The 12 header bytes are the key, the marker and the method tag; they pass through Emit, so
  // they count toward m_stored and the part checksum like body bytes.
  uint8_t header[12];
  uint8_t plain[4];
  // Big-endian: a key of 0x01020304 becomes the bytes 01 02 03 04.
  for (int i = 0; i < 4; ++i) plain[i] = static_cast<uint8_t>(key >> (24 - 8 * i));
  // The key is scrambled from the initial register and then becomes it.
  m_reg.Set(kScrambleInitialValue);
  m_reg.Scramble(plain, header, 4);
  m_reg.Set(key);
  m_reg.Scramble(kPartMarker, header + 4, 4);
  for (int i = 0; i < 4; ++i) plain[i] = static_cast<uint8_t>(method >> (24 - 8 * i));
  m_reg.Scramble(plain, header + 8, 4);
  // A failed header write is remembered, so every later Write and Finish returns false.
  m_failed = !Emit(header, sizeof header);
}

// The checksum covers the scrambled bytes as stored, not the plain ones, and m_lane is passed
// along so it continues across calls.
bool SArchivePartWriter::Emit(const uint8_t* scrambled, size_t count) {
  m_checksum = AddToPartChecksum(m_checksum, &m_lane, scrambled, count);
  m_stored += static_cast<int64_t>(count);
  return m_out->Write(scrambled, count);
}

bool SArchivePartWriter::ScrambleOut(const uint8_t* plain, size_t count) {
  // Scrambles through a fixed 4096-byte stack buffer, so a write of any size needs no allocation.
  uint8_t buffer[4096];
  while (count > 0) {
    const size_t n = count < sizeof buffer ? count : sizeof buffer;
    m_reg.Scramble(plain, buffer, n);
    if (!Emit(buffer, n)) return false;
    plain += n;
    count -= n;
  }
  return true;
}

bool SArchivePartWriter::Write(const void* bytes, size_t count) {
  if (m_failed) return false;
  if (!ScrambleOut(static_cast<const uint8_t*>(bytes), count)) m_failed = true;
  return !m_failed;
}

// The 4-byte little-endian trailer is counted in m_stored but not in the checksum it holds.
bool SArchivePartWriter::Finish(bool ok) {
  if (!ok || m_failed) {
    m_failed = true;
    return false;
  }
  uint8_t trailer[4];
  Store32LE(trailer, m_checksum);
  m_stored += 4;
  m_failed = !m_out->Write(trailer, 4);
  return !m_failed;
}

// --- SArchiveBuilder ---

SArchiveBuilder::SArchiveBuilder(uint32_t formatVersion)
    : m_version(formatVersion), m_keySource(RandomPartKey) {}

// Records the message for messageId with `name` substituted into it.
void SArchiveBuilder::Fail(int messageId, const SString& name) {
  m_result.Fail(SString::Substitute(SString(messageId), name));
}

// The version is checked before opening, so a bad version creates no file.
bool SArchiveBuilder::Create(const SString& path) {
  m_path = path;
  if (m_version != kArchiveVersion1 && m_version != kArchiveVersion2 &&
      m_version != kArchiveVersion3) {
    Fail(kStrArchiveBadVersion, path);
    return false;
  }
  if (!m_stream.Open(path, SFileStream::kWrite)) {
    Fail(kStrArchiveCannotCreate, path);
    return false;
  }
  m_open = true;
  WriteArchiveHeader(&m_stream, m_version, 0);  // the real offset comes last
  if (m_stream.Failed()) Fail(kStrArchiveCannotWrite, path);
  // The header's end is the first high-water mark.
  m_highWater = m_stream.Position();
  return m_result.ok();
}

// Data flows reader, then the deflater when zlib is used, then the part writer, the stream sink
// and m_stream, read in 64 KiB chunks. Each call takes a fresh key from m_keySource.
bool SArchiveBuilder::WritePartWith(uint32_t method, SStream* source, const SString& name,
                                    int64_t* stored, int64_t* length, uint32_t* checksum) {
  // Rewinds because a fork that does not compress is read a second time.
  if (!source->Seek(0)) {
    Fail(kStrArchiveCannotRead, name);
    return false;
  }
  SStreamSink out(&m_stream);
  SArchivePartWriter part(&out, m_keySource(), method);
  std::unique_ptr<SDeflateFilter> deflater;
  SByteSink* sink = &part;
  if (method == kMethodZlibTag) {
    // An allocation failure here is reported as a write failure on the archive.
    deflater.reset(new (std::nothrow) SDeflateFilter(&part));
    if (!deflater) {
      Fail(kStrArchiveCannotWrite, m_path);
      return false;
    }
    sink = deflater.get();
  }
  SAdlerReader reader(source);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kChunk]);
  bool ok = buffer != nullptr;
  for (;;) {
    if (!ok) break;
    const int64_t n = reader.Read(buffer.get(), kChunk);
    if (n == 0) break;
    // The source can grow after WritePart measured it, so the running byte count is checked too;
    // the part is abandoned once it passes INT32_MAX.
    if (n < 0 || reader.ByteCount() > static_cast<uint64_t>(INT32_MAX)) {
      Fail(n < 0 ? kStrArchiveCannotRead : kStrArchiveTooLarge, name);
      sink->Finish(false);
      return false;
    }
    ok = sink->Write(buffer.get(), static_cast<size_t>(n));
  }
  // Also false when the chunk buffer could not be allocated, since ok then starts false.
  if (!sink->Finish(ok)) {
    Fail(kStrArchiveCannotWrite, m_path);
    return false;
  }
  *stored = part.StoredLength();
  *length = static_cast<int64_t>(reader.ByteCount());
  *checksum = reader.Checksum();
  return true;
}

// The outputs are set to "no part" first, so an empty fork or a failure leaves them that way.
bool SArchiveBuilder::WritePart(SStream* source, const SString& name, int32_t* storedOut,
                                int32_t* lengthOut, uint32_t* checksumOut) {
  *storedOut = 0;
  *lengthOut = 0;
  *checksumOut = kArchiveAdlerStart;
  const int64_t size = source->Length();
  if (size < 0) {
    Fail(kStrArchiveCannotRead, name);
    return false;
  }
  if (size == 0) return true;  // an empty fork has no part
  if (size > INT32_MAX) {
    Fail(kStrArchiveTooLarge, name);
    return false;
  }
  const int64_t start = m_stream.Position();
  int64_t stored = 0;
  int64_t length = 0;
  uint32_t checksum = 0;
  // Auto and zlib both try zlib first.
  uint32_t method = m_method == kRawMethod ? kMethodRawTag : kMethodZlibTag;
  if (!WritePartWith(method, source, name, &stored, &length, &checksum)) return false;
  const int64_t end = start + stored;
  if (end > m_highWater) m_highWater = end;
  // Compression that does not pay: store the bytes as they are, over the
  // compressed part.
  if (m_method == kAutoMethod && stored - kEmptyPartSize >= length) {
    // stored - kEmptyPartSize is the compressed body's size, so a 100-byte fork whose body came to
    // 100 or more is rewritten raw from `start`. m_highWater keeps the longer end, and Finish cuts
    // it off.
    if (!m_stream.Seek(start)) {
      Fail(kStrArchiveCannotWrite, m_path);
      return false;
    }
    if (!WritePartWith(kMethodRawTag, source, name, &stored, &length, &checksum)) return false;
  }
  // Seeking back makes the next record overwrite this one, and m_highWater lets Finish cut off
  // what is not overwritten.
  if (length == 0) {
    // The file emptied between measuring and reading: keep no part.
    if (!m_stream.Seek(start)) {
      Fail(kStrArchiveCannotWrite, m_path);
      return false;
    }
    return true;
  }
  // A part's end must fit the 32-bit offsets the records hold.
  if (start + stored > INT32_MAX) {
    Fail(kStrArchiveTooLarge, m_path);
    return false;
  }
  *storedOut = static_cast<int32_t>(stored);
  *lengthOut = static_cast<int32_t>(length);
  *checksumOut = checksum;
  return true;
}

// The file's fields are set only after both parts succeed, so a failed add leaves `file`
// unchanged.
bool SArchiveBuilder::AddFile(SPackFile* file, SStream* data, SStream* resource) {
  if (!m_open || !m_result.ok()) return false;
  const int64_t start = m_stream.Position();
  if (start < 0 || start > INT32_MAX) {
    Fail(kStrArchiveTooLarge, m_path);
    return false;
  }
  int32_t cdatalen = 0, datalen = 0, crsrclen = 0, rsrclen = 0;
  uint32_t datachk = kArchiveAdlerStart, rsrcchk = kArchiveAdlerStart;
  if (data != nullptr && !WritePart(data, file->name, &cdatalen, &datalen, &datachk)) return false;
  if (resource != nullptr &&
      !WritePart(resource, file->name, &crsrclen, &rsrclen, &rsrcchk)) {
    return false;
  }
  // Stream errors not caught by the part writers are caught here, once for the whole record.
  if (m_stream.Failed()) {
    Fail(kStrArchiveCannotWrite, m_path);
    return false;
  }
  file->datapos = static_cast<int32_t>(start);
  file->cdatalen = cdatalen;
  file->datalen = datalen;
  file->datachk = datachk;
  file->crsrclen = crsrclen;
  file->rsrclen = rsrclen;
  file->rsrcchk = rsrcchk;
  return true;
}

// The record's bytes are copied as they are; they and their end offset must fit in 32 bits.
bool SArchiveBuilder::AddPackedFile(SPackFile* file, const SPackedRecord& record) {
  if (!m_open || !m_result.ok()) return false;
  const int64_t start = m_stream.Position();
  if (start < 0 || start > INT32_MAX ||
      static_cast<uint64_t>(start) + record.size > static_cast<uint64_t>(INT32_MAX)) {
    Fail(kStrArchiveTooLarge, m_path);
    return false;
  }
  if (record.size > 0 &&
      !m_stream.Write(record.bytes.get(), static_cast<int64_t>(record.size))) {
    Fail(kStrArchiveCannotWrite, m_path);
    return false;
  }
  const int64_t end = start + static_cast<int64_t>(record.size);
  if (end > m_highWater) m_highWater = end;
  file->datapos = static_cast<int32_t>(start);
  file->cdatalen = static_cast<int32_t>(record.size);
  file->datalen = record.datalen;
  file->datachk = record.datachk;
  // A packed record has no resource part, so the resource fields take the empty-fork values.
  file->crsrclen = 0;
  file->rsrclen = 0;
  file->rsrcchk = kArchiveAdlerStart;
  return true;
}

bool SArchiveBuilder::Finish(const SFileSet& fileSet) {
  // m_open is cleared first, so a second Finish returns false.
  if (!m_open) return false;
  m_open = false;
  if (m_result.ok()) {
    const int64_t offset = m_stream.Position();
    // The fileset record goes at the current end, and its start becomes the header's offset.
    WriteFileSetRecord(&m_stream, fileSet, m_version);
    const int64_t end = m_stream.Position();
    m_stream.Seek(0);
    WriteArchiveHeader(&m_stream, m_version, static_cast<uint32_t>(offset));
    // A raw part written over a longer compressed one can leave stale bytes
    // past the fileset record.
    if (m_highWater > end) m_stream.Truncate(end);
    if (m_stream.Failed() || offset > UINT32_MAX) Fail(kStrArchiveCannotWrite, m_path);
    if (!m_stream.Close()) Fail(kStrArchiveCannotWrite, m_path);
  } else {
    // After an earlier error the file is closed with no fileset record, and its header keeps
    // offset 0.
    m_stream.Close();
  }
  return m_result.ok();
}

// --- Records built in memory ---

namespace {

// Takes a part's stored bytes into a buffer sized for them in advance.
class SBufferSink : public SByteSink {
 public:
  // Never grows: a write that would pass the capacity is refused, and m_size never exceeds
  // m_capacity, so the subtraction cannot wrap.
  SBufferSink(uint8_t* buffer, size_t capacity) : m_buffer(buffer), m_capacity(capacity) {}
  bool Write(const void* bytes, size_t count) override {
    if (count > m_capacity - m_size) return false;
    std::memcpy(m_buffer + m_size, bytes, count);
    m_size += count;
    return true;
  }
  bool Finish(bool ok) override { return ok; }

 private:
  uint8_t* m_buffer;
  size_t m_capacity;
  size_t m_size = 0;
};

}  // namespace

bool ZlibCompressBuffer(const uint8_t* data, size_t size, std::unique_ptr<uint8_t[]>* out,
                        size_t* outSize) {
  if (size > UINT32_MAX) return false;  // zlib counts in 32 bits here
  z_stream zs{};
  // windowBits 15 asks for the zlib wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // deflateBound is the worst-case output size, so one Z_FINISH call into a buffer of that size
  // must reach Z_STREAM_END.
  const uLong bound = deflateBound(&zs, static_cast<uLong>(size));
  out->reset(new (std::nothrow) uint8_t[bound]);
  bool ok = *out != nullptr;
  if (ok) {
    zs.next_in = const_cast<Bytef*>(data);
    zs.avail_in = static_cast<uInt>(size);
    zs.next_out = out->get();
    zs.avail_out = static_cast<uInt>(bound);
    // The bound holds the whole stream, so one call finishes it.
    ok = deflate(&zs, Z_FINISH) == Z_STREAM_END;
    *outSize = zs.total_out;
  }
  // Runs on every path after a successful init, so zlib's state is always released.
  deflateEnd(&zs);
  return ok;
}

// Key use: raw takes one key, while zlib and auto take one for the compressed attempt. Auto data
// that does not shrink takes a second key for the raw part, leaving the first unused.
bool PackRecord(const uint8_t* data, size_t size, SArchiveBuilder::Method method,
                const std::function<uint32_t()>& keys, SBufferCompressor compress,
                const SString& name, SPackedRecord* record, SString* error) {
  *record = SPackedRecord();
  // An empty fork returns the default record: null bytes, size 0 and the start checksum.
  if (size == 0) return true;  // an empty fork has no part
  auto fail = [&](int messageId) {
    *error = SString::Substitute(SString(messageId), name);
    *record = SPackedRecord();
    return false;
  };
  if (size > static_cast<size_t>(INT32_MAX)) return fail(kStrArchiveTooLarge);
  std::unique_ptr<uint8_t[]> compressed;
  size_t compressedSize = 0;
  uint32_t key = 0;
  const uint8_t* body = data;
  size_t bodySize = size;
  uint32_t tag = kMethodRawTag;
  if (method != SArchiveBuilder::kRawMethod) {
    key = keys();
    if (!compress(data, size, &compressed, &compressedSize)) return fail(kStrArchiveCannotWrite);
    // Compression that does not pay: the bytes as they are, under a key of
    // their own, as AddFile stores them.
    if (method == SArchiveBuilder::kZlibMethod || compressedSize < size) {
      body = compressed.get();
      bodySize = compressedSize;
      tag = kMethodZlibTag;
    }
  }
  if (tag == kMethodRawTag) {
    compressed.reset();
    key = keys();
  }
  // The check after writing fails the record if the writer's header and trailer together differ
  // from kEmptyPartSize.
  const size_t stored = static_cast<size_t>(kEmptyPartSize) + bodySize;
  if (stored > static_cast<size_t>(INT32_MAX)) return fail(kStrArchiveTooLarge);
  record->bytes.reset(new (std::nothrow) uint8_t[stored]);
  if (!record->bytes) return fail(kStrArchiveCannotWrite);
  SBufferSink sink(record->bytes.get(), stored);
  SArchivePartWriter part(&sink, key, tag);
  if (!part.Write(body, bodySize) || !part.Finish(true) ||
      part.StoredLength() != static_cast<int64_t>(stored)) {
    return fail(kStrArchiveCannotWrite);
  }
  record->size = stored;
  record->datalen = static_cast<int32_t>(size);
  // datalen and datachk describe the plain input, not the stored bytes.
  record->datachk = ArchiveAdler32(kArchiveAdlerStart, data, size);
  return true;
}
