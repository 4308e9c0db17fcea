// SStream: byte-order handling and the sticky failure flag, the file stream
// over the file system calls and the memory stream.
#include "framework/stream.h"

#include <cstring>

// ---------------------------------------------------------------------------
// SStream

bool SStream::Write(const void* bytes, int64_t count) {
  if (m_failed) return false;
  // A negative count, or a null buffer with a non-zero count, fails the whole stream, not just
  // this call.
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    m_failed = true;
    return false;
  }
  // A zero-byte write succeeds without reaching DoWrite, even with a null buffer.
  if (count == 0) return true;
  // A short write is a failure; unlike Read, there is no retry for the remaining bytes.
  if (DoWrite(bytes, count) != count) m_failed = true;
  return !m_failed;
}

bool SStream::WriteChar(char c) { return Write(&c, 1); }

bool SStream::WriteText(const SString& text) { return Write(text.c_str(), text.GetLength()); }

bool SStream::WriteU8(uint8_t v) { return Write(&v, 1); }

bool SStream::WriteU16(uint16_t v) {
  uint8_t b[2];
  // For 0x1234, big-endian writes 0x12 0x34 and little-endian writes 0x34 0x12.
  if (m_order == kBigEndian) {
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
  } else {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
  }
  return Write(b, 2);
}

bool SStream::WriteU32(uint32_t v) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) {
    // With big-endian order the shift for i = 0 is 24, so 0x11223344 goes out as 11 22 33 44;
    // little-endian starts at shift 0 and gives 44 33 22 11.
    const int shift = m_order == kBigEndian ? 24 - 8 * i : 8 * i;
    b[i] = static_cast<uint8_t>(v >> shift);
  }
  return Write(b, 4);
}

bool SStream::Read(void* bytes, int64_t count) {
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    m_failed = true;
    return false;
  }
  if (!m_failed && count > 0) {
    char* out = static_cast<char*>(bytes);
    int64_t done = 0;
    // DoRead may return fewer bytes than asked, so the loop continues; a return of 0 (end of data)
    // or a negative one makes the read fail.
    while (done < count) {
      const int64_t n = DoRead(out + done, count - done);
      if (n <= 0) {
        m_failed = true;
        break;
      }
      done += n;
    }
  }
  if (m_failed) {
    // On any failure the whole buffer is zeroed, bytes already read included, so a caller never
    // gets a partial value.
    if (count > 0) memset(bytes, 0, static_cast<size_t>(count));
    return false;
  }
  return true;
}

bool SStream::ReadU8(uint8_t* v) { return Read(v, 1); }

bool SStream::ReadU16(uint16_t* v) {
  uint8_t b[2];
  // When Read fails the stream is already failed, and *v is still set to 0 so it never holds stale
  // data.
  if (!Read(b, 2)) {
    *v = 0;
    return false;
  }
  *v = m_order == kBigEndian ? static_cast<uint16_t>(b[0] << 8 | b[1])
                             : static_cast<uint16_t>(b[1] << 8 | b[0]);
  return true;
}

bool SStream::ReadU32(uint32_t* v) {
  uint8_t b[4];
  if (!Read(b, 4)) {
    *v = 0;
    return false;
  }
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    const int shift = m_order == kBigEndian ? 24 - 8 * i : 8 * i;
    r |= static_cast<uint32_t>(b[i]) << shift;
  }
  *v = r;
  return true;
}

bool SStream::ReadI16(int16_t* v) {
  uint16_t u = 0;
  // The value is stored even on failure, and it is then 0; the cast maps 0xFFFF to -1.
  const bool ok = ReadU16(&u);
  *v = static_cast<int16_t>(u);
  return ok;
}

bool SStream::ReadI32(int32_t* v) {
  uint32_t u = 0;
  const bool ok = ReadU32(&u);
  *v = static_cast<int32_t>(u);
  return ok;
}

int64_t SStream::ReadSome(void* bytes, int64_t count) {
  // Unlike Read, ReadSome returns what one DoRead call gives: 0 means end of data and is not a
  // failure, while -1 means the stream is failed.
  if (m_failed) return -1;
  if (count < 0 || (count > 0 && bytes == nullptr)) {
    m_failed = true;
    return -1;
  }
  if (count == 0) return 0;
  const int64_t n = DoRead(bytes, count);
  if (n < 0) m_failed = true;
  return n;
}

bool SStream::Seek(int64_t position) {
  if (m_failed) return false;
  // A negative position fails the stream, the same as a refused seek.
  if (position < 0 || !DoSeek(position)) m_failed = true;
  return !m_failed;
}

int64_t SStream::Position() {
  if (m_failed) return -1;
  const int64_t p = DoPosition();
  if (p < 0) m_failed = true;
  return p;
}

int64_t SStream::Length() {
  if (m_failed) return -1;
  const int64_t n = DoLength();
  if (n < 0) m_failed = true;
  return n;
}

// ---------------------------------------------------------------------------
// SFileStream

SFileStream::~SFileStream() { Close(); }

bool SFileStream::Open(const SString& path, Mode mode) {
  // Reopening closes the old file first. If that close fails, the sticky flag stays set, and Open
  // then returns false even when the new file opens.
  if (m_file != nullptr) Close();
  // A freshly opened file needs no seek before its first read or write.
  m_lastOp = kNone;
  m_file = file_system::SystemCalls().openFile(path.c_str(), mode);
  if (m_file == nullptr) SetFailed();
  return m_file != nullptr && !Failed();
}

bool SFileStream::Flush() {
  if (Failed()) return false;
  if (m_file == nullptr || !file_system::SystemCalls().flushFile(m_file)) SetFailed();
  return !Failed();
}

