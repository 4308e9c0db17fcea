// Fuzzes the pack list text reader in both forms, and checks that whatever
// it accepts is written back into text that reads again and settles: the
// second write and every later one are byte-identical. (The first write may
// differ: names read with raw bytes from 0x7F up come back escaped.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/stream.h"
#include "packlist/pack_list_reader.h"
#include "packlist/pack_list_writer.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

std::string Write(const SFileSet& fs, bool brief) {
  SMemoryStream out;
  WriteFileSet(fs, &out, "", brief);
  Check(!out.Failed());
  return out.Data();
}

void CheckSettles(const SFileSet& first, bool brief) {
  std::string text2 = Write(first, brief);
  auto second = ReadPackList(text2.c_str(), nullptr, nullptr, brief);
  Check(second != nullptr);
  std::string text3 = Write(*second, brief);
  auto third = ReadPackList(text3.c_str(), nullptr, nullptr, brief);
  Check(third != nullptr);
  Check(third->CountEntries() == second->CountEntries());
  Check(Write(*third, brief) == text3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool brief : {false, true}) {
    // Every fileset of the text, as a caller reading several would.
    const char* at = text.c_str();
    for (int i = 0; i < 8; ++i) {
      const char* end = nullptr;
      SString filesrc;
      auto fs = ReadPackList(at, &end, &filesrc, brief);
      if (fs == nullptr) break;
      CheckSettles(*fs, brief);
      if (end == nullptr) break;
      Check(end > at && end <= text.c_str() + text.size());
      at = end;
    }
  }
  return 0;
}
