/*
 * Decodes 512-byte IDENTIFY DEVICE blocks into the reported identity and writes 64-bit sector
 * counts back into them. Every numeric read goes through IdentifyWord, which assembles
 * little-endian words, while TrimIdentifyText reads text fields byte by byte, so those fields must
 * already be in reading order. SwapIdentifyStrings puts raw device data into that order.
 * DecodeIdentify copies geometry and text fields, asks DecodeDeviceKind for the kind and
 * DecodeCapacity for the byte size. DecodeCapacity weighs words 60-61, the cylinder product and
 * what IdentifySectors48 and IdentifyLogicalSectorSize read. StoreSectorCount48 sets the words and
 * bits those two readers check, so a stored count decodes back unchanged.
 */
#include "vor/diskinfo/identify.h"

#include <algorithm>

namespace vor {

namespace {

// Accepts both letter cases, so NormalizeSerial treats "a1b2" and "A1B2" alike as hexadecimal.
bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Meaningful only for characters IsHexDigit accepts; anything outside the first two ranges is
// taken as 'A'-'F', e.g. 'C' gives 12.
uint8_t HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  return static_cast<uint8_t>(c - 'A' + 10);
}

// Counts below this are replaced by the cylinder product. The classic maximum geometry 16383 x 16
// x 63 = 16,514,064 falls just under it.
constexpr uint32_t kLbaCapacityThreshold = 16515072;  // 16384 x 16 x 63
constexpr uint64_t kLba28MaxSectors = 0x0FFFFFFF;     // the most words 60-61 report

}  // namespace

// Word w is byte 2w (low) and byte 2w+1 (high); bytes 0x34, 0x12 at offsets 0-1 give word 0 =
// 0x1234.
uint16_t IdentifyWord(std::span<const uint8_t, kIdentifySize> buffer, std::size_t word) {
  return static_cast<uint16_t>(buffer[word * 2] | (buffer[word * 2 + 1] << 8));
}

// Inverse of IdentifyWord: SetIdentifyWord(b, 83, 0x4400) stores 0x00 at byte 166 and 0x44 at byte
// 167.
void SetIdentifyWord(std::span<uint8_t, kIdentifySize> buffer, std::size_t word, uint16_t value) {
  buffer[word * 2] = static_cast<uint8_t>(value);
  buffer[word * 2 + 1] = static_cast<uint8_t>(value >> 8);
}

void SwapIdentifyStrings(std::span<uint8_t, kIdentifySize> buffer) {
  auto swapWords = [&](std::size_t first, std::size_t last) {
    // Bounds are inclusive: swapWords(10, 19) touches ten words, twenty bytes.
    for (std::size_t w = first; w <= last; ++w) std::swap(buffer[w * 2], buffer[w * 2 + 1]);
  };
  // Words 10-19 are bytes 20-39, the serial field; words 20-22 stay numeric.
  swapWords(10, 19);
  // Words 23-46 are bytes 46-93: the 8 firmware bytes followed directly by the 40 model bytes.
  swapWords(23, 46);
}

void NormalizeSerial(std::string_view text, uint8_t* field, std::size_t fieldSize) {
  // Cut at the first NUL before the hex test, so nothing after it is tested or copied; when find
  // gives npos, the whole text is kept.
  text = text.substr(0, text.find('\0'));
  // all_of holds on an empty range, so an empty text takes this branch and only exchanges the
  // field's existing byte pairs.
  if (std::all_of(text.begin(), text.end(), IsHexDigit)) {
    // Integer division drops an unpaired last digit: 5 digits give 2 bytes, 44 digits into a
    // 20-byte field give 20.
    const std::size_t bytes = std::min(text.size() / 2, fieldSize);
    for (std::size_t i = 0; i < bytes; ++i) {
      field[i] = static_cast<uint8_t>(HexValue(text[2 * i]) << 4 | HexValue(text[2 * i + 1]));
    }
    // The exchange runs over the whole field, not only the decoded bytes. So "3132" leaves 0x32,
    // 0x31 followed by the old contents pairwise swapped. An odd fieldSize leaves its last byte in
    // place.
    for (std::size_t i = 0; i + 1 < fieldSize; i += 2) std::swap(field[i], field[i + 1]);
  } else {
    const std::size_t n = std::min(text.size(), fieldSize);
    std::copy_n(text.begin(), n, field);
  }
}

