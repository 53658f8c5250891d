// The access methods of the disk identity reader. Each fills the identify buffer and raw-type flag
// of a context (vor/diskinfo/disk_context.h) from one kind of device access, or raises Exception
// with one of the reader's fixed messages; `n` is the drive number 0-7. Everything done to the
// returned structures is pure logic; the device access goes through the context's platform
// facilities only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vor/core/variant.h"
#include "vor/platform/instrumentation.h"

namespace vor {

class TDiskContext;

// ATA IDENTIFY DEVICE through the SMART requests of the disk driver ("\\.\PhysicalDriveN").
void GetDevInfoNT(TDiskContext& context, int n);
// Standard INQUIRY data through the SCSI pass-through request on "\\.\" + name; for the names
// PhysicalDrive0 to PhysicalDrive3, ATA IDENTIFY data replaces it when the driver speaks SMART.
void GetDevInfoNTScsibyName(TDiskContext& context, std::string_view name);
// The storage device descriptor and the drive geometry of a device opened without data access;
// an empty name selects "\\.\PhysicalDriveN".
void GetDevInfoZeroRights(TDiskContext& context, int n, std::string_view name);

// ATA IDENTIFY through the SCSI port's miniport ("\\.\ScsiP:", P = n div 2), falling back to the
// port driver's inquiry data.
void GetDevInfoScsi(TDiskContext& context, int n);
// Component construction: loads the ASPI library, stores its entry points and lists its devices.
// Returns the module handle (0 when the library is missing).
uintptr_t AspiSetup(TDiskContext& context);
// Rebuilds the context's ASPI device list.
void ScanAspiDevices(TDiskContext& context);
// A SCSI INQUIRY through ASPI, at the canonical address of drive n or at device-list entry n.
void GetDevInfoASPI(TDiskContext& context, int n, bool canonical);
void AspiInquiry(TDiskContext& context, uint8_t haId, uint8_t target, uint8_t lun);
// Frees requests that a library never completed (a context's destructor calls it).
void FreeAbandonedAspiRequests(TDiskContext& context);
// How long AspiInquiry waits for the library to complete an INQUIRY.
inline constexpr uint32_t kAspiInquiryTimeoutMs = 30000;

// The Win32_DiskDrive instance of the drive from the instrumentation service.
void GetDevInfoWMI(TDiskContext& context, int n);
// The text form of an instrumentation property value by its CIM type; raises (EVariantError) when
// an integer-typed value does not convert to a signed 32-bit integer.
std::string WmiValueToText(const platform::WbemValue& value, int32_t cimType);

// IDENTIFY DEVICE through the legacy ATA task-file ports of the drive's controller.
void GetDevInfo9x(TDiskContext& context, int n);
// Status reads per wait of GetDevInfo9x.
inline constexpr int kPortWaitReads = 100000;

// The drive number a device name selects: the last character's digit value when the rest is
// "physicaldrive" in any letter case, else 255. Only 0-3 select a drive for the methods.
int DriveNumberFromName(std::string_view name);

}  // namespace vor
