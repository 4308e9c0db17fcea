/*
 * Turns a seed and a file's content hash into a stream of 32-bit part keys. The fixed prefix is
 * the seed, the hash in lowercase hex and a newline. Each key is the first four bytes, big-endian,
 * of SHA-256 over that prefix followed by a decimal call count starting at 0.
 */
#include "tools/pkatool/part_keys.h"

#include <memory>

namespace pkatool {
namespace {

class SDerivedKeys {
 public:
  explicit SDerivedKeys(std::string seed) : m_seed(std::move(seed)) {}

  uint32_t Next() {
    std::string input = m_seed;
    input += std::to_string(m_count++);
    uint8_t digest[kSha256Size] = {};
    Sha256(input.data(), input.size(), digest);
    return (uint32_t{digest[0]} << 24) | (uint32_t{digest[1]} << 16) |
           (uint32_t{digest[2]} << 8) | uint32_t{digest[3]};
  }

 private:
  std::string m_seed;
  unsigned m_count = 0;
};

}  // namespace

std::function<uint32_t()> DerivedPartKeys(const std::string& seed,
                                          const uint8_t contentHash[kSha256Size]) {
  static const char kHex[] = "0123456789abcdef";
  std::string full = seed;
  for (size_t i = 0; i < kSha256Size; ++i) {
    full += kHex[contentHash[i] >> 4];
    full += kHex[contentHash[i] & 15];
  }
  full += "\n";
  auto keys = std::make_shared<SDerivedKeys>(std::move(full));
  // The generator is shared, so copies of the function advance one count.
  return [keys]() { return keys->Next(); };
}

}  // namespace pkatool
