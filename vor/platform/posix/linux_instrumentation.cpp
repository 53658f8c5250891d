/*
 * Answers the two disk queries of the instrumentation facility from LinuxDisks. A Locator accepts
 * only the local server and root\CIMV2 and hands out Services. ExecQuery parses the single WHERE
 * equality of a WQL query, maps the \\.\PHYSICALDRIVE<n> value to entry n of WholeDisks and reads
 * that disk's facts. For Win32_DiskDrive it also tries the node for geometry, and it returns an
 * ObjectSet holding zero or one property list. Locator and Services keep a reference to the
 * LinuxDisks inside LinuxInstrumentation, so that object must outlive them.
 */
#include "vor/platform/posix/linux_instrumentation.h"

#include <fcntl.h>
#include <unistd.h>

#include "vor/platform/failure.h"
#include "vor/text/strings.h"

namespace vor::platform {

namespace {

constexpr int32_t kCimUInt32 = 19;
constexpr int32_t kCimUInt64 = 21;
constexpr int32_t kCimString = 8;

WbemProperty Prop(std::string name, WbemValue value, int32_t cimType) {
  return {std::move(name), std::move(value), cimType};
}
// An empty text becomes Null, which is how a disk without a model shows up.
WbemProperty Text(std::string name, const std::string& value) {
  return Prop(std::move(name), value.empty() ? WbemValue::Null() : WbemValue::FromText(value), kCimString);
}
// Automation delivers uint32 values as signed 32-bit integers and uint64 values as text.
WbemProperty U32(std::string name, uint64_t value) {
  // The value is cut to 32 bits and then read as signed; e.g. 4294967295 becomes -1, while 512
  // stays 512.
  return Prop(std::move(name), WbemValue::FromInteger(static_cast<int32_t>(static_cast<uint32_t>(value))), kCimUInt32);
}
WbemProperty U64(std::string name, uint64_t value) {
  return Prop(std::move(name), WbemValue::FromText(std::to_string(value)), kCimUInt64);
}

struct ParsedQuery {
  std::string Class;     // lower-cased
  std::string Property;  // lower-cased
  std::string Value;     // unescaped
};

// SELECT ... FROM <class> WHERE <property> = '<value>'
bool ParseQuery(std::string_view query, ParsedQuery& q) {
  // Keywords, class and property are found in a lower-cased copy, and offsets found there also cut
  // the value from the original query, so the value keeps its case.
  const std::string lower = LowerCase(query);
  const std::size_t from = lower.find(" from ");
  const std::size_t where = lower.find(" where ");
  // The WHERE must follow the FROM; e.g. "select a from b where c = 'd'" gives class b, property c
  // and value d.
  if (!lower.starts_with("select ") || from == std::string::npos || where == std::string::npos || where < from) {
    return false;
  }
  q.Class = std::string(TrimView(std::string_view(lower).substr(from + 6, where - from - 6)));
  const std::size_t eq = lower.find('=', where);
  if (eq == std::string::npos) return false;
  q.Property = std::string(TrimView(std::string_view(lower).substr(where + 7, eq - where - 7)));
  const std::string_view rest = TrimView(std::string_view(query).substr(eq + 1));
  // After the equals sign, the rest of the query must be exactly one quoted literal, so any clause
  // after the value fails to parse.
  if (rest.size() < 2 || rest.front() != '\'' || rest.back() != '\'') return false;
  const std::string_view literal = rest.substr(1, rest.size() - 2);
  for (std::size_t i = 0; i < literal.size(); ++i) {
    // A backslash takes the next character as it stands, so each doubled backslash becomes one; a
    // lone backslash at the end is kept.
    if (literal[i] == '\\' && i + 1 < literal.size()) ++i;
    q.Value += literal[i];
  }
  return true;
}

int DriveIndex(const std::string& value) {
  constexpr std::string_view kPrefix = "\\\\.\\physicaldrive";
  const std::string lower = LowerCase(value);
  // The number after the case-insensitive prefix must have one to three digits, so indexes run
  // from 0 to 999; anything else gives -1.
  if (!lower.starts_with(kPrefix) || lower.size() == kPrefix.size() || lower.size() > kPrefix.size() + 3) return -1;
  int n = 0;
  for (char c : lower.substr(kPrefix.size())) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

class Object : public WbemObject {
 public:
  explicit Object(std::vector<WbemProperty> props) : props_(std::move(props)) {}
  std::vector<WbemProperty> Properties() override { return props_; }

 private:
  std::vector<WbemProperty> props_;
};

class ObjectSet : public WbemObjectSet {
 public:
  explicit ObjectSet(std::vector<std::vector<WbemProperty>> items) : items_(std::move(items)) {}
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  std::unique_ptr<WbemObject> FirstItem() override {
    // Each call copies the first property list into a new Object; an empty set gives nullptr.
    return items_.empty() ? nullptr : std::make_unique<Object>(items_.front());
  }

 private:
  std::vector<std::vector<WbemProperty>> items_;
};

class Services : public WbemServices {
 public:
  explicit Services(const LinuxDisks& disks) : disks_(disks) {}
  std::unique_ptr<WbemObjectSet> ExecQuery(std::string_view query, std::string_view language, int32_t) override {
    ParsedQuery q;
    if (!SameText(language, "WQL") || !ParseQuery(query, q)) throw Failure(FailureKind::Service, "Invalid query");
    const bool drive = q.Class == "win32_diskdrive" && q.Property == "deviceid";
    const bool media = q.Class == "win32_physicalmedia" && q.Property == "tag";
    if (!drive && !media) throw Failure(FailureKind::Service, "Invalid class");
    std::vector<std::vector<WbemProperty>> items;
    // A value that is no drive path, or an index past the end of WholeDisks, leaves items empty,
    // so the set reports Count 0 instead of raising.
    const int n = DriveIndex(q.Value);
    const std::vector<std::string> disks = disks_.WholeDisks();
    if (n >= 0 && static_cast<std::size_t>(n) < disks.size()) {
      const LinuxDiskFacts facts = disks_.Facts(disks[static_cast<std::size_t>(n)]);
      if (drive) {
        LinuxDiskGeometry g;
        // The node is opened read-only and non-blocking just for the geometry. A failed open
        // leaves fd at -1, which still goes to QueryGeometry but is never closed; when no geometry
        // comes back, DiskDriveProperties gets null and falls back to sysfs.
        const int fd = ::open(disks_.DeviceNode(facts.Name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const bool known = QueryGeometry(fd, g);
        if (fd >= 0) ::close(fd);
        items.push_back(DiskDriveProperties(n, facts, known ? &g : nullptr));
      } else {
        // The tag is rebuilt in upper case from the index rather than echoing the spelling of the
        // query.
        const std::string tag = "\\\\.\\PHYSICALDRIVE" + std::to_string(n);
        items.push_back({Text("SerialNumber", facts.Serial), Text("Tag", tag)});
      }
    }
    return std::make_unique<ObjectSet>(std::move(items));
  }

 private:
  const LinuxDisks& disks_;
};

class Locator : public WbemLocator {
 public:
  explicit Locator(const LinuxDisks& disks) : disks_(disks) {}
  std::unique_ptr<WbemServices> ConnectServer(std::string_view server, std::string_view nameSpace, std::string_view,
                                              std::string_view, std::string_view, std::string_view, int32_t) override {
    // Only the local machine is accepted; any other server name raises.
    if (!(server.empty() || server == "." || SameText(server, "localhost")))
      throw Failure(FailureKind::Service, "The RPC server is unavailable");
    if (!SameText(nameSpace, "root\\CIMV2")) throw Failure(FailureKind::Service, "Invalid namespace");
    return std::make_unique<Services>(disks_);
  }

 private:
  const LinuxDisks& disks_;
};

}  // namespace

// Geometry comes from the node when given, else from sysfs. When sysfs has no size either, only
// the bytes per sector are set and every size, count and geometry field stays 0. The list is
// written in name order, the order callers receive.
std::vector<WbemProperty> DiskDriveProperties(int index, const LinuxDiskFacts& f, const LinuxDiskGeometry* geometry) {
  LinuxDiskGeometry g;
  if (geometry != nullptr) {
    g = *geometry;
  } else if (!GeometryFromFacts(f, g)) {
    g.BytesPerSector = f.LogicalBlockSize;
  }
  const std::string id = "\\\\.\\PHYSICALDRIVE" + std::to_string(index);
  std::string model = f.Model;
  // A vendor other than ATA goes before the model, e.g. sdb gives "HL-DT-ST DVDRAM GH24NSD1"; the
  // vendor ATA is left out.
  if (!f.Vendor.empty() && f.Vendor != "ATA") model = f.Vendor + " " + f.Model;
  // Only a disk on the scsi bus whose vendor is ATA reports IDE; every other disk, NVMe and virtio
  // included, reports SCSI.
  const bool ata = f.Bus == "scsi" && f.Vendor == "ATA";
  // TotalSectors divides the size by the sector size, with 0 when the sector size is 0; e.g.
  // 976773168 * 512 bytes at 512 bytes per sector gives 976773168.
  return {
      U32("BytesPerSector", g.BytesPerSector),
      Text("Caption", model),
      Text("DeviceID", id),
      Text("FirmwareRevision", f.Revision),
      U32("Index", static_cast<uint32_t>(index)),
      Text("InterfaceType", ata ? "IDE" : "SCSI"),
      Text("MediaType", f.Removable ? "Removable Media" : "Fixed hard disk media"),
      Text("Model", model),
      Text("Name", id),
      U32("SectorsPerTrack", g.SectorsPerTrack),
      Text("SerialNumber", f.Serial),
      U64("Size", g.DiskSize),
      U64("TotalCylinders", g.Cylinders),
      U32("TotalHeads", g.Heads),
      U64("TotalSectors", g.BytesPerSector != 0 ? g.DiskSize / g.BytesPerSector : 0),
      U64("TotalTracks", g.Cylinders * g.Heads),
      U32("TracksPerCylinder", g.Heads),
  };
}

std::unique_ptr<WbemLocator> LinuxInstrumentation::CreateLocator() {
  return std::make_unique<Locator>(disks_);
}

Instrumentation& SystemInstrumentation() {
  // Created on first use and never deleted, so it stays valid until the process ends.
  static LinuxInstrumentation* instrumentation = new LinuxInstrumentation();
  return *instrumentation;
}

}  // namespace vor::platform
