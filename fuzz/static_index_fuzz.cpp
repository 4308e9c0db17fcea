// Reads arbitrary bytes as a static repository's index (a web server or a
// CDN hands it out): the parser must never crash or allocate without bound,
// and an index it takes must write back to exactly the text it read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "install/static_index.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  SStaticIndex index;
  if (!ParseStaticIndex(text, &index)) return 0;
  std::string written;
  if (!WriteStaticIndex(index, &written) || written != text) abort();
  for (const SStaticItem& item : index.items) {
    if (!IsStaticItemName(item.name) || item.length < 0) abort();
  }
  return 0;
}
