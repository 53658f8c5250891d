// THDDInfo: the disk identity reader component.
//
// Reads the model number, serial number, firmware revision, logical geometry, capacity and coarse
// kind of one physical disk by one of eight access methods, chosen by the caller or, with
// gimAuto, by operating-system family with fallbacks. Set Method (and CanonicalScsiAddressing)
// first and Drive or DeviceName last: writing Drive or DeviceName performs the read; a failed read
// raises Exception with the method's fixed message and leaves the previous results in place.
//
// Contract:
// - Construction reads no disk; it asks for the operating-system family and sets up the ASPI
//   library of its context (which rebuilds that context's ASPI device list).
// - All instances over one context (by default the process's, over the system's backends) share
//   its identify buffer and ASPI list without a lock: reads and constructions must not overlap.
// - The context (when one is given) must outlive the component.
#pragma once

#include <cstdint>
#include <string>

#include "vor/core/component.h"
#include "vor/diskinfo/identify.h"

namespace vor {

class TDiskContext;

VOR_ENUM(TDrive, uint8_t, dPrimaryMaster, dPrimarySlave, dSecondaryMaster, dSecondarySlave, dTertiaryMaster,
         dTertiarySlave, dQuaternaryMaster, dQuaternarySlave)
VOR_ENUM(TGetInfoMethod, uint8_t, gimAuto, gimNT, gimScsi, gim9x, gimByName, gimASPI, gimZeroRights, gimWMI)

class THDDInfo : public TComponent {
  VOR_CLASS(THDDInfo, TComponent)
  explicit THDDInfo(TComponent* owner = nullptr);
  THDDInfo(TComponent* owner, TDiskContext& context);

  TDrive Drive() const { return drive_; }
  // Stores the drive, sets DeviceName to "PhysicalDrive<n>" and reads.
  void SetDrive(TDrive value);
  const std::string& DeviceName() const { return deviceName_; }
  // Stores the name (Drive unchanged) and reads.
  void SetDeviceName(const std::string& value);
  TGetInfoMethod Method() const { return method_; }
  void SetMethod(TGetInfoMethod value) { method_ = value; }
  bool CanonicalScsiAddressing() const { return canonicalScsiAddressing_; }
  void SetCanonicalScsiAddressing(bool value) { canonicalScsiAddressing_ = value; }

  // Results of the last successful read (zero, empty or False before the first).
  TDeviceKind DeviceKind() const { return info_.DeviceKind; }
  uint16_t Cylinders() const { return info_.Cylinders; }
  uint16_t Heads() const { return info_.Heads; }
  uint16_t BytesPerTrack() const { return info_.BytesPerTrack; }
  uint16_t BytesPerSector() const { return info_.BytesPerSector; }
  uint16_t SectorsPerTrack() const { return info_.SectorsPerTrack; }
  const std::string& SerialNumber() const { return info_.SerialNumber; }
  uint32_t BufferSize() const { return info_.BufferSize; }
  int16_t ECCCount() const { return info_.ECCCount; }
  const std::string& FirmwareRevision() const { return info_.FirmwareRevision; }
  const std::string& ModelNumber() const { return info_.ModelNumber; }
  uint32_t LBASectors() const { return info_.LBASectors; }
  int64_t Capacity() const { return info_.Capacity; }
  bool HasAtaConfig() const { return info_.HasAtaConfig; }

  // True on the Windows NT family (and on Linux), where gimAuto takes the device-request road.
  bool IsNT() const { return isNT_; }
  // The ASPI library loaded at construction, 0 when there is none.
  uintptr_t AspiLibrary() const { return aspiLibrary_; }

  VOR_PUBLISHED(VOR_PROPERTY(Drive, Drive, SetDrive, dPrimaryMaster),
                VOR_PROPERTY(DeviceName, DeviceName, SetDeviceName), VOR_PROPERTY(Method, Method, SetMethod, gimAuto),
                VOR_PROPERTY(CanonicalScsiAddressing, CanonicalScsiAddressing, SetCanonicalScsiAddressing))

 protected:
  // Runs the selected method (with its fallbacks) and decodes the identify buffer.
  void ReadInfo();

 private:
  TDiskContext& context_;
  uintptr_t aspiLibrary_ = 0;
  TIdentifyInfo info_;
  TDrive drive_ = dPrimaryMaster;
  TGetInfoMethod method_ = gimAuto;
  std::string deviceName_;
  bool isNT_ = false;
  bool canonicalScsiAddressing_ = false;
};

void RegisterDiskInfoClasses();
void UnregisterDiskInfoClasses();

}  // namespace vor
