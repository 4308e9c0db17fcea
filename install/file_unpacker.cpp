#include "install/file_unpacker.h"

#include <cstdio>
#include <new>

#include "packlist/pack_entry.h"

namespace {
// Archive reads go through one buffer of this size.
constexpr int64_t kReadChunk = 65536;
}  // namespace

// --- SFileWriter ---

bool SFileWriter::Create(const SString& path) {
  return m_stream.Open(path, SFileStream::kCreateNew);
}

bool SFileWriter::Write(const void* bytes, size_t count) {
  if (m_finished) return false;
  return m_stream.Write(bytes, static_cast<int64_t>(count));
}

bool SFileWriter::Finish(bool ok) {
  if (m_finished) return m_result && ok;
  m_finished = true;
  const bool written = !m_stream.Failed();
  const bool closed = m_stream.IsOpen() ? m_stream.Close() : false;
  m_result = ok && written && closed;
  return m_result;
}

// --- SFileUnpacker ---

SRecordLayout RecordLayoutOf(const SPackFile& entry) {
  return SRecordLayout{.cdatalen = entry.cdatalen,
                       .datachk = entry.datachk,
                       .datalen = entry.datalen,
                       .crsrclen = entry.crsrclen,
                       .rsrcchk = entry.rsrcchk,
                       .rsrclen = entry.rsrclen};
}

SFileUnpacker::SFileUnpacker(const SString& target, const SRecordLayout& record)
    : m_target(target) {
  Init(record);
  auto* writer = new (std::nothrow) SFileWriter();
  m_dataOut.reset(writer);
  if (writer == nullptr || !writer->Create(target)) {
    m_failed = true;  // an existing file is never touched
    return;
  }
  m_ownsTarget = true;
}

SFileUnpacker::SFileUnpacker(std::unique_ptr<SByteSink> dataSink, const SRecordLayout& record)
    : m_dataOut(std::move(dataSink)) {
  Init(record);
}

SFileUnpacker::~SFileUnpacker() {
  if (!m_finished) Finish(false);
}

void SFileUnpacker::Init(const SRecordLayout& record) {
  m_partLength[kDataPart] = record.cdatalen > 0 ? record.cdatalen : 0;
  m_partLength[kResourcePart] = record.crsrclen > 0 ? record.crsrclen : 0;
  m_remaining[kDataPart] = m_partLength[kDataPart];
  m_remaining[kResourcePart] = m_partLength[kResourcePart];
  m_expected[kDataPart] = record.datachk;
  m_expected[kResourcePart] = record.rsrcchk;
  m_outputLimit[kDataPart] = record.datalen > 0 ? static_cast<uint64_t>(record.datalen) : 0;
  m_outputLimit[kResourcePart] = record.rsrclen > 0 ? static_cast<uint64_t>(record.rsrclen) : 0;
  m_part = kDataPart;
  if (m_remaining[kDataPart] == 0) NextPart();
}

void SFileUnpacker::NextPart() {
  m_partStarted = false;
  if (m_part == kDataPart && m_remaining[kResourcePart] > 0) {
    m_part = kResourcePart;
  } else {
    m_part = kNoPart;
  }
}

void SFileUnpacker::StartPart() {
  BeginPart();
  m_partStarted = true;
  m_tagCount = 0;
  m_bodyRemaining = m_partLength[m_part] - kEmptyPartSize;
  if (m_bodyRemaining < 0) m_bodyRemaining = 0;
  m_bodyDone = false;
  m_inflate.reset();
  m_body = nullptr;
  // The data part's output goes to the file (or the caller's sink); the
  // resource part is only checksummed, unless the caller hashes it too.
  SByteSink* out = m_part == kDataPart ? m_dataOut.get() : m_resourceOut;
  m_adler.reset(new (std::nothrow) SAdlerFilter(out));
  if (!m_adler) {
    m_failed = true;
    return;
  }
  m_adler->SetLimit(m_outputLimit[m_part]);
}

