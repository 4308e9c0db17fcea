#include "install/descrambler.h"

#include "install/little_endian.h"

namespace {

// Keystream byte and register after eight steps from a register whose only
// set bits are its low byte. Higher bits leave no trace on the keystream
// within eight steps and reach the result shifted right by eight.
struct ByteTables {
  uint8_t key[256];
  uint32_t next[256];
};

// Eight bytes at a time. The register after a block and the block's eight
// keystream bytes are linear in the register before it and in the scrambled
// bytes of the block, so each is the XOR of one lookup per input byte.
struct BlockTables {
  uint64_t keyFromReg[4][256];   // keystream word from byte b of the register
  uint32_t regFromReg[4][256];   // following register from byte b of the register
  uint64_t keyFromInput[7][256]; // keystream word from scrambled byte i (byte 7 adds none)
  uint32_t regFromInput[7][256]; // following register from scrambled byte i (byte 7 adds itself)
};

ByteTables MakeByteTables() {
  ByteTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t reg = i;
    uint32_t key = 0;
    for (int b = 0; b < 8; ++b) key = (key << 1) | static_cast<uint32_t>(ScrambleRegisterStep(reg));
    t.key[i] = static_cast<uint8_t>(key);
    t.next[i] = reg;
  }
  return t;
}

const ByteTables& Bytes() {
  static const ByteTables tables = MakeByteTables();
  return tables;
}

// Descrambles one block byte by byte with the byte tables: the reference the
// block tables are built from.
uint32_t DescrambleBlockByBytes(uint32_t reg, const uint8_t in[8], uint64_t* keyWord) {
  const ByteTables& t = Bytes();
  uint64_t key = 0;
  for (int j = 0; j < 8; ++j) {
    uint8_t k = t.key[reg & 0xFF];
    reg = (reg >> 8) ^ t.next[reg & 0xFF];
    reg ^= static_cast<uint8_t>(in[j] ^ k);
    key |= static_cast<uint64_t>(k) << (8 * j);
  }
  *keyWord = key;
  return reg;
}

BlockTables* MakeBlockTables() {
  auto* t = new BlockTables();
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t zero[8] = {};
    for (int b = 0; b < 4; ++b) {
      t->regFromReg[b][v] = DescrambleBlockByBytes(v << (8 * b), zero, &t->keyFromReg[b][v]);
    }
    for (int i = 0; i < 7; ++i) {
      uint8_t in[8] = {};
      in[i] = static_cast<uint8_t>(v);
      t->regFromInput[i][v] = DescrambleBlockByBytes(0, in, &t->keyFromInput[i][v]);
    }
  }
  return t;
}

const BlockTables& Blocks() {
  static const BlockTables* tables = MakeBlockTables();  // lives for the process
  return *tables;
}

}  // namespace

uint8_t SScrambleRegister::NextKeyByte() {
  const ByteTables& t = Bytes();
  uint8_t k = t.key[m_reg & 0xFF];
  m_reg = (m_reg >> 8) ^ t.next[m_reg & 0xFF];
  return k;
}

uint8_t SScrambleRegister::DescrambleByte(uint8_t c) {
  uint8_t p = static_cast<uint8_t>(c ^ NextKeyByte());
  m_reg ^= p;
  return p;
}

uint8_t SScrambleRegister::ScrambleByte(uint8_t p) {
  uint8_t c = static_cast<uint8_t>(p ^ NextKeyByte());
  m_reg ^= p;
  return c;
}

void SScrambleRegister::Descramble(const uint8_t* in, uint8_t* out, size_t count) {
  const BlockTables& t = Blocks();
  uint32_t reg = m_reg;
  while (count >= 8) {
    const uint64_t c = Load64LE(in);
    const uint64_t key = t.keyFromReg[0][reg & 0xFF] ^ t.keyFromReg[1][(reg >> 8) & 0xFF] ^
                         t.keyFromReg[2][(reg >> 16) & 0xFF] ^ t.keyFromReg[3][reg >> 24] ^
                         t.keyFromInput[0][c & 0xFF] ^ t.keyFromInput[1][(c >> 8) & 0xFF] ^
                         t.keyFromInput[2][(c >> 16) & 0xFF] ^ t.keyFromInput[3][(c >> 24) & 0xFF] ^
                         t.keyFromInput[4][(c >> 32) & 0xFF] ^ t.keyFromInput[5][(c >> 40) & 0xFF] ^
                         t.keyFromInput[6][(c >> 48) & 0xFF];
    reg = t.regFromReg[0][reg & 0xFF] ^ t.regFromReg[1][(reg >> 8) & 0xFF] ^
          t.regFromReg[2][(reg >> 16) & 0xFF] ^ t.regFromReg[3][reg >> 24] ^
          t.regFromInput[0][c & 0xFF] ^ t.regFromInput[1][(c >> 8) & 0xFF] ^
          t.regFromInput[2][(c >> 16) & 0xFF] ^ t.regFromInput[3][(c >> 24) & 0xFF] ^
          t.regFromInput[4][(c >> 32) & 0xFF] ^ t.regFromInput[5][(c >> 40) & 0xFF] ^
          t.regFromInput[6][(c >> 48) & 0xFF] ^ static_cast<uint32_t>(c >> 56);
    Store64LE(out, c ^ key);
    in += 8;
    out += 8;
    count -= 8;
  }
  m_reg = reg;
  for (size_t i = 0; i < count; ++i) out[i] = DescrambleByte(in[i]);
}

void SScrambleRegister::Scramble(const uint8_t* in, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = ScrambleByte(in[i]);
}
