// Checksums in the hash framework: their digest is the checksum value as a big-endian number
// (DigestSize bytes), so its hexadecimal text is the value as the checksum is usually printed.
//
// - TROHash_CRC32: the CRC-32 of ISO-HDLC, Ethernet, zlib and PKZIP: polynomial 0x04C11DB7,
//   reflected input and output, initial value 0xFFFFFFFF, final XOR 0xFFFFFFFF
//   ("123456789" gives 0xCBF43926).
// - TROHash_CRC16_CCITT: polynomial 0x1021 (x^16 + x^12 + x^5 + 1), not reflected, initial value
//   0xFFFF, no final XOR -- the CRC-CCITT of the ITU-T recommendations as it is most often
//   computed, catalogued as CRC-16/IBM-3740 (formerly "CCITT-FALSE"); "123456789" gives 0x29B1.
// - TROhash_CRC16_Standard: the standard CRC-16 (CRC-16/ARC, the IBM bisync and LHA one):
//   polynomial 0x8005 (x^16 + x^15 + x^2 + 1), reflected input and output, initial value 0, no
//   final XOR; "123456789" gives 0xBB3D.
// - TROHash_XOR16, TROHash_XOR32: the longitudinal parity of the data taken as 2- or 4-byte
//   words: digest byte i is the XOR of every data byte whose offset is i modulo the width (a
//   last partial word counts as if padded with zero bytes). Nothing is added for the length.
#pragma once

#include <array>
#include <cstdint>

#include "vor/crypto/protection.h"

namespace vor {

class TROChecksum : public TROHash {
  VOR_CLASS(TROChecksum, TROHash)
  ~TROChecksum() override;

  int DigestSize() const override { return width_; }
  void Init() override;
  void Calc(const void* data, std::size_t size) override;
  void Done() override;
  std::span<const uint8_t> DigestKey() const override { return {digest_.data(), static_cast<std::size_t>(width_)}; }
  // The checksum DigestKey holds, as a number.
  uint32_t Value() const { return value_; }

 protected:
  // `width`: the checksum's size in bytes (2 or 4).
  explicit TROChecksum(int width);

  virtual uint32_t InitialValue() const { return 0; }
  // Folds `size` bytes into `running`; `offset` is the number of bytes folded in before them.
  virtual uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const = 0;
  virtual uint32_t FinalValue(uint32_t running) const { return running; }

 private:
  const int width_;
  uint32_t running_ = 0;
  uint64_t offset_ = 0;
  uint32_t value_ = 0;
  std::array<uint8_t, 4> digest_{};
};

class TROHash_XOR16 : public TROChecksum {
  VOR_CLASS(TROHash_XOR16, TROChecksum)
  TROHash_XOR16() : TROChecksum(2) {}

 protected:
  uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const override;
};

class TROHash_XOR32 : public TROChecksum {
  VOR_CLASS(TROHash_XOR32, TROChecksum)
  TROHash_XOR32() : TROChecksum(4) {}

 protected:
  uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const override;
};

class TROHash_CRC32 : public TROChecksum {
  VOR_CLASS(TROHash_CRC32, TROChecksum)
  TROHash_CRC32() : TROChecksum(4) { Init(); }

 protected:
  uint32_t InitialValue() const override { return 0xFFFFFFFF; }
  uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const override;
  uint32_t FinalValue(uint32_t running) const override { return running ^ 0xFFFFFFFF; }
};

class TROHash_CRC16_CCITT : public TROChecksum {
  VOR_CLASS(TROHash_CRC16_CCITT, TROChecksum)
  TROHash_CRC16_CCITT() : TROChecksum(2) { Init(); }

 protected:
  uint32_t InitialValue() const override { return 0xFFFF; }
  uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const override;
};

class TROhash_CRC16_Standard : public TROChecksum {
  VOR_CLASS(TROhash_CRC16_Standard, TROChecksum)
  TROhash_CRC16_Standard() : TROChecksum(2) {}

 protected:
  uint32_t Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const override;
};

}  // namespace vor