bool SFileUnpacker::TakeTag() {
  const uint32_t tag = (static_cast<uint32_t>(m_tag[0]) << 24) |
                       (static_cast<uint32_t>(m_tag[1]) << 16) |
                       (static_cast<uint32_t>(m_tag[2]) << 8) | m_tag[3];
  if (tag == kMethodRawTag) {
    m_body = m_adler.get();
  } else if (tag == kMethodZlibTag) {
    // The checksum filter below it also serves to check the zlib trailer.
    m_inflate.reset(new (std::nothrow) SInflateFilter(m_adler.get(), m_adler.get()));
    if (!m_inflate || m_inflate->Failed()) return false;
    m_body = m_inflate.get();
  } else {
    return false;
  }
  // An empty body carries no data: nothing to inflate, nothing to compare.
  if (m_bodyRemaining == 0) {
    m_bodyDone = true;
    if (m_part == kDataPart) return FinishDataOutput(true);
  }
  return true;
}

bool SFileUnpacker::EndBody() {
  m_bodyDone = true;
  // Finishing an inflater flushes its last output through the limit.
  const bool finished = m_body->Finish(true);  // closes the chain down to the file
  if (m_adler->OverLimit()) m_tooLong = true;
  if (m_part == kDataPart) m_dataOutFinished = true;
  m_inflate.reset();
  m_body = nullptr;
  return finished && m_adler->Checksum() == m_expected[m_part];
}

bool SFileUnpacker::DeliverPayload(const uint8_t* bytes, size_t count) {
  while (count > 0 && m_tagCount < 4) {
    m_tag[m_tagCount++] = *bytes++;
    --count;
    if (m_tagCount == 4 && !TakeTag()) return false;
  }
  if (count == 0) return true;
  // The payload holds exactly the tag and the body, so nothing comes after
  // the body's last byte.
  if (m_bodyDone || static_cast<int64_t>(count) > m_bodyRemaining) return false;
  if (!m_body->Write(bytes, count)) {
    m_tooLong = m_adler->OverLimit();
    return false;
  }
  m_bodyRemaining -= static_cast<int64_t>(count);
  if (m_bodyRemaining == 0) return EndBody();
  return true;
}

bool SFileUnpacker::EndPart() {
  // A part too short to hold a whole method tag carries nothing that can be
  // checked, so it fails rather than passing on its own checksum alone.
  return SArchiveDescrambler::EndPart() && m_tagCount == 4 && m_bodyDone;
}

bool SFileUnpacker::FinishDataOutput(bool ok) {
  if (m_dataOutFinished) return ok;
  m_dataOutFinished = true;
  if (!m_dataOut) return ok;
  return m_dataOut->Finish(ok);
}

bool SFileUnpacker::Write(const void* bytes, size_t count) {
  if (m_failed || m_finished) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (m_part == kNoPart) {
      m_failed = true;  // bytes beyond the last part
      return false;
    }
    if (!m_partStarted) {
      StartPart();
      if (m_failed) return false;
    }
    const int64_t left = m_remaining[m_part];
    const size_t take = static_cast<int64_t>(count) < left ? count : static_cast<size_t>(left);
    if (!WritePart(p, take)) {
      m_failed = true;
      return false;
    }
    p += take;
    count -= take;
    m_remaining[m_part] -= static_cast<int64_t>(take);
    if (m_remaining[m_part] == 0) {
      if (!EndPart()) {
        m_failed = true;
        return false;
      }
      NextPart();
    }
  }
  return true;
}

bool SFileUnpacker::Finish(bool ok) {
  if (m_finished) return false;
  m_finished = true;
  const bool complete = ok && !m_failed && m_part == kNoPart;
  // Drop any half-run filter before the file is closed.
  m_inflate.reset();
  m_body = nullptr;
  const bool closed = FinishDataOutput(complete);
  const bool result = complete && closed;
  if (!result) {
    m_failed = true;
    if (m_ownsTarget) std::remove(m_target.c_str());
  }
  return result;
}

// --- Reading from an archive ---

bool UnpackFromArchive(SStream* archive, const SPackFile& entry, SByteSink* sink) {
  int64_t left = static_cast<int64_t>(entry.cdatalen > 0 ? entry.cdatalen : 0) +
                 (entry.crsrclen > 0 ? entry.crsrclen : 0);
  bool ok = entry.datapos >= 0 && archive->Seek(entry.datapos);
  if (ok && left > 0) {
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kReadChunk]);
    ok = buffer != nullptr;
    while (ok && left > 0) {
      const int64_t want = left < kReadChunk ? left : kReadChunk;
      const int64_t got = archive->ReadSome(buffer.get(), want);
      if (got <= 0) {
        ok = false;  // the archive ends before the record does
        break;
      }
      left -= got;
      ok = sink->Write(buffer.get(), static_cast<size_t>(got));
    }
  }
  return sink->Finish(ok);
}
