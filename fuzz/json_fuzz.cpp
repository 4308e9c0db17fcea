// Reads arbitrary text as JSON and checks that the canonical form of what
// it read reads back to the same canonical form (when it holds no control
// bytes): signatures over it must
// not depend on how the text was laid out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SJsonValue value;
  if (!ParseJson(std::string_view(reinterpret_cast<const char*>(data), size), &value)) return 0;
  const std::string canonical = CanonicalJson(value);
  // The canonical form keeps control bytes in strings raw, which strict
  // JSON does not read: such text is not expected to read back.
  for (char c : canonical) {
    if (static_cast<unsigned char>(c) < 0x20) return 0;
  }
  SJsonValue again;
  if (!ParseJson(canonical, &again)) abort();
  if (CanonicalJson(again) != canonical) abort();
  return 0;
}
