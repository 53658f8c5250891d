// `vor hddinfo`: the identity of one physical disk, read by THDDInfo, as text or JSON.
//
//   vor hddinfo [DRIVE] [--method M] [--device NAME] [--canonical-aspi] [--json]
//   vor hddinfo --from-file BLOCK [--json]
//
// --from-file decodes a captured 512-byte IDENTIFY block (as a drive delivers it) through the
// same SMART method and decoding, with a fake device answering, so dumps can be decoded and
// compared with other tools without touching a disk.
#include <CLI/CLI.hpp>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/vor/commands.h"
#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/diskinfo/fake_disk.h"
#include "vor/diskinfo/hdd_info.h"
#include "vor/platform/device_io.h"

namespace vortool {

namespace {

// `device` and `fromFile` are optionals, so "not given" stays distinct from an empty string.
// `method` keeps the text as typed, and `Run` compares it with "auto" to tell an untouched default
// apart.
struct HddInfoOptions {
  int drive = 0;
  std::string method = "auto";
  std::optional<std::string> device;
  bool canonical = false;
  bool json = false;
  std::optional<std::string> fromFile;
};

// Method names: the value names (gimAuto...) and their short forms (auto...), any letter case.
std::optional<vor::TGetInfoMethod> ParseMethod(const std::string& text) {
  const vor::TTypeInfo* type = vor::TypeInfoOf<vor::TGetInfoMethod>();
  // Tries the text as given, then with the "gim" prefix, so both "gimNT" and "NT" resolve. A
  // negative value means neither matched.
  int v = vor::GetEnumValue(type, text);
  if (v < 0) v = vor::GetEnumValue(type, "gim" + text);
  if (v < 0) return std::nullopt;
  return static_cast<vor::TGetInfoMethod>(v);
}

std::string MethodNames() {
  std::string names;
  // Relies on the methods from gimAuto to gimWMI being consecutive values. Each name drops its
  // three-letter "gim" prefix, so "gimAuto" is listed as "Auto".
  for (int i = vor::gimAuto; i <= vor::gimWMI; ++i) {
    if (!names.empty()) names += ", ";
    names += vor::GetEnumName(vor::TypeInfoOf<vor::TGetInfoMethod>(), i).substr(3);
  }
  return names;
}

// Text fields may carry bytes that are not UTF-8 (or NULs); JSON gets them with replacements.
nlohmann::json ToJson(const vor::THDDInfo& info) {
  // Puts one key per result property, with DeviceKind as its enum name. Text fields are stored
  // raw; invalid UTF-8 is only handled when the JSON is dumped in `Run`.
  nlohmann::json j;
  j["DeviceKind"] = std::string(vor::GetEnumName(vor::TypeInfoOf<vor::TDeviceKind>(), info.DeviceKind()));
  j["Cylinders"] = info.Cylinders();
  j["Heads"] = info.Heads();
  j["BytesPerTrack"] = info.BytesPerTrack();
  j["BytesPerSector"] = info.BytesPerSector();
  j["SectorsPerTrack"] = info.SectorsPerTrack();
  j["SerialNumber"] = info.SerialNumber();
  j["BufferSize"] = info.BufferSize();
  j["ECCCount"] = info.ECCCount();
  j["FirmwareRevision"] = info.FirmwareRevision();
  j["ModelNumber"] = info.ModelNumber();
  j["LBASectors"] = info.LBASectors();
  j["Capacity"] = info.Capacity();
  j["HasAtaConfig"] = info.HasAtaConfig();
  return j;
}

// Shows control characters and NULs of a text field visibly.
std::string Printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Bytes below 0x20 and DEL become \xHH in upper-case hex, for example NUL becomes "\x00" and
    // tab "\x09". Bytes from 0x80 up pass through unchanged.
    if (c < 0x20 || c == 0x7F) {
      static const char* hex = "0123456789ABCDEF";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void PrintText(std::ostream& out, const vor::THDDInfo& info) {
  // Decimal gigabytes: 500107862016 bytes prints as 500.1 GB.
  const auto gb = static_cast<double>(info.Capacity()) / 1e9;
  out << "Model number:       " << Printable(info.ModelNumber()) << "\n"
      << "Serial number:      " << Printable(info.SerialNumber()) << "\n"
      << "Firmware revision:  " << Printable(info.FirmwareRevision()) << "\n"
      << "Device kind:        " << vor::GetEnumName(vor::TypeInfoOf<vor::TDeviceKind>(), info.DeviceKind()) << "\n"
      << "Geometry (C/H/S):   " << info.Cylinders() << "/" << info.Heads() << "/" << info.SectorsPerTrack() << "\n"
      << "Bytes per track:    " << info.BytesPerTrack() << "\n"
      << "Bytes per sector:   " << info.BytesPerSector() << "\n"
      << "Buffer size:        " << info.BufferSize() << " bytes\n"
      << "ECC bytes:          " << info.ECCCount() << "\n"
      << "LBA sectors:        " << info.LBASectors() << "\n"
      << "Capacity:           " << info.Capacity() << " bytes (" << std::fixed << std::setprecision(1) << gb << " GB)\n"
      << "ATA configuration:  " << (info.HasAtaConfig() ? "yes" : "no (SCSI device type)") << "\n";
}

// Parses the method first, so an unknown name fails before any disk or file is touched; this holds
// even with --from-file, which then ignores the method. It then sets up either a fake disk fed
// from the file or a real device, reports any setup failure with which disk was meant, and prints
// text or JSON.
int Run(const HddInfoOptions& o) {
  const std::optional<vor::TGetInfoMethod> method = ParseMethod(o.method);
  if (!method) {
    std::cerr << "vor hddinfo: unknown method '" << o.method << "' (one of " << MethodNames() << ")\n";
    return kExitUsage;
  }
  // `info` is built on `fake->Context`, so `fake` must stay alive while `info` is used. Declaring
  // it first makes it outlive `info`.
  std::unique_ptr<vor::TFakeDisk> fake;
  std::unique_ptr<vor::THDDInfo> info;
  // Each branch fills `source` before its last, throwing call, so the error message in the catch
  // can name the disk.
  std::string source;
  try {
    if (o.fromFile) {
      std::ifstream in(*o.fromFile, std::ios::binary);
      if (!in) throw vor::Exception("Cannot open " + *o.fromFile);
      // Asks for one byte more than a block, so only a file of exactly 512 bytes passes. A
      // 600-byte file reads 513 bytes and is rejected, as is a 100-byte file.
      std::vector<uint8_t> block(513);
      in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size()));
      if (in.gcount() != 512) {
        throw vor::Exception(*o.fromFile + " is not a 512-byte IDENTIFY block");
      }
      // Drops the extra probe byte before handing the block to the fake drive.
      block.resize(512);
      fake = std::make_unique<vor::TFakeDisk>();
      // The fake device offers the block as SMART drive 0, and the NT method reads it from there.
      fake->AddSmartDrive(0, block);
      info = std::make_unique<vor::THDDInfo>(nullptr, fake->Context);
      info->SetMethod(vor::gimNT);
      source = *o.fromFile + " (captured IDENTIFY block)";
      info->SetDrive(vor::dPrimaryMaster);
    } else {
      info = std::make_unique<vor::THDDInfo>();
      info->SetCanonicalScsiAddressing(o.canonical);
      if (o.device) {
        // Only the untouched default "auto" switches to byname when a device is named. "--device
        // sda --method nt" keeps NT, and an explicit "--method Auto" stays Auto, because the text
        // differs from "auto".
        info->SetMethod(o.method == "auto" && *method == vor::gimAuto ? vor::gimByName : *method);
        source = "\\\\.\\" + *o.device + " by " +
                 std::string(vor::GetEnumName(vor::TypeInfoOf<vor::TGetInfoMethod>(), info->Method()));
        info->SetDeviceName(*o.device);
      } else {
        info->SetMethod(*method);
        source = "drive " + std::to_string(o.drive) + " by " +
                 std::string(vor::GetEnumName(vor::TypeInfoOf<vor::TGetInfoMethod>(), info->Method()));
        // The cast stays within the 0-7 range that `CLI::Range` enforces on the option.
        info->SetDrive(static_cast<vor::TDrive>(o.drive));
      }
    }
  } catch (const std::exception& e) {
    // The library's fixed text, then which disk and, when the system gave one, its reason.
    std::string where = source;
    // A system reason is only sought for a real device; the fake disk has none to give.
    const std::string reason = fake ? std::string() : vor::platform::SystemDeviceIo().LastOpenFailure();
    if (!reason.empty()) where += (where.empty() ? "" : "; ") + reason;
    std::cerr << "vor hddinfo: " << ErrorText(e) << (where.empty() ? "" : " (" + where + ")") << "\n";
    return kExitFailure;
  }
  if (o.json) {
    // Indent 2, no ASCII escaping. `replace` substitutes invalid UTF-8 in text fields instead of
    // letting nlohmann throw.
    std::cout << ToJson(*info).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  } else {
    std::cout << "Disk:               " << source << "\n";
    PrintText(std::cout, *info);
  }
  return kExitOk;
}

}  // namespace

void AddHddInfoCommand(CLI::App& app, int& result) {
  auto options = std::make_shared<HddInfoOptions>();
  CLI::App* cmd = app.add_subcommand("hddinfo", "Identity of a physical disk: model, serial, firmware, geometry");
  cmd->add_option("drive", options->drive, "Drive number 0-7 (\\\\.\\PhysicalDriveN)")->check(CLI::Range(0, 7));
  cmd->add_option("-m,--method", options->method, "Access method: " + MethodNames())->capture_default_str();
  cmd->add_option("-d,--device", options->device, "Device name, e.g. PhysicalDrive1 or sda (method byname by default)");
  cmd->add_flag("--canonical-aspi", options->canonical, "ASPI address from the drive number (adapter n/2, target n%2)");
  cmd->add_flag("--json", options->json, "Print the identity as JSON, one key per result property");
  // `ExistingFile` rejects a missing path while parsing. `Run` still reports a file that exists
  // but cannot be opened.
  cmd->add_option("--from-file", options->fromFile, "Decode a captured 512-byte IDENTIFY block instead of a disk")
      ->check(CLI::ExistingFile);
  cmd->callback([options, &result] { result = Run(*options); });
}

}  // namespace vortool