bool SFileStream::Sync() {
  if (Failed()) return false;
  if (m_file == nullptr || !file_system::SystemCalls().syncFile(m_file)) SetFailed();
  return !Failed();
}

bool SFileStream::Truncate(int64_t length) {
  if (Failed()) return false;
  if (m_file == nullptr || length < 0 ||
      !file_system::SystemCalls().truncateFile(m_file, length)) {
    SetFailed();
  }
  return !Failed();
}

bool SFileStream::Close() {
  if (m_file == nullptr) return !Failed();
  file_system::FileHandle* file = m_file;
  // The handle is cleared before closeFile, so a failed close is never retried and the
  // destructor's Close finds nothing to do.
  m_file = nullptr;
  if (!file_system::SystemCalls().closeFile(file)) SetFailed();
  return !Failed();
}

bool SFileStream::SwitchTo(LastOp op) {
  // Only a change of direction needs the seek; the first read or write after Open or a seek does
  // not.
  if (m_lastOp != kNone && m_lastOp != op) {
    // Flushes pending writes or drops read-ahead, keeping the position.
    file_system::Calls& calls = file_system::SystemCalls();
    const int64_t here = calls.tellFile(m_file);
    // On failure m_lastOp keeps its old value, so the next call tries the switch again. Meanwhile
    // DoRead or DoWrite returns -1, which fails the stream.
    if (here < 0 || !calls.seekFile(m_file, here)) return false;
  }
  m_lastOp = op;
  return true;
}

int64_t SFileStream::DoRead(void* bytes, int64_t count) {
  if (m_file == nullptr || !SwitchTo(kReading)) return -1;
  return file_system::SystemCalls().readFile(m_file, bytes, count);
}

int64_t SFileStream::DoWrite(const void* bytes, int64_t count) {
  if (m_file == nullptr || !SwitchTo(kWriting)) return -1;
  return file_system::SystemCalls().writeFile(m_file, bytes, count);
}

bool SFileStream::DoSeek(int64_t position) {
  if (m_file == nullptr) return false;
  // The seek itself separates reads from writes, so the next operation needs no extra seek.
  m_lastOp = kNone;
  return file_system::SystemCalls().seekFile(m_file, position);
}

int64_t SFileStream::DoPosition() {
  if (m_file == nullptr) return -1;
  return file_system::SystemCalls().tellFile(m_file);
}

int64_t SFileStream::DoLength() {
  if (m_file == nullptr) return -1;
  // Bytes still in the buffer count too.
  file_system::Calls& calls = file_system::SystemCalls();
  if (!calls.flushFile(m_file)) return -1;
  return calls.fileLength(m_file);
}

bool ReadFileToString(const SString& path, std::string* out, int64_t limit) {
  // out is emptied first. On a failure it keeps whatever was appended before that point.
  out->clear();
  SFileStream in;
  if (!in.Open(path, SFileStream::kRead)) return false;
  char buffer[64 * 1024];
  for (;;) {
    const int64_t n = in.ReadSome(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    // A negative limit means there is none. The check runs before appending: with a limit of 100,
    // 80 bytes held and a 30-byte chunk, the function returns false and out keeps the 80 bytes.
    if (limit >= 0 && static_cast<int64_t>(out->size()) + n > limit) return false;
    out->append(buffer, static_cast<size_t>(n));
  }
}

// ---------------------------------------------------------------------------
// SMemoryStream

SMemoryStream::SMemoryStream(const void* data, int64_t length)
    : m_fixed(static_cast<const char*>(data)), m_fixedLength(data == nullptr || length < 0 ? 0 : length) {
  // A fixed block always reads; an empty one is told apart from the growing
  // buffer by m_fixed being set.
  if (m_fixed == nullptr) m_fixed = "";
}

int64_t SMemoryStream::DoRead(void* bytes, int64_t count) {
  // A set m_fixed selects the borrowed block; otherwise the growing buffer is read.
  const char* data = m_fixed != nullptr ? m_fixed : m_buffer.data();
  const int64_t length = m_fixed != nullptr ? m_fixedLength : static_cast<int64_t>(m_buffer.size());
  // With length 5, position 3 and count 4, only 2 bytes are left, so 2 are copied; at the end 0 is
  // returned, which Read treats as failure.
  int64_t n = length - m_position;
  if (n <= 0) return 0;
  if (n > count) n = count;
  memcpy(bytes, data + m_position, static_cast<size_t>(n));
  m_position += n;
  return n;
}

int64_t SMemoryStream::DoWrite(const void* bytes, int64_t count) {
  if (m_fixed != nullptr) return -1;  // a borrowed block is read only
  const size_t at = static_cast<size_t>(m_position);
  const size_t n = static_cast<size_t>(count);
  // Writing 5 bytes at position 2 into a 4-byte buffer grows it to 7 and overwrites the last 2.
  // Seeks never go past the length, so a write never leaves a gap.
  if (at + n > m_buffer.size()) m_buffer.resize(at + n);
  memcpy(m_buffer.data() + at, bytes, n);
  m_position += count;
  return count;
}

bool SMemoryStream::DoSeek(int64_t position) {
  // The end position itself (equal to the length) is allowed; anything beyond is refused, and
  // negative positions are stopped earlier in SStream::Seek.
  if (position > DoLength()) return false;
  m_position = position;
  return true;
}

int64_t SMemoryStream::DoPosition() { return m_position; }

int64_t SMemoryStream::DoLength() {
  return m_fixed != nullptr ? m_fixedLength : static_cast<int64_t>(m_buffer.size());
}
