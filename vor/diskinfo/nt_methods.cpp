// The device-request methods of the Windows NT family: SMART identify, SCSI pass-through INQUIRY
// by device name, and the storage descriptor of a handle without data access.
#include <algorithm>
#include <array>
#include <string>

#include "vor/core/strings.h"
#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/diskinfo/method_support.h"

namespace vor {

using namespace diskinfo_detail;
using platform::DeviceIo;

namespace {

// SMART and pass-through requests open for read and write; the storage-descriptor method uses
// kNoDataAccess instead.
constexpr uint32_t kReadWrite = platform::kGenericRead | platform::kGenericWrite;
constexpr uint32_t kGetVersionSize = 24;
constexpr uint32_t kSendCmdInSize = 32;
// 16-byte reply header plus 512 identify bytes, so the data span ends exactly at the buffer's end.
constexpr uint32_t kSendCmdOutSize = 528;
constexpr std::size_t kSendCmdOutData = 16;
// Reply buffer shared by the storage-property and geometry queries.
constexpr uint32_t kQueryOutSize = 10000;

// n in decimal after the device prefix: 0 gives PhysicalDrive0.
std::string PhysicalDrivePath(int n) {
  return "\\\\.\\PhysicalDrive" + std::to_string(n);
}

// Only success matters; the version bytes are discarded.
bool SmartGetVersion(DeviceIo& io, platform::DeviceHandle h) {
  std::array<uint8_t, kGetVersionSize> version{};
  uint32_t returned = 0;
  return io.Control(h, platform::kSmartGetVersion, nullptr, 0, version.data(), kGetVersionSize, &returned);
}

// SMART_RCV_DRIVE_DATA with IDENTIFY DEVICE; the 512 data bytes end in the identify buffer in
// reading order.
void SmartIdentify(TDiskContext& context, platform::DeviceHandle h, int n) {
  std::array<uint8_t, kSendCmdInSize> in{};
  std::array<uint8_t, kSendCmdOutSize> out{};
  // Fields are placed by byte offset; cBufferSize asks for the 512 identify bytes.
  Put32(&in[0], 512);                                   // cBufferSize
  in[5] = 1;                                            // bSectorCountReg
  in[6] = 1;                                            // bSectorNumberReg
  // ORs (n + 1) << 4 onto 0xA0; for n = 0 the register is 0xB0.
  in[9] = static_cast<uint8_t>(((n + 1) << 4) | 0xA0);  // bDriveHeadReg
  in[10] = 0xEC;                                        // bCommandReg: IDENTIFY DEVICE
  in[12] = static_cast<uint8_t>(n);                     // bDriveNumber
  uint32_t returned = 0;
  if (!context.Platform.Devices->Control(h, platform::kSmartRcvDriveData, in.data(), kSendCmdInSize, out.data(),
                                         kSendCmdOutSize, &returned)) {
    Fail("DeviceIoControl filed!");
  }
  // A nonzero driver error aborts before context.Identify is touched, so it keeps its previous
  // contents.
  if (out[4] != 0) Fail("DeviceIoControl returned error!");  // bDriverError
  std::span<uint8_t, kIdentifySize> data(out.data() + kSendCmdOutData, kIdentifySize);
  // Exchanged in the reply buffer before copying, so context.Identify receives text in reading
  // order.
  SwapIdentifyStrings(data);
  std::copy(data.begin(), data.end(), context.Identify.begin());
}

// Only the first model byte is tested: the callers fail only when no model text was filled in.
bool ModelEmpty(const TDiskContext& context) {
  return context.Identify[kModelOffset] == 0;
}

// A NUL-terminated text at `offset` of a received structure, or nothing when the offset is zero
// (the interface's mark of an absent text) or lies outside the bytes received.
std::span<const uint8_t> TextAt(std::span<const uint8_t> received, uint32_t offset, std::size_t maxLength) {
  // Offset 0 or past the data gives nothing. Otherwise the length is clipped: offset 60 in 70
  // received bytes with maxLength 40 gives 10 bytes.
  if (offset == 0 || offset >= received.size()) return {};
  return received.subspan(offset, std::min<std::size_t>(maxLength, received.size() - offset));
}

}  // namespace

int DriveNumberFromName(std::string_view name) {
  // All but the last character must match "physicaldrive" in any case, and the last character
  // minus '0' is the number, so "PhysicalDrive2" gives 2. Other names give 255, and callers accept
  // only 0-3.
  if (name.empty() || LowerCase(name.substr(0, name.size() - 1)) != "physicaldrive") return 255;
  return static_cast<unsigned char>(name.back()) - 48;
}

void GetDevInfoNT(TDiskContext& context, int n) {
  DeviceIo& io = *context.Platform.Devices;
  // SMART data carries ATA configuration bits in word 0.
  context.RawType = false;
  // The guard closes the handle on every exit, including the throws from Fail below.
  DeviceHandleGuard h(io, OpenOrFail(io, PhysicalDrivePath(n), kReadWrite));
  // The version request must succeed before IDENTIFY is sent.
  if (!SmartGetVersion(io, h.Get())) Fail("DeviceIoControl filed!");
  SmartIdentify(context, h.Get(), n);
}

void GetDevInfoNTScsibyName(TDiskContext& context, std::string_view name) {
  DeviceIo& io = *context.Platform.Devices;
  // Raw because INQUIRY puts a SCSI device type in word 0; only a successful SMART identify below
  // clears the flag.
  context.RawType = true;
  DeviceHandleGuard h(io, OpenOrFail(io, "\\\\.\\" + std::string(name), kReadWrite));

  // Cleared so fields the INQUIRY leaves unfilled read as empty, and ModelEmpty sees zero if the
  // request fails.
  context.Identify.fill(0);
  // SCSI_PASS_THROUGH with its sense area and data area in one buffer.
  std::array<uint8_t, 312> pt{};
  // The 44-byte header is followed by the sense area at 44 (24 bytes) and the data area at 76 (192
  // bytes, ending at 268). That is why the reply size is 268.
  Put16(&pt[0], 44);    // Length
  pt[4] = 1;            // TargetId
  pt[6] = 6;            // CdbLength
  pt[7] = 24;           // SenseInfoLength
  pt[8] = 1;            // DataIn
  Put32(&pt[12], 192);  // DataTransferLength
  Put32(&pt[16], 2);    // TimeOutValue
  Put32(&pt[20], 76);   // DataBufferOffset
  Put32(&pt[24], 44);   // SenseInfoOffset
  pt[28] = 0x12;        // INQUIRY
  // The CDB starts at byte 28, so this is CDB byte 4.
  pt[32] = 0xC0;        // allocation length 192
  uint32_t returned = 0;
  // A failed INQUIRY is not fatal; SMART may still answer below.
  if (io.Control(h.Get(), platform::kIoctlScsiPassThrough, pt.data(), 44, pt.data(), 268, &returned)) {
    const std::span<const uint8_t> inq(pt.data() + 76, 192);
    // The whole first INQUIRY byte becomes word 0, so qualifier bits make DecodeDeviceKind report
    // dkUnknown.
    SetIdentifyWord(context.Identify, 0, inq[0]);
    std::span<uint8_t> model(context.Identify.data() + kModelOffset, kModelSize);
    // Model is the vendor (bytes 8-15), a blank, then the product (bytes 16-31), with control
    // bytes dropped. The vendor's own trailing blanks are kept.
    std::size_t pos = CopyText(inq.subspan(8, 8), model, 0, true);
    // pos is at most 8 here, so the blank fits in the 40-byte field.
    model[pos++] = ' ';
    CopyText(inq.subspan(16, 16), model, pos, true);
    // Revision bytes 32-35 become the firmware and bytes 36-55 the serial; control bytes are kept.
    CopyText(inq.subspan(32, 4), {context.Identify.data() + kFirmwareOffset, kFirmwareSize}, 0, false);
    CopyText(inq.subspan(36, 20), {context.Identify.data() + kSerialOffset, kSerialSize}, 0, false);
  }

  const int n = DriveNumberFromName(name);
  // Only PhysicalDrive0-3 are tried with SMART; otherwise INQUIRY's result stands if it produced a
  // model.
  if (n < 0 || n > 3) {
    if (ModelEmpty(context)) Fail("GetDevInfoNTScsibyName filed!");
    return;
  }
  if (!SmartGetVersion(io, h.Get())) {
    if (ModelEmpty(context)) Fail("GetDevInfoNTScsibyName filed!");
    return;
  }
  // On success the SMART data overwrites the whole buffer, INQUIRY fields included; a throw here
  // propagates even after a good INQUIRY.
  SmartIdentify(context, h.Get(), n);
  context.RawType = false;
}

void GetDevInfoZeroRights(TDiskContext& context, int n, std::string_view name) {
  DeviceIo& io = *context.Platform.Devices;
  context.RawType = true;
  // An empty name selects PhysicalDrive n; otherwise n is taken from the name further down.
  const std::string path = name.empty() ? PhysicalDrivePath(n) : "\\\\.\\" + std::string(name);
  DeviceHandleGuard h(io, OpenOrFail(io, path, platform::kNoDataAccess));

  context.Identify.fill(0);
  // Eighteen zero bytes select the property and query type named alongside.
  std::array<uint8_t, 18> query{};  // StorageDeviceProperty, PropertyStandardQuery
  std::vector<uint8_t> out(kQueryOutSize);
  uint32_t returned = 0;
  if (!io.Control(h.Get(), platform::kIoctlStorageQueryProperty, query.data(), 18, out.data(), kQueryOutSize,
                  &returned)) {
    Fail("GetDevInfoZeroRights filed!");
  }
  // Parsing is bounded by the bytes returned, capped at the buffer size.
  const std::span<const uint8_t> desc(out.data(), std::min(returned, kQueryOutSize));
  // Byte 8 becomes word 0, read as a SCSI type while RawType stays set.
  if (desc.size() > 8) SetIdentifyWord(context.Identify, 0, desc[8]);
  // An offset field beyond the received bytes reads as 0, which TextAt treats as absent.
  const auto offsetAt = [&](std::size_t at) { return at + 4 <= desc.size() ? Get32(&desc[at]) : 0u; };
  CopyText(TextAt(desc, offsetAt(16), kModelSize), {context.Identify.data() + kModelOffset, kModelSize}, 0, true);
  CopyText(TextAt(desc, offsetAt(20), kFirmwareSize), {context.Identify.data() + kFirmwareOffset, kFirmwareSize}, 0,
           false);
  // Up to 128 bytes. NormalizeSerial cuts at the first NUL and decodes an all-hex serial as raw
  // IDENTIFY bytes.
  const std::span<const uint8_t> serial = TextAt(desc, offsetAt(24), 128);
  std::string serialText(serial.begin(), serial.end());
  NormalizeSerial(serialText, context.Identify.data() + kSerialOffset, kSerialSize);

  if (!name.empty()) n = DriveNumberFromName(name);
  // Outside 0-3 the descriptor texts are the whole result, even when empty.
  if (n < 0 || n > 3) return;

  // Cleared so a short geometry reply leaves zeros rather than descriptor bytes.
  std::fill(out.begin(), out.end(), uint8_t{0});
  if (!io.Control(h.Get(), platform::kIoctlDiskGetDriveGeometryEx, nullptr, 0, out.data(), kQueryOutSize, &returned)) {
    if (ModelEmpty(context)) Fail("GetDevInfoZeroRights filed!");
    return;
  }
  // The geometry fills ATA words, so from here on word 0 is read as configuration bits.
  context.RawType = false;
  const uint8_t* g = out.data();
  // 12 sets bit 6 (dkFixed) and 11 sets bit 7 (dkRemovable). Other values leave the descriptor
  // byte in word 0.
  const uint32_t mediaType = Get32(g + 8);
  if (mediaType == 12) SetIdentifyWord(context.Identify, 0, 0x0040);
  if (mediaType == 11) SetIdentifyWord(context.Identify, 0, 0x0080);
  // The cylinder count is truncated to 16 bits.
  SetIdentifyWord(context.Identify, 1, static_cast<uint16_t>(Get64(g)));
  const uint32_t bytesPerSector = Get32(g + 20);
  const int64_t diskSize = static_cast<int64_t>(Get64(g + 24));
  // A reply without a sector size tells no sector count.
  if (bytesPerSector != 0) {
    // 4,000,787,030,016 bytes / 512 = 7,814,037,168 sectors. Words 60-61 get the low 32 bits and
    // StoreSectorCount48 the full count, which DecodeCapacity then prefers.
    const int64_t sectors = diskSize / static_cast<int64_t>(bytesPerSector);
    SetIdentifyWord(context.Identify, 60, static_cast<uint16_t>(sectors));
    SetIdentifyWord(context.Identify, 61, static_cast<uint16_t>(static_cast<uint64_t>(sectors) >> 16));
    if (sectors > 0) StoreSectorCount48(context.Identify, static_cast<uint64_t>(sectors), bytesPerSector);
  }
  // Written before word 4, which multiplies words 5 and 6.
  SetIdentifyWord(context.Identify, 5, static_cast<uint16_t>(bytesPerSector));
  SetIdentifyWord(context.Identify, 6, static_cast<uint16_t>(Get32(g + 16)));
  SetIdentifyWord(context.Identify, 3, static_cast<uint16_t>(Get32(g + 12)));
  // Truncated to 16 bits: 512 x 63 = 32,256.
  SetIdentifyWord(context.Identify, 4,
                  static_cast<uint16_t>(IdentifyWord(context.Identify, 5) * IdentifyWord(context.Identify, 6)));
}

}  // namespace vor