std::string TrimIdentifyText(std::span<const uint8_t> field) {
  std::size_t begin = 0;
  // Both loops stop when begin meets end, so an all-blank field gives an empty string. 0x7F is not
  // below 0x21 and survives at either end.
  std::size_t end = field.size();
  while (begin < end && field[begin] < 0x21) ++begin;
  while (end > begin && field[end - 1] < 0x21) --end;
  return std::string(reinterpret_cast<const char*>(field.data()) + begin, end - begin);
}

uint64_t IdentifySectors48(std::span<const uint8_t, kIdentifySize> buffer) {
  const uint16_t w83 = IdentifyWord(buffer, 83);
  // Word 83 counts only when bits 15-14 read 01 and bit 10 is set. 0xFFFF fails the first test, so
  // a blank-filled word is ignored.
  if ((w83 & 0xC000) != 0x4000 || (w83 & 0x0400) == 0) return 0;
  uint64_t sectors = 0;
  // Reads from word 103 down, shifting earlier words up, so word 100 ends as bits 0-15. The loop
  // stops at 100 before the unsigned index could wrap.
  for (std::size_t w = 103; w >= 100; --w) sectors = sectors << 16 | IdentifyWord(buffer, w);
  return sectors;
}

uint32_t IdentifyLogicalSectorSize(std::span<const uint8_t, kIdentifySize> buffer) {
  const uint16_t w106 = IdentifyWord(buffer, 106);
  if ((w106 & 0xC000) != 0x4000 || (w106 & 0x1000) == 0) return 512;
  // Words 117-118 count 16-bit words, hence the doubling: 2048 in word 117 gives 4096 bytes.
  const uint64_t size = 2 * (uint64_t{IdentifyWord(buffer, 117)} | uint64_t{IdentifyWord(buffer, 118)} << 16);
  // Anything else is a block that does not mean what it says; a wrong factor would multiply the
  // capacity, so the plain 512 is kept.
  if (size < 512 || size > 0x100000 || (size & (size - 1)) != 0) return 512;
  // The check above caps size at 0x100000, so it fits 32 bits.
  return static_cast<uint32_t>(size);
}

void StoreSectorCount48(std::span<uint8_t, kIdentifySize> buffer, uint64_t sectors, uint32_t bytesPerSector) {
  // Low word first; word 103 receives bits 48-63.
  for (std::size_t w = 100; w <= 103; ++w) {
    SetIdentifyWord(buffer, w, static_cast<uint16_t>(sectors));
    sectors >>= 16;
  }
  // Sets bits 14 and 10, keeping word 83's other bits, so IdentifySectors48 accepts the words just
  // written.
  SetIdentifyWord(buffer, 83, static_cast<uint16_t>(IdentifyWord(buffer, 83) | 0x4400));
  // 0 and 512 leave words 106 and 117-118 alone, and IdentifyLogicalSectorSize then reports 512.
  if (bytesPerSector != 512 && bytesPerSector != 0) {
    // Keeps the low 12 bits and writes 0101 into bits 15-12: the valid pattern plus bit 12.
    SetIdentifyWord(buffer, 106, static_cast<uint16_t>((IdentifyWord(buffer, 106) & 0x0FFF) | 0x5000));
    // Half the byte size in 16-bit words: 4096 becomes 2048 in word 117 and 0 in word 118.
    SetIdentifyWord(buffer, 117, static_cast<uint16_t>(bytesPerSector / 2));
    SetIdentifyWord(buffer, 118, static_cast<uint16_t>(bytesPerSector / 2 >> 16));
  }
}

