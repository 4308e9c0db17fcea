#include "packlist/descrambler.h"

#include "framework/little_endian.h"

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
//
// Scrambled byte j (j = 0, 1, 2) is folded into the register's low byte
// after step j and reaches the lookup index exactly as register byte j + 1
// would, so it can be XORed into that byte beforehand, as CRC code does;
// bytes 3 to 6 need tables of their own and byte 7 lands in the following
// register as it is. The register tables are kept apart from the keystream
// tables: the register is the only chain from block to block, and the
// keystream lookups run beside it.
struct BlockTables {
  uint32_t regFromReg[4][256];    // indexed by byte b of (register ^ scrambled bytes 0-2 << 8)
  uint32_t regFromInput[4][256];  // indexed by scrambled byte 3 + i
  uint64_t keyFromReg[4][256];
  uint64_t keyFromInput[4][256];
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

// Scrambles one block byte by byte: the register takes in the plain bytes,
// which scrambling is given, so its block tables are built the same way
// with the plain bytes as the input.
uint32_t ScrambleBlockByBytes(uint32_t reg, const uint8_t in[8], uint64_t* keyWord) {
  const ByteTables& t = Bytes();
  uint64_t key = 0;
  for (int j = 0; j < 8; ++j) {
    uint8_t k = t.key[reg & 0xFF];
    reg = (reg >> 8) ^ t.next[reg & 0xFF];
    reg ^= in[j];
    key |= static_cast<uint64_t>(k) << (8 * j);
  }
  *keyWord = key;
  return reg;
}

using BlockByBytes = uint32_t (*)(uint32_t reg, const uint8_t in[8], uint64_t* keyWord);

BlockTables* MakeBlockTables(BlockByBytes block) {
  auto* t = new BlockTables();
  for (uint32_t v = 0; v < 256; ++v) {
    uint8_t zero[8] = {};
    for (int b = 0; b < 4; ++b) {
      t->regFromReg[b][v] = block(v << (8 * b), zero, &t->keyFromReg[b][v]);
    }
    for (int i = 0; i < 4; ++i) {
      uint8_t in[8] = {};
      in[3 + i] = static_cast<uint8_t>(v);
      t->regFromInput[i][v] = block(0, in, &t->keyFromInput[i][v]);
    }
  }
  return t;
}

const BlockTables& Blocks() {
  // Lives for the process.
  static const BlockTables* tables = MakeBlockTables(DescrambleBlockByBytes);
  return *tables;
}

const BlockTables& ScrambleBlocks() {
  static const BlockTables* tables = MakeBlockTables(ScrambleBlockByBytes);
  return *tables;
}

// Eight bytes of `in` through the block tables `t`: the register after them
// and the eight keystream bytes.
inline uint64_t BlockKey(const BlockTables& t, uint64_t in, uint32_t* reg) {
  const uint32_t x = *reg ^ (static_cast<uint32_t>(in) << 8);
  const unsigned x0 = x & 0xFF, x1 = (x >> 8) & 0xFF, x2 = (x >> 16) & 0xFF, x3 = x >> 24;
  const unsigned c3 = (in >> 24) & 0xFF, c4 = (in >> 32) & 0xFF, c5 = (in >> 40) & 0xFF,
                 c6 = (in >> 48) & 0xFF;
  *reg = (t.regFromInput[0][c3] ^ t.regFromInput[1][c4] ^ t.regFromInput[2][c5] ^
          t.regFromInput[3][c6] ^ static_cast<uint32_t>(in >> 56)) ^
         (t.regFromReg[0][x0] ^ t.regFromReg[1][x1] ^ t.regFromReg[2][x2] ^ t.regFromReg[3][x3]);
  return t.keyFromReg[0][x0] ^ t.keyFromReg[1][x1] ^ t.keyFromReg[2][x2] ^ t.keyFromReg[3][x3] ^
         t.keyFromInput[0][c3] ^ t.keyFromInput[1][c4] ^ t.keyFromInput[2][c5] ^
         t.keyFromInput[3][c6];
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
    Store64LE(out, c ^ BlockKey(t, c, &reg));
    in += 8;
    out += 8;
    count -= 8;
  }
  m_reg = reg;
  for (size_t i = 0; i < count; ++i) out[i] = DescrambleByte(in[i]);
}

void SScrambleRegister::Scramble(const uint8_t* in, uint8_t* out, size_t count) {
  const BlockTables& t = ScrambleBlocks();
  uint32_t reg = m_reg;
  while (count >= 8) {
    const uint64_t p = Load64LE(in);
    Store64LE(out, p ^ BlockKey(t, p, &reg));
    in += 8;
    out += 8;
    count -= 8;
  }
  m_reg = reg;
  for (size_t i = 0; i < count; ++i) out[i] = ScrambleByte(in[i]);
}
