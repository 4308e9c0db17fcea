// Fuzzes the binary fileset reader of pack list archives. What it accepts
// must write back in its own format version into bytes that read again and
// then stay the same, and must write as text that the text reader accepts.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/stream.h"
#include "packlist/binary_fileset.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_writer.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

bool ReadBytes(const std::string& bytes, SFileSet* fs) {
  SMemoryStream in(bytes.data(), static_cast<int64_t>(bytes.size()));
  return ReadArchiveFileSet(&in, fs);
}

std::string WriteBytes(const SFileSet& fs, uint32_t version) {
  SMemoryStream out;
  Check(WriteArchiveFileSet(&out, fs, version));
  return out.Data();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  SFileSet first;
  if (!ReadBytes(bytes, &first)) {
    Check(first.root() == nullptr);
    return 0;
  }
  Check(first.root() != nullptr);
  uint32_t version = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                     (static_cast<uint32_t>(data[6]) << 8) | data[7];

  std::string bytes2 = WriteBytes(first, version);
  SFileSet second;
  Check(ReadBytes(bytes2, &second));
  Check(second.CountEntries() == first.CountEntries());
  Check(WriteBytes(second, version) == bytes2);

  for (bool brief : {false, true}) {
    SMemoryStream text;
    WriteFileSet(first, &text, "", brief);
    std::string s = text.Data();
    Check(ReadPackList(s.c_str(), nullptr, nullptr, brief) != nullptr);
  }
  return 0;
}
