// The identify buffer and its decoding: pure logic on 512-byte ATA IDENTIFY DEVICE blocks.
//
// Every access method of the disk identity reader leaves what it found in one identify buffer,
// laid out as IDENTIFY DEVICE data (256 little-endian words) with its text fields held in reading
// order (first character at the lowest offset), plus the raw-type flag that says whether word 0
// holds a SCSI peripheral device type instead of ATA configuration bits. This header turns such a
// buffer into the identity the component reports; it does no I/O, so captured blocks decode the
// same way as live ones.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vor/core/typeinfo.h"

namespace vor {

VOR_ENUM(TDeviceKind, uint8_t, dkFixed, dkRemovable, dkCDROM, dkUnknown, dkTape, dkOptical, dkArray)

inline constexpr std::size_t kIdentifySize = 512;
using TIdentifyBuffer = std::array<uint8_t, kIdentifySize>;

// Text fields of the identify buffer: byte offset and size.
inline constexpr std::size_t kSerialOffset = 20;
inline constexpr std::size_t kSerialSize = 20;
inline constexpr std::size_t kFirmwareOffset = 46;
inline constexpr std::size_t kFirmwareSize = 8;
inline constexpr std::size_t kModelOffset = 54;
inline constexpr std::size_t kModelSize = 40;

// Word access (little-endian); `word` must be below 256.
uint16_t IdentifyWord(std::span<const uint8_t, kIdentifySize> buffer, std::size_t word);
void SetIdentifyWord(std::span<uint8_t, kIdentifySize> buffer, std::size_t word, uint16_t value);

// Exchanges the two bytes of every word of the serial number (words 10-19), firmware revision and
// model number (words 23-46): ATA devices send each pair of characters first-in-high-byte.
// Other words are left alone. Applying it twice restores the block.
void SwapIdentifyStrings(std::span<uint8_t, kIdentifySize> buffer);

// Writes a serial-number text into a serial field of `fieldSize` bytes (20 in the identify
// buffer). A text made only of hexadecimal digits (the empty text included) is the hexadecimal
// form of raw IDENTIFY bytes: each pair of digits gives one byte, at most fieldSize bytes are
// decoded (a final unpaired digit is ignored), and then the bytes of every pair of field
// positions are exchanged over the whole field. Any other text is copied as it stands, at most
// fieldSize characters. The text ends at its first NUL; field bytes not written keep their
// contents.
void NormalizeSerial(std::string_view text, uint8_t* field, std::size_t fieldSize);

// A fixed-length text field as the component reports it: every leading and trailing byte below
// 0x21 (NUL, control characters, blank) removed, inner bytes kept.
std::string TrimIdentifyText(std::span<const uint8_t> field);

// The 64-bit sector count of an identify buffer: words 100-103 when word 83 is valid (bits 15-14
// = 01) and says the 48-bit address feature set is supported (bit 10), else 0.
uint64_t IdentifySectors48(std::span<const uint8_t, kIdentifySize> buffer);
// The logical sector size of an identify buffer: words 117-118 (in 16-bit words) when word 106 is
// valid and says so (bit 12) and the size is a sane power of two from 512 up, else 512.
uint32_t IdentifyLogicalSectorSize(std::span<const uint8_t, kIdentifySize> buffer);
// Records a sector count learnt as a 64-bit number (a geometry query's disk size, an
// instrumentation property) where IDENTIFY data keeps it: words 100-103 with the 48-bit feature
// bit in word 83, and the logical sector size in words 106 and 117-118 when it is not 512.
void StoreSectorCount48(std::span<uint8_t, kIdentifySize> buffer, uint64_t sectors, uint32_t bytesPerSector);

// The identity decoded from an identify buffer.
struct TIdentifyInfo {
  TDeviceKind DeviceKind = dkFixed;
  uint16_t Cylinders = 0;
  uint16_t Heads = 0;
  uint16_t BytesPerTrack = 0;
  uint16_t BytesPerSector = 0;
  uint16_t SectorsPerTrack = 0;
  std::string SerialNumber;
  uint32_t BufferSize = 0;
  int16_t ECCCount = 0;
  std::string FirmwareRevision;
  std::string ModelNumber;
  uint32_t LBASectors = 0;
  int64_t Capacity = 0;
  bool HasAtaConfig = false;
};

// The coarse kind: a SCSI peripheral device type when `rawType`, else ATA configuration bits.
TDeviceKind DecodeDeviceKind(uint16_t word0, bool rawType);
// Capacity in bytes: words 60-61, or cylinders x heads x sectors when that count is below
// 16,515,072, times 512. When the 48-bit sector count exceeds 268,435,455 (where words 60-61
// saturate) or the logical sectors are not 512 bytes, that count times the logical sector size
// wins if it is larger; otherwise the 48-bit words do not change the result.
int64_t DecodeCapacity(std::span<const uint8_t, kIdentifySize> buffer);
TIdentifyInfo DecodeIdentify(std::span<const uint8_t, kIdentifySize> buffer, bool rawType);

}  // namespace vor
