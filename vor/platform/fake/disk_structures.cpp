/*
 * Builds the byte images that fake device replies hand to the disk reader. Small writers put
 * values low byte first at byte offsets of a vector whose size the caller has already fixed. Each
 * builder starts from a zero-filled vector of the structure's size and sets only the fields it is
 * given; two builders then append variable parts.
 */
#include "vor/platform/fake/disk_structures.h"

#include <algorithm>

namespace vor::platform::fake_disk {

namespace {

// Nothing grows the vector: it must already reach at + 2, or at + 4 and at + 8 for the wider
// writers; Put64 writes the low 32 bits first.
void Put16(std::vector<uint8_t>& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(std::vector<uint8_t>& b, std::size_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}
// Copies at most `size` bytes, NULs included; bytes past the text keep what the vector held, zero
// in a fresh one.
void PutBytes(std::vector<uint8_t>& b, std::size_t at, const std::string& text, std::size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), b.begin() + static_cast<std::ptrdiff_t>(at));
}
// A text field of identify data: blank-padded, two characters per word, first in the high byte.
void PutAtaText(std::vector<uint8_t>& b, std::size_t at, const std::string& text, std::size_t size) {
  // i ^ 1 swaps each even and odd position, so "AB" puts 'B' at `at` and 'A' at at + 1, the high
  // byte of the little-endian word; longer text is cut, shorter text is padded with blanks.
  for (std::size_t i = 0; i < size; ++i) {
    const uint8_t c = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
    b[at + (i ^ 1)] = c;
  }
}

}  // namespace

std::vector<uint8_t> GetVersionOutParams() {
  std::vector<uint8_t> b(24);
  b[0] = 1;          // bVersion
  b[1] = 1;          // bRevision
  b[3] = 1;          // bIDEDeviceMap
  Put32(b, 4, 0x5);  // fCapabilities: CAP_ATA_ID_CMD | CAP_SMART_CMD
  return b;
}

std::vector<uint8_t> SendCmdOutParams(std::span<const uint8_t> identify, uint8_t driverError, uint8_t ideError) {
  std::vector<uint8_t> b(528);
  // 512 identify bytes from offset 16 end exactly at 528; a shorter identify leaves the rest zero,
  // a longer one is cut.
  Put32(b, 0, 512);
  b[4] = driverError;
  b[5] = ideError;
  std::copy_n(identify.begin(), std::min<std::size_t>(identify.size(), 512), b.begin() + 16);
  return b;
}

std::vector<uint8_t> InquiryData(uint8_t deviceType, const std::string& vendor, const std::string& product,
                                 const std::string& revision, const std::string& vendorSpecific) {
  std::vector<uint8_t> b(96);
  b[0] = deviceType;
  b[2] = 5;   // SPC-3
  b[3] = 2;   // response data format
  // 91 counts the bytes after byte 4 of the 96-byte image (96 − 5).
  b[4] = 91;  // additional length
  PutBytes(b, 8, vendor, 8);
  PutBytes(b, 16, product, 16);
  PutBytes(b, 32, revision, 4);
  PutBytes(b, 36, vendorSpecific, 20);
  return b;
}

std::vector<uint8_t> ScsiPassThroughInquiryReply(std::span<const uint8_t> inquiry) {
  std::vector<uint8_t> b(268);
  // At most 192 inquiry bytes are taken because 76 + 192 fills the 268-byte buffer; the count
  // actually copied is what offset 12 carries.
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(inquiry.size(), 192));
  Put16(b, 0, 44);
  b[6] = 6;
  b[7] = 24;
  b[8] = 1;
  Put32(b, 12, n);
  Put32(b, 16, 2);
  Put32(b, 20, 76);
  Put32(b, 24, 44);
  b[28] = 0x12;
  b[32] = 0xC0;
  std::copy_n(inquiry.begin(), n, b.begin() + 76);
  return b;
}

