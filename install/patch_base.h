// SPatchBase: the installed file a binary patch is applied to, read by
// offset.
//
// A patch copies runs of the base file into the new file, in any order and
// from anywhere in it, so the decoder reads the base by position rather
// than as a stream. Reads are checked against the base's size by the
// decoder before they are made; a read that still comes back short (the
// file shrank, a disk error) fails.
#ifndef ORVA_INSTALL_PATCH_BASE_H_
#define ORVA_INSTALL_PATCH_BASE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/sstring.h"
#include "framework/stream.h"

class SPatchBase {
 public:
  SPatchBase() = default;
  SPatchBase(const SPatchBase&) = delete;
  SPatchBase& operator=(const SPatchBase&) = delete;
  virtual ~SPatchBase() = default;

  // The base's length in bytes.
  virtual uint64_t Size() const = 0;
  // Reads exactly `count` bytes at `offset`; false when they cannot all be
  // read.
  virtual bool ReadAt(uint64_t offset, void* bytes, size_t count) = 0;
};

// A base file on disk, opened for reading (and held open, so that what is
// read is the file that was opened).
class SFilePatchBase : public SPatchBase {
 public:
  // False when the file cannot be opened or its length read.
  bool Open(const SString& path);

  uint64_t Size() const override { return m_size; }
  bool ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  SFileStream m_file;
  uint64_t m_size = 0;
};

// A base held in memory that the caller keeps alive (tests, fuzzing).
class SMemoryPatchBase : public SPatchBase {
 public:
  explicit SMemoryPatchBase(std::string_view bytes) : m_bytes(bytes) {}

  uint64_t Size() const override { return m_bytes.size(); }
  bool ReadAt(uint64_t offset, void* bytes, size_t count) override;

 private:
  std::string_view m_bytes;
};

#endif  // ORVA_INSTALL_PATCH_BASE_H_
