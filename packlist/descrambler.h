// The scrambling register that hides archive data and package server frames.
//
// A 32-bit register gives one keystream bit per step: the output bit is the
// register's least significant bit; the register then shifts right by one
// and, when the bit was 1, is XORed with kScramblePolynomial and gets its top
// bit set. Eight steps give a keystream byte, the first bit being its most
// significant. A byte is descrambled as p = c ^ k, and the plain byte is then
// folded back into the register's low byte, so the keystream depends on
// everything before it.
//
// The step is linear over GF(2) (the top bit is already set by the XOR), so a
// byte's eight steps reduce to lookups in 256-entry tables indexed by the
// register's low byte, and eight bytes at a time to lookups indexed by the
// bytes of the register and of the input (the scrambled bytes when
// descrambling, the plain ones when scrambling).
#ifndef ORVA_PACKLIST_DESCRAMBLER_H_
#define ORVA_PACKLIST_DESCRAMBLER_H_

#include <cstddef>
#include <cstdint>

// The register's value at the start of every archive part.
constexpr uint32_t kScrambleInitialValue = 0x5B3E19A7;
constexpr uint32_t kScramblePolynomial = 0xD8686254;

// One step as the rule states it: returns the output bit and advances `reg`.
// The tables are built from this; it is also the reference the tests check
// the table forms against.
inline int ScrambleRegisterStep(uint32_t& reg) {
  int bit = static_cast<int>(reg & 1);
  reg >>= 1;
  if (bit) {
    reg ^= kScramblePolynomial;
    reg |= 0x80000000u;
  }
  return bit;
}

class SScrambleRegister {
 public:
  explicit SScrambleRegister(uint32_t value = kScrambleInitialValue) : m_reg(value) {}

  uint32_t Value() const { return m_reg; }
  void Set(uint32_t value) { m_reg = value; }

  // The next keystream byte (eight steps), without folding anything back.
  uint8_t NextKeyByte();
  // Descrambles one byte: eight steps, p = c ^ k, register ^= p.
  uint8_t DescrambleByte(uint8_t c);
  // The inverse: returns c with c ^ k == p and folds p back the same way.
  uint8_t ScrambleByte(uint8_t p);

  // Runs of bytes, the same as one byte at a time (`out` may equal `in`).
  void Descramble(const uint8_t* in, uint8_t* out, size_t count);
  void Scramble(const uint8_t* in, uint8_t* out, size_t count);

 private:
  uint32_t m_reg;
};

#endif  // ORVA_PACKLIST_DESCRAMBLER_H_
