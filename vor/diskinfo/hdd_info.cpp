/*
 * Implements the disk identity reader component. Each instance binds to a disk context (the
 * process one by default), learns the OS family and sets up ASPI at construction, and reads
 * whenever Drive or DeviceName is written. ReadInfo clears the shared identify buffer, runs the
 * method chosen by method_, and decodes the buffer into info_. An exception from the last attempt
 * skips the decode, so the previous results stay.
 */
#include "vor/diskinfo/hdd_info.h"

#include <exception>

#include "vor/core/streaming.h"
#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/platform/os_version.h"

namespace vor {

THDDInfo::THDDInfo(TComponent* owner) : THDDInfo(owner, ProcessDiskContext()) {}

THDDInfo::THDDInfo(TComponent* owner, TDiskContext& context) : TComponent(owner), context_(context) {
  platform::OsVersionInfo version;
  // A failed version query counts as not NT, so gimAuto then takes the ports-then-ASPI road.
  isNT_ = context_.Platform.Os->GetVersionEx(version) && version.PlatformId == platform::kVerPlatformWin32Nt;
  aspiLibrary_ = AspiSetup(context_);
}

void THDDInfo::SetDrive(TDrive value) {
  drive_ = value;
  // The drive value 0-7 becomes the name suffix, e.g. dSecondarySlave (3) gives "PhysicalDrive3";
  // SetDeviceName leaves drive_ alone, so the two can disagree.
  deviceName_ = "PhysicalDrive" + std::to_string(static_cast<int>(value));
  ReadInfo();
}

void THDDInfo::SetDeviceName(const std::string& value) {
  deviceName_ = value;
  ReadInfo();
}

void THDDInfo::ReadInfo() {
  TDiskContext& c = context_;
  const int n = static_cast<int>(drive_);
  // This runs before the method, so even a failed read wipes the shared buffer's head; only info_
  // keeps the old results.
  c.ClearIdentifyHead();
  // An attempt that has a fallback fails silently; only the last attempt's exception reaches the
  // caller.
  switch (method_) {
    case gimAuto:
      if (isNT_) {
        try {
          GetDevInfoNT(c, n);
        } catch (const std::exception&) {
          try {
            GetDevInfoScsi(c, n);
          } catch (const std::exception&) {
            GetDevInfoZeroRights(c, n, "");
          }
        }
      } else {
        try {
          GetDevInfo9x(c, n);
        } catch (const std::exception&) {
          GetDevInfoASPI(c, n, canonicalScsiAddressing_);
        }
      }
      break;
    case gimNT:
      GetDevInfoNT(c, n);
      break;
    case gimScsi:
      GetDevInfoScsi(c, n);
      break;
    case gim9x:
      GetDevInfo9x(c, n);
      break;
    case gimByName:
      try {
        GetDevInfoNTScsibyName(c, deviceName_);
      } catch (const std::exception&) {
        // The fallback gets drive number 0 with the same name; an empty name therefore opens
        // PhysicalDrive0 whatever Drive holds.
        GetDevInfoZeroRights(c, 0, deviceName_);
      }
      break;
    case gimASPI:
      GetDevInfoASPI(c, n, canonicalScsiAddressing_);
      break;
    case gimZeroRights:
      GetDevInfoZeroRights(c, n, "");
      break;
    case gimWMI:
      GetDevInfoWMI(c, n);
      break;
  }
  // Reached only when the chosen method or fallback returned normally.
  info_ = DecodeIdentify(c.Identify, c.RawType);
}

void RegisterDiskInfoClasses() {
  RegisterClass(&THDDInfo::StaticClass());
}
void UnregisterDiskInfoClasses() {
  UnRegisterClass(&THDDInfo::StaticClass());
}

}  // namespace vor
