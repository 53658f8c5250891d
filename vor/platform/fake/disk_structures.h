// Byte images of the Windows disk structures, for fake replies: what a driver, a port driver or
// the storage stack would return to the disk reader's device requests. Every builder lays out the
// published structure (packed, little-endian) with the fields the reader uses; other fields are
// zero unless stated.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vor::platform::fake_disk {

// GETVERSIONINPARAMS as SMART_GET_VERSION returns it (version 1, ATA identify and SMART
// capabilities, drive 0 present), 24 bytes.
std::vector<uint8_t> GetVersionOutParams();
// SENDCMDOUTPARAMS of SMART_RCV_DRIVE_DATA, 528 bytes: the 512 identify bytes as the drive sent
// them (text fields first-character-in-high-byte) after cBufferSize and DRIVERSTATUS.
std::vector<uint8_t> SendCmdOutParams(std::span<const uint8_t> identify, uint8_t driverError = 0, uint8_t ideError = 0);

// Standard INQUIRY data (96 bytes): byte 0 the peripheral qualifier and device type; vendor (8
// bytes at 8), product (16 at 16), revision (4 at 32) and vendor-specific bytes (20 at 36) copied
// as given (NULs included), cut at their field sizes, the rest of each field zero.
std::vector<uint8_t> InquiryData(uint8_t deviceType, const std::string& vendor, const std::string& product,
                                 const std::string& revision = {}, const std::string& vendorSpecific = {});
// The SCSI_PASS_THROUGH buffer after an INQUIRY (268 bytes): header with the transfer length,
// sense area, and the INQUIRY data at offset 76.
std::vector<uint8_t> ScsiPassThroughInquiryReply(std::span<const uint8_t> inquiry);

// STORAGE_DEVICE_DESCRIPTOR with the texts appended NUL-terminated after the 40-byte header; an
// empty text gets offset 0 (absent).
struct StorageDescriptorFields {
  uint8_t DeviceType = 0;
  bool RemovableMedia = false;
  uint32_t BusType = 0;
  std::string Vendor, Product, Revision, Serial;
};
std::vector<uint8_t> StorageDeviceDescriptor(const StorageDescriptorFields& fields);

// DISK_GEOMETRY_EX: DISK_GEOMETRY (24 bytes), DiskSize, and an empty data byte (32 bytes in all).
inline constexpr uint32_t kRemovableMedia = 11;
inline constexpr uint32_t kFixedMedia = 12;
std::vector<uint8_t> DiskGeometryEx(int64_t cylinders, uint32_t mediaType, uint32_t tracksPerCylinder,
                                    uint32_t sectorsPerTrack, uint32_t bytesPerSector, int64_t diskSize);

// The miniport identify reply (556 bytes): SRB_IO_CONTROL ("SCSIDISK"), then SENDCMDOUTPARAMS
// with the raw identify bytes at offset 44.
std::vector<uint8_t> MiniportIdentifyReply(std::span<const uint8_t> identify);

// SCSI_ADAPTER_BUS_INFO with one bus whose units are chained SCSI_INQUIRY_DATA entries, in the
// order given (the port driver's IOCTL_SCSI_GET_INQUIRY_DATA reply).
struct ScsiUnit {
  uint8_t PathId = 0, TargetId = 0, Lun = 0;
  bool Claimed = true;
  std::vector<uint8_t> Inquiry;
};
std::vector<uint8_t> ScsiAdapterBusInfo(const std::vector<ScsiUnit>& bus0Units);

// A raw identify block (as a drive sends it) with the given texts in the drive's byte order and
// the given words set; text fields are blank-padded as drives pad them.
struct IdentifyFields {
  uint16_t Word0 = 0x0040;
  uint16_t Cylinders = 0, Heads = 0, SectorsPerTrack = 0;
  std::string Serial, Firmware, Model;
  uint32_t LbaSectors = 0;
  uint64_t Lba48Sectors = 0;  // non-zero: words 100-103 and the 48-bit bit of word 83
};
std::vector<uint8_t> RawIdentify(const IdentifyFields& fields);

}  // namespace vor::platform::fake_disk