std::vector<uint8_t> StorageDeviceDescriptor(const StorageDescriptorFields& f) {
  std::vector<uint8_t> b(40);
  b[8] = f.DeviceType;
  b[10] = f.RemovableMedia ? 1 : 0;
  Put32(b, 28, f.BusType);
  // Each non-empty text is appended with a NUL, and its start offset is stored in its field:
  // Vendor "V" and Product "P" land at 40 and 42. The total at offset 4 is written afterwards, so
  // it covers the texts.
  const auto append = [&](std::size_t field, const std::string& text) {
    if (text.empty()) return;
    Put32(b, field, static_cast<uint32_t>(b.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
  };
  append(12, f.Vendor);
  append(16, f.Product);
  append(20, f.Revision);
  append(24, f.Serial);
  Put32(b, 0, 40);  // Version: the size of the structure
  Put32(b, 4, static_cast<uint32_t>(b.size()));
  return b;
}

std::vector<uint8_t> DiskGeometryEx(int64_t cylinders, uint32_t mediaType, uint32_t tracksPerCylinder,
                                    uint32_t sectorsPerTrack, uint32_t bytesPerSector, int64_t diskSize) {
  std::vector<uint8_t> b(32);
  Put64(b, 0, static_cast<uint64_t>(cylinders));
  Put32(b, 8, mediaType);
  Put32(b, 12, tracksPerCylinder);
  Put32(b, 16, sectorsPerTrack);
  Put32(b, 20, bytesPerSector);
  Put64(b, 24, static_cast<uint64_t>(diskSize));
  return b;
}

std::vector<uint8_t> MiniportIdentifyReply(std::span<const uint8_t> identify) {
  std::vector<uint8_t> b(556);
  Put32(b, 0, 28);
  PutBytes(b, 4, "SCSIDISK", 8);
  Put32(b, 12, 1000);
  Put32(b, 16, 0x001B0501);
  Put32(b, 24, 528);
  Put32(b, 28, 512);
  std::copy_n(identify.begin(), std::min<std::size_t>(identify.size(), 512), b.begin() + 44);
  return b;
}

std::vector<uint8_t> ScsiAdapterBusInfo(const std::vector<ScsiUnit>& units) {
  std::vector<uint8_t> b(12);
  b[0] = 1;  // NumberOfBuses
  b[4] = static_cast<uint8_t>(units.size());
  b[5] = 7;                      // InitiatorBusId
  // Each entry's start goes into the previous link field, first the header's at 8, then the
  // entry's own at at + 8; the last link stays zero, ending the chain. Entries start on 8-byte
  // boundaries: with 96-byte inquiries the first starts at 16 and the second at 128 (16 + 12 + 96
  // = 124, padded).
  std::size_t previousNext = 8;  // where the offset of the next entry goes
  for (const ScsiUnit& u : units) {
    while (b.size() % 8 != 0) b.push_back(0);
    const std::size_t at = b.size();
    Put32(b, previousNext, static_cast<uint32_t>(at));
    b.resize(at + 12 + u.Inquiry.size());
    b[at] = u.PathId;
    b[at + 1] = u.TargetId;
    b[at + 2] = u.Lun;
    b[at + 3] = u.Claimed ? 1 : 0;
    Put32(b, at + 4, static_cast<uint32_t>(u.Inquiry.size()));
    std::copy(u.Inquiry.begin(), u.Inquiry.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 12));
    previousNext = at + 8;
  }
  return b;
}

std::vector<uint8_t> RawIdentify(const IdentifyFields& f) {
  std::vector<uint8_t> b(512);
  Put16(b, 0, f.Word0);
  Put16(b, 2, f.Cylinders);
  Put16(b, 6, f.Heads);
  Put16(b, 12, f.SectorsPerTrack);
  PutAtaText(b, 20, f.Serial, 20);
  PutAtaText(b, 46, f.Firmware, 8);
  PutAtaText(b, 54, f.Model, 40);
  Put16(b, 98, 0x0300);  // capabilities: LBA and DMA
  // Words 60 and 61 hold LbaSectors low word first: 0x12345678 gives 0x5678 then 0x1234.
  Put16(b, 120, static_cast<uint16_t>(f.LbaSectors));
  Put16(b, 122, static_cast<uint16_t>(f.LbaSectors >> 16));
  // Word 83 and the 48-bit count at byte 200 are written only for a non-zero count; otherwise they
  // stay zero.
  if (f.Lba48Sectors != 0) {
    Put16(b, 166, 0x4400);  // word 83: valid, 48-bit address feature set
    Put64(b, 200, f.Lba48Sectors);
  }
  return b;
}

}  // namespace vor::platform::fake_disk
