/*
 * Implements positional reads over either a base file held open or a borrowed byte view. Each read
 * is bounds-checked against the size fixed when the file is opened or the view is built.
 */
#include "install/patch_base.h"

#include <cstring>

bool SFilePatchBase::Open(const SString& path) {
  if (!m_file.Open(path, SFileStream::kRead)) return false;
  const int64_t length = m_file.Length();
  if (length < 0 || m_file.Failed()) return false;
  m_size = static_cast<uint64_t>(length);
  return true;
}

bool SFilePatchBase::ReadAt(uint64_t offset, void* bytes, size_t count) {
  // Subtracting instead of computing offset + count avoids overflow. For example, with size 100,
  // offset 90 and count 20, the read fails because 20 > 10.
  if (!m_file.IsOpen() || offset > m_size || count > m_size - offset) return false;
  if (count == 0) return true;
  return m_file.Seek(static_cast<int64_t>(offset)) &&
         m_file.Read(bytes, static_cast<int64_t>(count));
}

bool SMemoryPatchBase::ReadAt(uint64_t offset, void* bytes, size_t count) {
  if (offset > m_bytes.size() || count > m_bytes.size() - offset) return false;
  // The copy is skipped for zero bytes, so the data pointer of an empty view is never passed to
  // memcpy.
  if (count > 0) std::memcpy(bytes, m_bytes.data() + offset, count);
  return true;
}
