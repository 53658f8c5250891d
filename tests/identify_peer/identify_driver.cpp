// Decodes IDENTIFY blocks for the Python peer (peer_check.py): reads a file of concatenated
// 512-byte blocks as drives deliver them, answers the SMART identify request with each in turn
// through a fake disk, and prints one line of results per block, tab-separated, text fields in
// hexadecimal so that every byte survives:
//   kind cylinders heads bytes/track bytes/sector sectors/track serial buffer ecc firmware model
//   lba capacity has-ata-config
// A block whose read fails prints "error<TAB>message".
// With --raw-type (before the file) each block is instead decoded as an identify buffer already in
// reading order whose word 0 is a SCSI peripheral device type, as the INQUIRY and
// storage-descriptor methods leave it.
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "vor/core/properties.h"
#include "vor/diskinfo/fake_disk.h"
#include "vor/diskinfo/hdd_info.h"
#include "vor/diskinfo/identify.h"

namespace {

std::string Hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

void Print(const vor::TIdentifyInfo& info) {
  std::cout << vor::GetEnumName(vor::TypeInfoOf<vor::TDeviceKind>(), info.DeviceKind) << '\t' << info.Cylinders << '\t'
            << info.Heads << '\t' << info.BytesPerTrack << '\t' << info.BytesPerSector << '\t' << info.SectorsPerTrack
            << '\t' << Hex(info.SerialNumber) << '\t' << info.BufferSize << '\t' << info.ECCCount << '\t'
            << Hex(info.FirmwareRevision) << '\t' << Hex(info.ModelNumber) << '\t' << info.LBASectors << '\t'
            << info.Capacity << '\t' << (info.HasAtaConfig ? 1 : 0) << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  const bool rawType = argc == 3 && std::string(argv[1]) == "--raw-type";
  if (rawType) {
    --argc;
    ++argv;
  }
  if (argc != 2) {
    std::cerr << "usage: identify_driver [--raw-type] BLOCKS\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.is_open() || all.size() % 512 != 0) {
    std::cerr << "identify_driver: " << argv[1] << " does not hold whole 512-byte blocks\n";
    return 2;
  }
  for (std::size_t at = 0; at < all.size(); at += 512) {
    const std::vector<uint8_t> block(all.begin() + static_cast<std::ptrdiff_t>(at),
                                     all.begin() + static_cast<std::ptrdiff_t>(at + 512));
    if (rawType) {
      Print(vor::DecodeIdentify(std::span<const uint8_t, vor::kIdentifySize>(block.data(), vor::kIdentifySize), true));
      continue;
    }
    try {
      vor::TFakeDisk fake;
      fake.AddSmartDrive(0, block);
      vor::THDDInfo info(nullptr, fake.Context);
      info.SetMethod(vor::gimNT);
      info.SetDrive(vor::dPrimaryMaster);
      std::cout << vor::GetEnumName(vor::TypeInfoOf<vor::TDeviceKind>(), info.DeviceKind()) << '\t' << info.Cylinders()
                << '\t' << info.Heads() << '\t' << info.BytesPerTrack() << '\t' << info.BytesPerSector() << '\t'
                << info.SectorsPerTrack() << '\t' << Hex(info.SerialNumber()) << '\t' << info.BufferSize() << '\t'
                << info.ECCCount() << '\t' << Hex(info.FirmwareRevision()) << '\t' << Hex(info.ModelNumber()) << '\t'
                << info.LBASectors() << '\t' << info.Capacity() << '\t' << (info.HasAtaConfig() ? 1 : 0) << '\n';
    } catch (const std::exception& e) {
      std::cout << "error\t" << e.what() << '\n';
    }
  }
  return 0;
}
