// A small sysfs and /dev tree in a temporary directory, shaped like the kernel's, for tests of the
// Linux disk backends (vor/platform/posix/linux_disks.h). Header-only; used by test programs.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace vor::platform::fake_sysfs {

class FakeSysfs {
 public:
  explicit FakeSysfs(const std::string& root) : root_(root) {
    std::filesystem::create_directories(Sys() + "/block");
    std::filesystem::create_directories(Dev());
  }
  std::string Sys() const { return root_ + "/sys"; }
  std::string Dev() const { return root_ + "/dev"; }

  // A whole disk on `bus` ("scsi", "nvme", "virtio", ...; "" for none) with a device node that is
  // a plain file (so every ioctl on it fails, as on a device that answers none).
  void AddDisk(const std::string& name, const std::string& bus, uint64_t sectors512, bool node = true) {
    const std::string dir = Sys() + "/block/" + name;
    std::filesystem::create_directories(dir + "/device");
    std::filesystem::create_directories(dir + "/queue");
    if (!bus.empty()) std::filesystem::create_directory_symlink("../../../bus/" + bus, dir + "/device/subsystem");
    Attr(name, "size", std::to_string(sectors512) + "\n");
    Attr(name, "removable", "0\n");
    Attr(name, "queue/logical_block_size", "512\n");
    if (node) std::ofstream(Dev() + "/" + name) << "not a disk";
  }
  void Attr(const std::string& disk, const std::string& relative, const std::string& content) {
    std::ofstream(Sys() + "/block/" + disk + "/" + relative, std::ios::binary) << content;
  }

 private:
  std::string root_;
};

}  // namespace vor::platform::fake_sysfs
