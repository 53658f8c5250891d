/*
 * Implements the checksum hashes. Compile-time lookup tables are built for CRC-32 (plus
 * slicing-by-eight tables), CRC-16/ARC and CRC-16/CCITT. TROChecksum runs the shared Init, Calc,
 * Done cycle and each subclass supplies Update. Calc hands Update the running value and the number
 * of bytes already folded in, so a message may arrive in pieces of any size. Done applies
 * FinalValue, stores the value big-endian in digest_ and calls Init, so the object is ready for
 * the next message straight away.
 */
#include "vor/crypto/checksum.h"

#include "vor/core/byte_order.h"

namespace vor {
namespace {

// Byte tables of the table-driven CRCs: a reflected one (least significant bit first) and a
// plain one (most significant bit first) of a 16-bit CRC.
template <class T>
constexpr std::array<T, 256> ReflectedTable(T reflectedPoly) {
  // Each entry is the reflected CRC of byte i alone: eight right shifts, XORing the reflected
  // polynomial whenever the bit shifted out is 1.
  std::array<T, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    T crc = static_cast<T>(i);
    for (int k = 0; k < 8; ++k) crc = static_cast<T>((crc & 1) ? (crc >> 1) ^ reflectedPoly : crc >> 1);
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> Crc16MsbTable(uint16_t poly) {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    // In the MSB-first form the byte starts in the top 8 bits and the polynomial is XORed whenever
    // the top bit is shifted out.
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ poly : crc << 1);
    table[i] = crc;
  }
  return table;
}

constexpr auto kCrc32Table = ReflectedTable<uint32_t>(0xEDB88320);  // 0x04C11DB7 reflected

// Slicing by eight: table k gives the CRC of a byte followed by k zero bytes, so eight bytes are
// folded in with eight independent lookups.
constexpr std::array<std::array<uint32_t, 256>, 8> Crc32Slices() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  t[0] = kCrc32Table;
  for (int k = 1; k < 8; ++k) {
    // t[k][b] is t[k-1][b] advanced by one zero byte, which is one step of the bytewise loop below
    // with a data byte of 0.
    for (unsigned b = 0; b < 256; ++b) t[k][b] = (t[k - 1][b] >> 8) ^ kCrc32Table[t[k - 1][b] & 0xFF];
  }
  return t;
}
constexpr auto kCrc32Slices = Crc32Slices();
constexpr auto kCrc16ArcTable = ReflectedTable<uint16_t>(0xA001);  // 0x8005 reflected
constexpr auto kCrc16CcittTable = Crc16MsbTable(0x1021);

}  // namespace

// ---- TROChecksum ----

TROChecksum::TROChecksum(int width) : width_(width) {}

TROChecksum::~TROChecksum() = default;

// Clearing offset_ makes the column-based XOR checksums restart at column 0 for the next message.
void TROChecksum::Init() {
  running_ = InitialValue();
  offset_ = 0;
}

void TROChecksum::Calc(const void* data, std::size_t size) {
  running_ = Update(running_, static_cast<const uint8_t*>(data), size, offset_);
  offset_ += size;
}

void TROChecksum::Done() {
  value_ = FinalValue(running_);
  // Only the low width_ bytes are written, most significant first. For example, width 2 and value
  // 0x29B1 give the digest bytes 29 B1.
  for (int i = 0; i < width_; ++i) digest_[i] = static_cast<uint8_t>(value_ >> (8 * (width_ - 1 - i)));
  Init();
}

// ---- the checksums ----

uint32_t TROHash_XOR16::Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const {
  // Fold byte pairs from the current column on; the column decides which half a byte lands in.
  uint32_t odd = 0, even = 0;
  std::size_t i = 0;
  // At an odd offset the first byte belongs to the low column. Trace for offset 1 and data A B C:
  // odd = A ^ C and even = B, matching columns 1, 0, 1.
  if ((offset & 1) != 0 && size > 0) odd ^= data[i++];
  for (; i + 2 <= size; i += 2) {
    even ^= data[i];
    odd ^= data[i + 1];
  }
  // A trailing byte sits in column 0 and lands in the high half, as if the word were padded with a
  // zero byte.
  if (i < size) even ^= data[i];
  return running ^ (even << 8) ^ odd;
}

uint32_t TROHash_XOR32::Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t offset) const {
  std::size_t i = 0;
  unsigned column = static_cast<unsigned>(offset & 3);
  // Leading bytes are placed by their column until the column wraps to 0. At offset 2, the first
  // byte is shifted by 8 and the second by 0.
  for (; i < size && column != 0; ++i, column = (column + 1) & 3) running ^= uint32_t{data[i]} << (8 * (3 - column));
  uint32_t word = 0;
  // Whole words are XORed big-endian, so the byte in column 0 lands in the top byte, matching the
  // digest order.
  for (; i + 4 <= size; i += 4) {
    word ^= (uint32_t{data[i]} << 24) | (uint32_t{data[i + 1]} << 16) | (uint32_t{data[i + 2]} << 8) | data[i + 3];
  }
  running ^= word;
  // After the aligned words the column is 0 again, so the tail restarts there. If the first loop
  // consumed all the data, i equals size and this loop does nothing.
  for (column = 0; i < size; ++i, ++column) running ^= uint32_t{data[i]} << (8 * (3 - column));
  return running;
}

uint32_t TROHash_CRC32::Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t) const {
  const auto& t = kCrc32Slices;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    // The register's four bytes cancel against the first four data bytes taken little-endian, so
    // only lo depends on running. The first byte is followed by seven more and uses t[7]; the last
    // byte uses t[0].
    const uint32_t lo = running ^ LoadLE32(data + i);
    const uint32_t hi = LoadLE32(data + i + 4);
    running = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
              t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // The remaining 0 to 7 bytes go through the plain bytewise update.
  for (; i < size; ++i) running = (running >> 8) ^ kCrc32Table[(running ^ data[i]) & 0xFF];
  return running;
}

uint32_t TROHash_CRC16_CCITT::Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t) const {
  // The running value is kept in 32 bits by the framework, but only the low 16 bits carry the CRC.
  auto crc = static_cast<uint16_t>(running);
  for (std::size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16CcittTable[(crc >> 8) ^ data[i]]);
  return crc;
}

uint32_t TROhash_CRC16_Standard::Update(uint32_t running, const uint8_t* data, std::size_t size, uint64_t) const {
  auto crc = static_cast<uint16_t>(running);
  for (std::size_t i = 0; i < size; ++i)
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrc16ArcTable[(crc ^ data[i]) & 0xFF]);
  return crc;
}

}  // namespace vor
