// The SCSI-layer methods: ATA IDENTIFY through a SCSI port's miniport (with the port driver's
// inquiry data as fallback), and SCSI INQUIRY through the ASPI library.
#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/diskinfo/method_support.h"

namespace vor {

using namespace diskinfo_detail;
using platform::AspiRequest;
using platform::DeviceIo;

// Keeps the request block, the 59-byte data buffer and the event of one INQUIRY together on the
// heap. If the library leaves the request pending past the wait, AspiInquiry parks the whole set
// in AbandonedAspi instead of freeing memory the library may still write into.
// FreeAbandonedAspiRequests later deletes the parked sets.
struct TDiskContext::AbandonedAspiRequest {
  std::array<uint8_t, 80> Srb{};
  std::array<uint8_t, 59> Data{};
  std::unique_ptr<platform::AspiEvent> Event;
};

namespace {

// The miniport exchange uses one buffer for both directions. 59 bytes go out and up to 556 come
// back, and the buffer is one byte larger than the largest reply. The 256 identify bytes start at
// offset 44 of the reply.
constexpr uint32_t kMiniportBufferSize = 557;
constexpr uint32_t kMiniportSendSize = 59;
constexpr uint32_t kMiniportReplySize = 556;
constexpr std::size_t kMiniportIdentify = 44;
// The port driver's inquiry reply is read into at most 2049 bytes. Each unit's entry has a 12-byte
// header followed by its INQUIRY bytes, of which only the first 36 are used.
constexpr uint32_t kPortInquirySize = 2049;
constexpr std::size_t kInquiryEntryHeader = 12;
constexpr std::size_t kInquiryBytesUsed = 36;

// These are ASPI status values as the library writes them into byte 1 of a request block. A
// request still pending when its status is read shows 0.
constexpr uint8_t kSsPending = 0;
constexpr uint8_t kSsComp = 1;
constexpr uint8_t kSsNoDevice = 0x82;
constexpr uint32_t kAspiPause = 200;

// Configuration bits standing for a SCSI peripheral device type (0 for the types without one).
uint16_t ConfigForScsiType(uint8_t type) {
  // Types 0, 1, 5 and 7 map to a flag, with 1 and 7 sharing 0x0080. Every other type returns 0, so
  // word 0 is stored clear. For example, type 5 gives 0x8000, which the tests decode as a CD-ROM.
  switch (type) {
    case 0:
      return 0x0040;
    case 1:
    case 7:
      return 0x0080;
    case 5:
      return 0x8000;
    default:
      return 0;
  }
}

// Sends a request block and gives a pending one a single pause.
void SendWithPause(TDiskContext& context, std::span<uint8_t> block) {
  // The block goes out with no data buffer and no event, so completion can only be seen by
  // rereading the status byte. A request still pending after its one pause shows status 0, which
  // callers treat as neither complete nor absent.
  AspiRequest request{block, {}, nullptr};
  if (context.SendASPI32Command(request) == kSsPending) context.Platform.Aspi->Sleep(kAspiPause);
}

// SC_GET_DEV_TYPE for one address; the block after the call.
std::array<uint8_t, 12> GetDeviceType(TDiskContext& context, uint8_t haId, uint8_t target, uint8_t lun) {
  // Layout of the 12-byte block: byte 0 is the command, byte 1 the status written back, byte 2 the
  // adapter, byte 8 the target and byte 9 the LUN. Callers read the device type from byte 10.
  std::array<uint8_t, 12> srb{};
  srb[0] = 1;  // SC_GET_DEV_TYPE
  srb[2] = haId;
  srb[8] = target;
  srb[9] = lun;
  SendWithPause(context, srb);
  return srb;
}

}  // namespace

void GetDevInfoScsi(TDiskContext& context, int n) {
  DeviceIo& io = *context.Platform.Devices;
  // The drive number splits into a port and a unit, with unit 0 as master and 1 as slave. For
  // example, n = 5 opens \\.\Scsi2: and addresses the slave.
  const int p = n / 2;
  const int t = n % 2;
  context.RawType = false;
  // The guard closes the handle on every exit, including the throws from Fail below; the tests
  // check that no handle is left open.
  DeviceHandleGuard h(
      io, OpenOrFail(io, "\\\\.\\Scsi" + std::to_string(p) + ":", platform::kGenericRead | platform::kGenericWrite));

  // SRB_IO_CONTROL followed by SENDCMDINPARAMS.
  std::array<uint8_t, kMiniportBufferSize> buf{};
  Put32(&buf[0], 28);  // HeaderLength
  std::copy_n("SCSIDISK", 8, &buf[4]);
  Put32(&buf[12], 1000);        // Timeout
  Put32(&buf[16], 0x001B0501);  // IOCTL_SCSI_MINIPORT_IDENTIFY
  Put32(&buf[24], 528);         // Length
  Put32(&buf[28], 528);         // cBufferSize
  buf[33] = 1;                  // bSectorCountReg
  buf[34] = 1;                  // bSectorNumberReg
  buf[37] = t == 0 ? 0xA0 : 0xB0;
  buf[38] = 0xEC;  // IDENTIFY DEVICE
  buf[40] = static_cast<uint8_t>(t);
  uint32_t returned = 0;
  // Input and output share the buffer, so the reply overwrites the request. A successful call
  // whose model byte is zero returns with Identify untouched and does not try the inquiry
  // fallback.
  if (io.Control(h.Get(), platform::kIoctlScsiMiniport, buf.data(), kMiniportSendSize, buf.data(), kMiniportReplySize,
                 &returned)) {
    if (buf[kMiniportIdentify + kModelOffset] == 0) return;
    std::copy_n(&buf[kMiniportIdentify], 256, context.Identify.begin());
    SwapIdentifyStrings(context.Identify);
    return;
  }

  // This path is reached only when the miniport request fails. The port driver's inquiry data then
  // supplies type, model and revision, with no serial number.
  std::vector<uint8_t> inquiry(kPortInquirySize);
  if (!io.Control(h.Get(), platform::kIoctlScsiGetInquiryData, nullptr, 0, inquiry.data(), kPortInquirySize,
                  &returned)) {
    Fail("DeviceIoControl filed!");
  }
  // The returned count comes from the driver and is clamped so that no later index can go past the
  // buffer.
  const std::size_t size = std::min(returned, kPortInquirySize);
  // SCSI_ADAPTER_BUS_INFO: bus 0 at offset 4.
  if (size < 12 || inquiry[4] < t + 1) Fail("SCSI_GET_INQUIRY_DATA failed!");
  // The chain's offsets come from the driver: an entry must lie whole inside the reply.
  const auto entryFits = [&](uint32_t offset) {
    // Checking offset <= size first keeps the unsigned subtraction from wrapping. For example, an
    // offset of 2032 in a 2049-byte reply leaves 17 bytes, fewer than 48, so it fails. An offset
    // of 0 fails the lower bound.
    return offset >= 4 && offset <= size && size - offset >= kInquiryEntryHeader + kInquiryBytesUsed;
  };
  uint32_t entry = Get32(&inquiry[8]);
  if (!entryFits(entry)) Fail("SCSI_GET_INQUIRY_DATA failed!");
  if (t == 1) {
    entry = Get32(&inquiry[entry + 8]);
    if (!entryFits(entry)) Fail("SCSI_GET_INQUIRY_DATA failed!");
  }
  // Within the 36 INQUIRY bytes, byte 0 is the device type, bytes 8-15 the vendor, 16-31 the
  // product and 32-35 the revision.
  const std::span<const uint8_t> inq(&inquiry[entry + kInquiryEntryHeader], kInquiryBytesUsed);
  SetIdentifyWord(context.Identify, 0, ConfigForScsiType(inq[0]));
  std::span<uint8_t> model(context.Identify.data() + kModelOffset, kModelSize);
  // CopyText returns the position after what it wrote, so the product follows the vendor directly.
  // For example, "ACME" padded with NULs and "DISK1" give "ACMEDISK1".
  const std::size_t pos = CopyText(inq.subspan(8, 8), model, 0, false);
  CopyText(inq.subspan(16, 16), model, pos, false);
  CopyText(inq.subspan(32, 4), {context.Identify.data() + kFirmwareOffset, kFirmwareSize}, 0, false);
}

// The device list is cleared before loading, so a failed set-up leaves it empty. The entry points
// are assigned only when the library loads, so those found by an earlier set-up survive a later
// one without the library. The return value is the module, or 0 when the library did not load.
uintptr_t AspiSetup(TDiskContext& context) {
  context.AspiDevices.clear();
  platform::AspiService& aspi = *context.Platform.Aspi;
  const uintptr_t module = aspi.LoadLibrary("WNASPI32.DLL");
  if (module != 0) {
    context.GetASPI32SupportInfo = aspi.FindSupportInfo(module, "GetASPI32SupportInfo");
    context.SendASPI32Command = aspi.FindSendCommand(module, "SendASPI32Command");
    if (context.GetASPI32SupportInfo && context.SendASPI32Command) ScanAspiDevices(context);
  }
  return module;
}

void ScanAspiDevices(TDiskContext& context) {
  context.AspiDevices.clear();
  if (!context.GetASPI32SupportInfo || !context.SendASPI32Command) return;
  // The low byte is the adapter count and the next byte a status. For example, 0x0E01 fails on
  // status 0x0E, and 0x0100 has status 1 but no adapters, so no block is sent.
  const uint32_t support = context.GetASPI32SupportInfo();
  const uint32_t adapters = support & 0xFF;
  if (((support >> 8) & 0xFF) != kSsComp || adapters == 0) return;
  for (uint32_t ha = 0; ha < adapters; ++ha) {
    std::array<uint8_t, 60> haInquiry{};
    haInquiry[0] = 0;  // SC_HA_INQUIRY
    haInquiry[2] = static_cast<uint8_t>(ha);
    SendWithPause(context, haInquiry);
    if (haInquiry[1] != kSsComp) continue;
    // Byte 45 of the adapter inquiry is the highest target, with 0 replaced by 8. The loop
    // includes that target: 15 scans targets 0-15, and the default scans 0-8.
    const int highestTarget = haInquiry[45] != 0 ? haInquiry[45] : 8;
    for (int target = 0; target <= highestTarget; ++target) {
      for (int lun = 0; lun < 8; ++lun) {
        const auto srb =
            GetDeviceType(context, static_cast<uint8_t>(ha), static_cast<uint8_t>(target), static_cast<uint8_t>(lun));
        // A missing LUN ends its target, any other non-complete status (including a request still
        // pending) skips only that LUN, and a device type above 10 also ends the target.
        if (srb[1] == kSsNoDevice) break;
        if (srb[1] != kSsComp) continue;
        if (srb[10] > 10) break;
        context.AspiDevices.push_back(
            {static_cast<uint8_t>(ha), static_cast<uint8_t>(target), static_cast<uint8_t>(lun)});
      }
    }
  }
}

// In canonical mode, n means adapter n/2, target n%2, LUN 0, and the scan list is not used.
// Otherwise n indexes AspiDevices and must lie inside it.
void GetDevInfoASPI(TDiskContext& context, int n, bool canonical) {
  if (canonical) {
    AspiInquiry(context, static_cast<uint8_t>(n / 2), static_cast<uint8_t>(n % 2), 0);
    return;
  }
  if (n < 0 || static_cast<std::size_t>(n) >= context.AspiDevices.size()) Fail("Wrong devno!");
  const TAspiDevice device = context.AspiDevices[static_cast<std::size_t>(n)];
  AspiInquiry(context, device.HaId, device.Target, device.Lun);
}

void AspiInquiry(TDiskContext& context, uint8_t haId, uint8_t target, uint8_t lun) {
  if (!context.GetASPI32SupportInfo || !context.SendASPI32Command) Fail("ASPI not Supported!");
  context.RawType = false;
  auto request = std::make_unique<TDiskContext::AbandonedAspiRequest>();
  request->Event = context.Platform.Aspi->CreateEvent();
  // When no event can be created, the function returns silently: nothing is sent and Identify is
  // left as it was.
  if (!request->Event) return;
  request->Event->Reset();

  std::array<uint8_t, 80>& srb = request->Srb;
  srb[0] = 2;  // SC_EXEC_SCSI_CMD
  srb[2] = haId;
  srb[3] = 0x48;  // data in, event notification
  srb[8] = target;
  srb[9] = lun;
  // The length 59 appears twice: in the block's buffer length and in byte 4 of the six-byte CDB
  // that starts at byte 48.
  Put32(&srb[12], 59);  // SRB_BufLen
  srb[20] = 14;         // SRB_SenseLen
  srb[21] = 6;          // SRB_CDBLen
  srb[48] = 0x12;       // INQUIRY
  srb[52] = 59;         // allocation length
  AspiRequest exec{srb, request->Data, request->Event.get()};
  // The call's return value is ignored; the outcome is read from the status byte. Only a pending
  // request waits on the event, and a timeout parks the request instead of letting unique_ptr free
  // it.
  context.SendASPI32Command(exec);
  if (srb[1] == kSsPending && !request->Event->Wait(kAspiInquiryTimeoutMs)) {
    // The library still owns the block, the buffer and the event.
    context.AbandonedAspi.push_back(request.release());
    Fail("ASPI error!");
  }
  // Any status other than complete throws here, while the unique_ptr still owns the request, so
  // the block, buffer and event are freed.
  if (srb[1] != kSsComp) Fail("ASPI error!");

  context.ClearIdentifyHead();
  const std::array<uint8_t, 59>& inq = request->Data;
  // The raw INQUIRY bytes are copied as they are, NUL padding included. Bytes 8-31 (vendor and
  // product) go to the model, 32-35 to the firmware, and 36-55 to the serial. The vendor's padding
  // therefore stays inside the model.
  std::copy_n(&inq[8], 24, &context.Identify[kModelOffset]);
  std::copy_n(&inq[32], 4, &context.Identify[kFirmwareOffset]);
  std::copy_n(&inq[36], 20, &context.Identify[kSerialOffset]);

  // A separate device-type query supplies word 0. If that query does not complete, word 0 keeps
  // what ClearIdentifyHead left.
  const auto devType = GetDeviceType(context, haId, target, lun);
  if (devType[1] == kSsComp) SetIdentifyWord(context.Identify, 0, ConfigForScsiType(devType[10]));
}

void FreeAbandonedAspiRequests(TDiskContext& context) {
  // Each parked request is deleted and the list emptied, so a second call finds nothing to free.
  for (TDiskContext::AbandonedAspiRequest* r : context.AbandonedAspi) delete r;
  context.AbandonedAspi.clear();
}

}  // namespace vor
