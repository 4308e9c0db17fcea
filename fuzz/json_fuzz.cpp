// Reads arbitrary text as JSON and checks that what it read, written as a
// file holds it, reads back to the same canonical form: signatures over it
// must not depend on how the text was laid out.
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
  // Through a file's text (the canonical form keeps control bytes raw,
  // which JSON readers refuse) to the same canonical form.
  SJsonValue again;
  if (!ParseJson(JsonText(value), &again)) abort();
  if (CanonicalJson(again) != canonical) abort();
  return 0;
}
