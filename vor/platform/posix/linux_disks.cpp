/*
 * Presents the Windows disk device-control interface on Linux. LinuxDisks reads sysfs under a
 * chosen root: it lists whole disks, maps \\.\PhysicalDriveN or a bare block name to a disk, and
 * gathers that disk's texts and sizes. LinuxDeviceIo hands out numbered handles for opened disks
 * and answers control codes by packing those facts, SG_IO replies and block-device ioctl results
 * into Windows structure layouts. A handle opened without data access has no descriptor but still
 * answers the queries that sysfs can serve. Handles live in a map under a mutex, and the last open
 * failure is kept per thread.
 */
#include "vor/platform/posix/linux_disks.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "vor/text/strings.h"

namespace vor::platform {

namespace fs = std::filesystem;

namespace {

// Bus type values written into the storage descriptor's field at offset 28.
constexpr uint32_t kBusTypeScsi = 1;
constexpr uint32_t kBusTypeSd = 0x0C;
constexpr uint32_t kBusTypeMmc = 0x0D;
constexpr uint32_t kBusTypeVirtual = 0x0E;
constexpr uint32_t kBusTypeSata = 0x0B;
constexpr uint32_t kBusTypeNvme = 0x11;
constexpr uint32_t kAtaTimeoutMs = 5000;
// Attributes are short texts; anything longer is not what we look for.
constexpr std::streamsize kMaxAttribute = 4096;

// Little-endian stores and loads used to fill and read the Windows structures byte by byte.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, static_cast<uint32_t>(v));
  Put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Names starting with loop, ram or zram are never listed as disks.
bool SkippedDisk(const std::string& name) {
  return name.starts_with("loop") || name.starts_with("ram") || name.starts_with("zram");
}

// Every byte up to 0x20, controls and space alike, counts as blank; sysfs texts end in a newline.
std::string TrimText(std::string s) {
  const auto isBlank = [](unsigned char c) { return c <= 0x20; };
  while (!s.empty() && isBlank(static_cast<unsigned char>(s.back()))) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && isBlank(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

// Reads the leading decimal digits and stops at the first other character. An empty text gives 0,
// and so does a value that would overflow. Example: "1953525168\n" gives 1953525168.
uint64_t ToNumber(const std::string& s) {
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (v > (UINT64_MAX - 9) / 10) return 0;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// The serial number in a unit serial number page (page 0x80): a 4-byte header, then the text.
std::string SerialFromVpd80(const std::string& page) {
  // Byte 1 must hold the page code and bytes 2-3 the big-endian text length; the length is cut
  // down to what was actually read.
  if (page.size() < 4 || static_cast<uint8_t>(page[1]) != 0x80) return {};
  const std::size_t length = static_cast<uint8_t>(page[2]) << 8 | static_cast<uint8_t>(page[3]);
  return TrimText(page.substr(4, std::min(length, page.size() - 4)));
}

}  // namespace

LinuxDisks::LinuxDisks(std::string sysRoot, std::string devRoot)
    : sysRoot_(std::move(sysRoot)), devRoot_(std::move(devRoot)) {}

std::vector<std::string> LinuxDisks::WholeDisks() const {
  std::vector<std::string> names;
  std::error_code ec;
  // An unreadable block directory leaves ec set and yields no disks instead of throwing.
  for (const auto& entry : fs::directory_iterator(sysRoot_ + "/block", ec)) {
    std::string name = entry.path().filename().string();
    if (!SkippedDisk(name)) names.push_back(std::move(name));
  }
  // Sorted by length, then by name, so sdz comes before sdaa; PhysicalDrive numbers index this
  // order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

std::string LinuxDisks::Resolve(std::string_view path) const {
  if (!path.starts_with("\\\\.\\")) return {};
  const std::string_view name = path.substr(4);
  constexpr std::string_view kPhysicalDrive = "physicaldrive";
  if (name.size() > kPhysicalDrive.size() && LowerCase(name.substr(0, kPhysicalDrive.size())) == kPhysicalDrive) {
    const std::string_view digits = name.substr(kPhysicalDrive.size());
    // At most three digits. The number indexes the sorted whole-disk list, so with sda and sdb
    // present, \\.\PhysicalDrive1 resolves to sdb.
    if (digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return {};
    }
    const std::size_t n = ToNumber(std::string(digits));
    const std::vector<std::string> disks = WholeDisks();
    return n < disks.size() ? disks[n] : std::string();
  }
  // Otherwise the rest must be one existing name under block; slashes, "." and ".." are refused,
  // so the name cannot leave that directory.
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") return {};
  std::error_code ec;
  if (!fs::exists(sysRoot_ + "/block/" + std::string(name), ec)) return {};
  return std::string(name);
}

std::string LinuxDisks::ReadAttribute(const std::string& relative) const {
  std::ifstream in(sysRoot_ + "/block/" + relative, std::ios::binary);
  if (!in) return {};
  // Reads at most kMaxAttribute bytes; a missing or unreadable attribute gives an empty text.
  std::string text(static_cast<std::size_t>(kMaxAttribute), '\0');
  in.read(text.data(), kMaxAttribute);
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

LinuxDiskFacts LinuxDisks::Facts(const std::string& name) const {
  LinuxDiskFacts f;
  f.Name = name;
  std::error_code ec;
  // The bus is the last part of the device's subsystem link; for example, ../../../bus/scsi gives
  // scsi. Without the link, Bus stays empty and only the generic model lookup applies.
  const fs::path subsystem = fs::read_symlink(sysRoot_ + "/block/" + name + "/device/subsystem", ec);
  if (!ec) f.Bus = subsystem.filename().string();
  const auto attr = [&](const std::string& a) { return TrimText(ReadAttribute(name + "/" + a)); };
  if (f.Bus == "scsi") {
    f.Vendor = attr("device/vendor");
    f.Model = attr("device/model");
    f.Revision = attr("device/rev");
    f.ScsiType = static_cast<uint8_t>(ToNumber(attr("device/type")) & 0xFF);
    // The page is read untrimmed, because trimming would strip the zero bytes of its binary
    // header.
    f.Serial = SerialFromVpd80(ReadAttribute(name + "/device/vpd_pg80"));
  } else if (f.Bus == "nvme") {
    f.Model = attr("device/model");
    f.Revision = attr("device/firmware_rev");
    f.Serial = attr("device/serial");
  } else if (f.Bus == "mmc") {
    f.Model = attr("device/name");
    f.Revision = attr("device/fwrev");
    f.Serial = attr("device/serial");
  } else if (f.Bus != "virtio") {
    // Other buses keep their texts where SCSI does, when they have any; a virtio device's vendor
    // and device attributes are bus ids, not texts.
    f.Model = attr("device/model");
  }
  // Falls back to the block device's own serial attribute when the bus-specific lookup gave
  // nothing.
  if (f.Serial.empty()) f.Serial = attr("serial");
  f.Removable = attr("removable") == "1";
  f.Sectors512 = ToNumber(attr("size"));
  const uint64_t lbs = ToNumber(attr("queue/logical_block_size"));
  // Block sizes outside 512..65536 are ignored, and LogicalBlockSize keeps its initial value.
  if (lbs >= 512 && lbs <= 65536) f.LogicalBlockSize = static_cast<uint32_t>(lbs);
  return f;
}

// Builds a 40-byte header in the storage device descriptor layout. Each non-empty text is then
// appended with a terminating zero, and its offset is stored in the fields at 12..24; an empty
// text leaves its offset at 0. Example: with only a model "X", the model goes at 40, field 16
// becomes 40, and the total size at offset 4 becomes 42.
std::vector<uint8_t> StorageDescriptorFor(const LinuxDiskFacts& f) {
  std::vector<uint8_t> b(40);
  b[8] = f.ScsiType;
  b[10] = f.Removable ? 1 : 0;
  uint32_t busType = 0;
  // A SCSI disk whose vendor reads ATA is reported as SATA. Names starting with mmcblk get the SD
  // type, and other MMC names the MMC type.
  if (f.Bus == "scsi") busType = f.Vendor == "ATA" ? kBusTypeSata : kBusTypeScsi;
  if (f.Bus == "nvme") busType = kBusTypeNvme;
  if (f.Bus == "virtio") busType = kBusTypeVirtual;
  if (f.Bus == "mmc") busType = f.Name.starts_with("mmcblk") ? kBusTypeSd : kBusTypeMmc;
  Put32(&b[28], busType);
  const auto append = [&](std::size_t field, const std::string& text) {
    if (text.empty()) return;
    Put32(&b[field], static_cast<uint32_t>(b.size()));
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0);
  };
  append(12, f.Vendor);
  append(16, f.Model);
  append(20, f.Revision);
  append(24, f.Serial);
  Put32(&b[0], 40);
  Put32(&b[4], static_cast<uint32_t>(b.size()));
  return b;
}

bool QueryGeometry(int fd, LinuxDiskGeometry& g) {
  uint64_t bytes = 0;
  // The byte size from BLKGETSIZE64 is required. The sector size falls back to 512, and heads and
  // sectors per track to 255 and 63, when their ioctls fail or report zero.
  if (fd < 0 || ::ioctl(fd, BLKGETSIZE64, &bytes) != 0) return false;
  int sectorSize = 512;
  if (::ioctl(fd, BLKSSZGET, &sectorSize) != 0 || sectorSize < 512) sectorSize = 512;
  hd_geometry hd{};
  g.Heads = 255;
  g.SectorsPerTrack = 63;
  if (::ioctl(fd, HDIO_GETGEO, &hd) == 0 && hd.heads != 0 && hd.sectors != 0) {
    g.Heads = hd.heads;
    g.SectorsPerTrack = hd.sectors;
  }
  g.BytesPerSector = static_cast<uint32_t>(sectorSize);
  g.DiskSize = bytes;
  // HDIO_GETGEO's cylinder count is 16 bits wide; the count that fits the size is the true one.
  g.Cylinders = bytes / (uint64_t{g.Heads} * g.SectorsPerTrack * g.BytesPerSector);
  return true;
}

bool GeometryFromFacts(const LinuxDiskFacts& f, LinuxDiskGeometry& g) {
  if (f.Sectors512 == 0) return false;
  g.Heads = 255;
  g.SectorsPerTrack = 63;
  g.BytesPerSector = f.LogicalBlockSize;
  // Sectors512 counts 512-byte units whatever the logical block size is, so the byte size is
  // always that count times 512.
  g.DiskSize = f.Sectors512 * 512;
  g.Cylinders = g.DiskSize / (uint64_t{g.Heads} * g.SectorsPerTrack * g.BytesPerSector);
  return true;
}

// Swaps the two bytes of each word from 10 to 46, skipping 20..22, so that HDIO_GET_IDENTITY's
// texts end up in the same per-word byte order as the raw data from the SG_IO path.
void SwapIdentifyTextWords(uint8_t* identify) {
  for (std::size_t w = 10; w <= 46; ++w) {
    if (w >= 20 && w <= 22) continue;
    std::swap(identify[w * 2], identify[w * 2 + 1]);
  }
}

LinuxDeviceIo::LinuxDeviceIo(LinuxDisks disks) : disks_(std::move(disks)) {}

LinuxDeviceIo::~LinuxDeviceIo() {
  for (auto& [h, open] : handles_) {
    if (open.Fd >= 0) ::close(open.Fd);
  }
}

namespace {
// Kept per thread, so Open calls in different threads do not overwrite each other's message.
thread_local std::string lastOpenFailure;
}  // namespace

std::string LinuxDeviceIo::LastOpenFailure() const {
  return lastOpenFailure;
}

DeviceHandle LinuxDeviceIo::Open(std::string_view path, uint32_t access) {
  const std::string name = disks_.Resolve(path);
  if (name.empty()) {
    lastOpenFailure = "no disk answers to " + std::string(path);
    return kInvalidDeviceHandle;
  }
  const bool read = (access & kGenericRead) != 0;
  const bool write = (access & kGenericWrite) != 0;
  int flags = O_NONBLOCK | O_CLOEXEC;
  flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
  const int fd = ::open(disks_.DeviceNode(name).c_str(), flags);
  // Without data access the handle still answers from sysfs, as Windows opens any disk with
  // access 0.
  if (fd < 0 && (read || write)) {
    lastOpenFailure = "cannot open " + disks_.DeviceNode(name) + ": " + std::strerror(errno);
    return kInvalidDeviceHandle;
  }
  lastOpenFailure.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  // Handles are numbers taken from next_ under the mutex. Each map entry keeps the descriptor
  // (negative for a sysfs-only handle) and the disk name.
  const DeviceHandle h = next_++;
  handles_[h] = {fd, name};
  return h;
}

bool LinuxDeviceIo::Close(DeviceHandle handle) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) return false;
  if (it->second.Fd >= 0) ::close(it->second.Fd);
  handles_.erase(it);
  return true;
}

// Sends the given ATA command as a 16-byte ATA pass-through through SG_IO and accepts only a
// complete, error-free reply that is not all zeros. Otherwise it falls back to the legacy
// HDIO_GET_IDENTITY ioctl, and fails when that gives nothing either.
bool LinuxDeviceIo::Identify(int fd, uint8_t command, uint8_t* data) {
  if (fd < 0) return false;
  std::array<uint8_t, 16> cdb{};
  cdb[0] = 0x85;    // ATA PASS-THROUGH (16)
  cdb[1] = 4 << 1;  // PIO data-in
  cdb[2] = 0x0E;    // from the device, length in sectors, in the sector count field
  cdb[6] = 1;       // one sector
  cdb[14] = command;
  std::array<uint8_t, 32> sense{};
  std::array<uint8_t, 512> buffer{};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.dxfer_direction = SG_DXFER_FROM_DEV;
  io.cmd_len = static_cast<unsigned char>(cdb.size());
  io.mx_sb_len = static_cast<unsigned char>(sense.size());
  io.dxfer_len = static_cast<unsigned int>(buffer.size());
  io.dxferp = buffer.data();
  io.cmdp = cdb.data();
  io.sbp = sense.data();
  io.timeout = kAtaTimeoutMs;
  const auto nonZero = [&] { return std::any_of(buffer.begin(), buffer.end(), [](uint8_t b) { return b != 0; }); };
  // resid must be 0, so a short transfer is refused; only the low four bits of driver_status are
  // tested.
  if (::ioctl(fd, SG_IO, &io) == 0 && io.status == 0 && io.host_status == 0 && (io.driver_status & 0x0F) == 0 &&
      io.resid == 0 && nonZero()) {
    std::memcpy(data, buffer.data(), buffer.size());
    return true;
  }
  // The old IDE interface gives the identify data with its texts already in reading order.
  buffer.fill(0);
  if (::ioctl(fd, HDIO_GET_IDENTITY, buffer.data()) == 0 && nonZero()) {
    SwapIdentifyTextWords(buffer.data());
    std::memcpy(data, buffer.data(), buffer.size());
    return true;
  }
  return false;
}

bool LinuxDeviceIo::Control(DeviceHandle handle, uint32_t code, const void* in, uint32_t inSize, void* out,
                            uint32_t outSize, uint32_t* bytesReturned) {
  Open_ device;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return false;
    // The entry is copied out, so the lock is held only for the lookup and not across the ioctls
    // below.
    device = it->second;
  }
  const auto* input = static_cast<const uint8_t*>(in);
  auto* output = static_cast<uint8_t*>(out);
  const auto done = [&](uint32_t n) {
    if (bytesReturned != nullptr) *bytesReturned = n;
    return true;
  };

  switch (code) {
    case kSmartGetVersion: {
      std::array<uint8_t, 512> probe{};
      // Answers the version query only when an identify succeeds, and then fills the 24-byte
      // reply's version, revision, device-map and capability fields.
      if (outSize < 24 || !Identify(device.Fd, 0xEC, probe.data())) return false;
      std::memset(output, 0, 24);
      output[0] = 1;           // bVersion
      output[1] = 1;           // bRevision
      output[3] = 1;           // bIDEDeviceMap
      Put32(output + 4, 0x5);  // CAP_ATA_ID_CMD | CAP_SMART_CMD
      return done(24);
    }
    case kSmartRcvDriveData: {
      if (input == nullptr || inSize < 12 || outSize < 528) return false;
      // Input byte 10 holds the ATA command. Only 0xEC and 0xA1 are served; the reply is a 16-byte
      // header whose first field is the size 512, followed by the 512 identify bytes.
      const uint8_t command = input[10];
      if (command != 0xEC && command != 0xA1) return false;
      std::array<uint8_t, 512> data{};
      if (!Identify(device.Fd, command, data.data())) return false;
      std::memset(output, 0, 16);
      Put32(output, 512);
      std::memcpy(output + 16, data.data(), data.size());
      return done(528);
    }
    case kIoctlScsiPassThrough: {
      if (input == nullptr || inSize < 44 || outSize < 44 || device.Fd < 0) return false;
      std::array<uint8_t, 44> header{};
      std::memcpy(header.data(), input, header.size());
      const uint8_t cdbLength = header[6];
      const uint8_t senseLength = header[7];
      const uint32_t transfer = Get32(&header[12]);
      const uint32_t timeoutSeconds = Get32(&header[16]);
      const uint32_t dataOffset = Get32(&header[20]);
      const uint32_t senseOffset = Get32(&header[24]);
      // Accepted only when byte 8 is 1, the CDB's first byte is 0x12, the CDB is 6..16 bytes long,
      // the transfer is at most 65535 bytes, and the data and sense ranges fit the output buffer.
      // Each subtraction comes after its offset check, so it cannot wrap.
      if (header[28] != 0x12 || header[8] != 1 || cdbLength < 6 || cdbLength > 16 || transfer > 0xFFFF ||
          dataOffset > outSize || outSize - dataOffset < transfer || senseOffset > outSize ||
          outSize - senseOffset < senseLength) {
        return false;
      }
      std::vector<uint8_t> data(transfer);
      std::vector<uint8_t> sense(senseLength);
      sg_io_hdr_t io{};
      io.interface_id = 'S';
      io.dxfer_direction = SG_DXFER_FROM_DEV;
      io.cmd_len = cdbLength;
      io.mx_sb_len = senseLength;
      io.dxfer_len = transfer;
      io.dxferp = data.data();
      io.cmdp = &header[28];
      io.sbp = sense.data();
      // The timeout in seconds is clamped to 1..600 and turned into milliseconds; for example, 0
      // becomes 1000 ms.
      io.timeout = std::clamp<uint32_t>(timeoutSeconds, 1, 600) * 1000;
      // A non-zero SCSI status does not fail the call: it goes back in byte 2 together with the
      // sense data.
      if (::ioctl(device.Fd, SG_IO, &io) != 0 || io.host_status != 0 || (io.driver_status & 0x0F) != 0) return false;
      // resid is clamped, so received stays between 0 and transfer; for example, 36 asked with a
      // resid of 4 gives 32.
      const uint32_t received = transfer - static_cast<uint32_t>(std::clamp(io.resid, 0, static_cast<int>(transfer)));
      // The header is copied only when output is a separate buffer, so one buffer can serve as
      // both input and output.
      if (output != input) std::memcpy(output, header.data(), header.size());
      output[2] = io.status;
      output[7] = io.sb_len_wr;
      Put32(output + 12, received);
      std::memcpy(output + dataOffset, data.data(), received);
      std::memcpy(output + senseOffset, sense.data(), senseLength);
      // The returned byte count runs to the end of the data; the sense area is not counted.
      return done(dataOffset + received);
    }
    case kIoctlStorageQueryProperty: {
      // The first two input fields, the property id and the query type, must both be 0.
      if (input == nullptr || inSize < 8 || Get32(input) != 0 || Get32(input + 4) != 0) return false;
      std::vector<uint8_t> desc = StorageDescriptorFor(disks_.Facts(device.Name));
      if (outSize < 8) return false;
      // A short output gets a truncated descriptor. Any text offset at or past the copied length
      // is set to 0, so the caller sees that text as absent. Example: with outSize 40, every text
      // offset (40 or more) becomes 0.
      const uint32_t n = std::min<uint32_t>(outSize, static_cast<uint32_t>(desc.size()));
      for (std::size_t field = 12; field <= 24 && field + 4 <= desc.size(); field += 4) {
        if (Get32(&desc[field]) >= n) Put32(&desc[field], 0);
      }
      std::memcpy(output, desc.data(), n);
      return done(n);
    }
    case kIoctlDiskGetDriveGeometryEx: {
      LinuxDiskGeometry g;
      if (outSize < 32) return false;
      // A handle with a descriptor asks the block-device ioctls; a sysfs-only handle derives the
      // geometry from the size attribute.
      if (device.Fd >= 0) {
        if (!QueryGeometry(device.Fd, g)) return false;
      } else if (!GeometryFromFacts(disks_.Facts(device.Name), g)) {
        return false;
      }
      std::memset(output, 0, 32);
      Put64(output, g.Cylinders);
      // Facts are read again here for the removable flag, even when the geometry came from the
      // descriptor.
      Put32(output + 8, disks_.Facts(device.Name).Removable ? 11 : 12);
      Put32(output + 12, g.Heads);
      Put32(output + 16, g.SectorsPerTrack);
      Put32(output + 20, g.BytesPerSector);
      Put64(output + 24, g.DiskSize);
      return done(32);
    }
    default:
      return false;
  }
}

DeviceIo& SystemDeviceIo() {
  // Allocated once on first use and never deleted, so the destructor never runs and handles stay
  // in the map until the process ends.
  static LinuxDeviceIo* io = new LinuxDeviceIo();
  return *io;
}

}  // namespace vor::platform
