// SStream: the framework's byte stream over a file or a memory block.
//
// Writes runs of bytes or single characters and reads and writes integers in
// a settable byte order (big-endian unless set otherwise). The first failed
// operation sets a sticky failure flag; later operations do nothing, and the
// caller checks Failed() once at the end.
#ifndef ORVA_FRAMEWORK_STREAM_H_
#define ORVA_FRAMEWORK_STREAM_H_

#include <cstdint>
#include <string>

#include "framework/file_system.h"
#include "framework/sstring.h"

class SStream {
 public:
  enum ByteOrder { kBigEndian, kLittleEndian };

  SStream() = default;
  SStream(const SStream&) = delete;
  SStream& operator=(const SStream&) = delete;
  virtual ~SStream() = default;

  bool Failed() const { return m_failed; }
  void SetFailed() { m_failed = true; }
  void SetByteOrder(ByteOrder order) { m_order = order; }
  ByteOrder GetByteOrder() const { return m_order; }

  // Each returns !Failed() after the operation. Reads that cannot deliver all
  // bytes fail (and leave the outputs zero).
  bool Write(const void* bytes, int64_t count);
  bool WriteChar(char c);
  bool WriteText(const SString& text);  // the characters, no terminator
  bool WriteU8(uint8_t v);
  bool WriteU16(uint16_t v);
  bool WriteU32(uint32_t v);
  bool WriteI16(int16_t v) { return WriteU16(static_cast<uint16_t>(v)); }
  bool WriteI32(int32_t v) { return WriteU32(static_cast<uint32_t>(v)); }

  bool Read(void* bytes, int64_t count);
  bool ReadU8(uint8_t* v);
  bool ReadU16(uint16_t* v);
  bool ReadU32(uint32_t* v);
  bool ReadI16(int16_t* v);
  bool ReadI32(int32_t* v);

  // Reads up to `count` bytes; returns the number read (0 at the end), -1 on
  // failure. Does not fail at the end of the data.
  int64_t ReadSome(void* bytes, int64_t count);

  bool Seek(int64_t position);
  int64_t Position();
  int64_t Length();

 protected:
  // Implemented by each kind of stream. Return -1 on failure.
  virtual int64_t DoRead(void* bytes, int64_t count) = 0;
  virtual int64_t DoWrite(const void* bytes, int64_t count) = 0;
  virtual bool DoSeek(int64_t position) = 0;
  virtual int64_t DoPosition() = 0;
  virtual int64_t DoLength() = 0;

 private:
  bool m_failed = false;
  ByteOrder m_order = kBigEndian;
};

// A stream over a file on disk. Every call that reaches the file goes
// through file_system::SystemCalls(), so tests can make any of them fail.
class SFileStream : public SStream {
 public:
  using Mode = file_system::OpenMode;
  static constexpr Mode kRead = Mode::kRead;            // existing file, read only
  static constexpr Mode kWrite = Mode::kWrite;          // created or truncated, write only
  static constexpr Mode kCreateNew = Mode::kCreateNew;  // must not exist yet, write only
  static constexpr Mode kCreatePrivate = Mode::kCreatePrivate;  // the same, this user's only
  static constexpr Mode kReadWrite = Mode::kReadWrite;  // existing file, read and write
  static constexpr Mode kAppend = Mode::kAppend;        // created if missing, writes go to the end

  SFileStream() = default;
  ~SFileStream() override;

  // Opens `path`; false (and Failed()) when the file cannot be opened.
  bool Open(const SString& path, Mode mode);
  // Hands buffered data to the system; false (and Failed()) when it cannot.
  bool Flush();
  // Flushes and waits until the data is on the disk, so that a rename that
  // follows never puts an empty or partial file in place after a crash.
  bool Sync();
  // Cuts the file to `length` bytes (after flushing); the position stays.
  bool Truncate(int64_t length);
  // Closes; false when data could not be written out.
  bool Close();
  bool IsOpen() const { return m_file != nullptr; }

 protected:
  int64_t DoRead(void* bytes, int64_t count) override;
  int64_t DoWrite(const void* bytes, int64_t count) override;
  bool DoSeek(int64_t position) override;
  int64_t DoPosition() override;
  int64_t DoLength() override;

 private:
  // Reads and writes on one open file must be separated by a seek (the C
  // streams beneath require it); this remembers which came last so that a
  // switch inserts one.
  enum LastOp { kNone, kReading, kWriting };
  bool SwitchTo(LastOp op);

  file_system::FileHandle* m_file = nullptr;
  LastOp m_lastOp = kNone;
};

// Reads the whole file at `path` into `out` (replacing its content). False
// when the file cannot be opened or read, or holds more than `limit` bytes
// (when `limit` is not negative: reading stops there, so that memory stays
// bounded whatever the file); `out` then holds what was read.
bool ReadFileToString(const SString& path, std::string* out, int64_t limit = -1);

// A stream over a memory block: either a growing buffer of its own (writing)
// or a fixed block it does not own (reading).
class SMemoryStream : public SStream {
 public:
  SMemoryStream() = default;
  SMemoryStream(const void* data, int64_t length);

  const std::string& Data() const { return m_buffer; }
  std::string TakeData() { return std::move(m_buffer); }

 protected:
  int64_t DoRead(void* bytes, int64_t count) override;
  int64_t DoWrite(const void* bytes, int64_t count) override;
  bool DoSeek(int64_t position) override;
  int64_t DoPosition() override;
  int64_t DoLength() override;

 private:
  std::string m_buffer;
  const char* m_fixed = nullptr;
  int64_t m_fixedLength = 0;
  int64_t m_position = 0;
};

#endif  // ORVA_FRAMEWORK_STREAM_H_