TDeviceKind DecodeDeviceKind(uint16_t word0, bool rawType) {
  if (rawType) {
    // The whole word is compared, so any extra bits, as in 0x0020 or 0x848A, fall to dkUnknown.
    switch (word0) {
      case 0:
        return dkFixed;
      case 1:
        return dkTape;
      case 5:
        return dkCDROM;
      case 7:
        return dkOptical;
      case 12:
        return dkArray;
      default:
        return dkUnknown;
    }
  }
  // 0x848A is the signature of CompactFlash cards, whose bit 15 does not mean a packet device.
  if (word0 == 0x848A) return dkRemovable;
  // Bit 15 is tested before bits 7 and 6, so 0x8080 is a CD-ROM.
  if (word0 & 0x8000) return dkCDROM;
  if (word0 & 0x0080) return dkRemovable;
  if (word0 & 0x0040) return dkFixed;
  return dkUnknown;
}

int64_t DecodeCapacity(std::span<const uint8_t, kIdentifySize> buffer) {
  // Words 60-61 as one count, low word first.
  uint64_t sectors = uint64_t{IdentifyWord(buffer, 60)} | uint64_t{IdentifyWord(buffer, 61)} << 16;
  if (sectors < kLbaCapacityThreshold) {
    // The product wraps at 32 bits and replaces the count even when it is smaller. Example: 16383
    // x 16 x 63 = 16,514,064 sectors replaces an LBA count of 16,515,071, giving 8,455,200,768
    // bytes.
    sectors =
        static_cast<uint32_t>(uint32_t{IdentifyWord(buffer, 1)} * IdentifyWord(buffer, 3) * IdentifyWord(buffer, 6));
  }
  uint64_t capacity = sectors * 512;
  // The 48-bit count is consulted only where the rule above cannot be right: a count beyond what
  // words 60-61 hold (they stop at 0x0FFFFFFF), or logical sectors other than 512 bytes. A smaller
  // disk keeps the rule's figure, cylinder product included.
  const uint64_t sectors48 = IdentifySectors48(buffer);
  const uint32_t sectorSize = IdentifyLogicalSectorSize(buffer);
  // A 7,814,037,168-sector count exceeds 0x0FFFFFFF and is used. 4,194,304 sectors of 512 bytes
  // takes neither branch, so 4161 x 16 x 63 stays.
  if (sectors48 > kLba28MaxSectors || (sectors48 != 0 && sectorSize != 512)) {
    // Keep the product within int64: 2^48 sectors of at most 2^20 bytes cannot overflow.
    const uint64_t capacity48 = (sectors48 & 0xFFFFFFFFFFFFull) * sectorSize;
    // The 48-bit figure can only raise the capacity, never lower it.
    capacity = std::max(capacity, capacity48);
  }
  return static_cast<int64_t>(capacity);
}

TIdentifyInfo DecodeIdentify(std::span<const uint8_t, kIdentifySize> buffer, bool rawType) {
  TIdentifyInfo info;
  // Mirrors the flag: word 0 holds ATA configuration bits exactly when the buffer is not raw.
  info.HasAtaConfig = !rawType;
  info.DeviceKind = DecodeDeviceKind(IdentifyWord(buffer, 0), rawType);
  info.Cylinders = IdentifyWord(buffer, 1);
  info.Heads = IdentifyWord(buffer, 3);
  info.BytesPerTrack = IdentifyWord(buffer, 4);
  info.BytesPerSector = IdentifyWord(buffer, 5);
  info.SectorsPerTrack = IdentifyWord(buffer, 6);
  info.SerialNumber = TrimIdentifyText(buffer.subspan(kSerialOffset, kSerialSize));
  // Word 21 counts 512-byte units: 0x0100 gives 131,072.
  info.BufferSize = uint32_t{IdentifyWord(buffer, 21)} * 512;
  // Reinterprets the word as signed, so 0xFFFF reads as -1.
  info.ECCCount = static_cast<int16_t>(IdentifyWord(buffer, 22));
  info.FirmwareRevision = TrimIdentifyText(buffer.subspan(kFirmwareOffset, kFirmwareSize));
  info.ModelNumber = TrimIdentifyText(buffer.subspan(kModelOffset, kModelSize));
  // Raw words 60-61, even when Capacity came from the cylinder product or the 48-bit count.
  info.LBASectors = uint32_t{IdentifyWord(buffer, 60)} | uint32_t{IdentifyWord(buffer, 61)} << 16;
  info.Capacity = DecodeCapacity(buffer);
  return info;
}

}  // namespace vor
