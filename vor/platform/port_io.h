// Processor I/O ports (platform layer): single reads and writes of 1, 2 or 4 bytes, for the disk
// reader's legacy ATA task-file method.
//
// Contract:
// - Each operation performs one port access and reports whether it could; a failed read leaves
//   `value` untouched. Sizes other than 1, 2 and 4 count as 1.
// - Backends: posix uses ioperm/inb/outb where the process is allowed to (x86 only), win32 a
//   temporary call gate on the Windows 9x family only (on the NT family every access fails), fake
//   a scripted port space (vor/platform/fake/fake_port_io.h).
// - Writing to a controller's ports behind the back of the operating system's own driver can
//   disturb it; only the disk reader's explicit 9x method uses this facility.
#pragma once

#include <cstdint>

namespace vor::platform {

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual bool PortRead(uint16_t port, int size, uint32_t& value) = 0;
  virtual bool PortWrite(uint16_t port, uint32_t value, int size) = 0;
};

PortIo& SystemPortIo();

}  // namespace vor::platform
