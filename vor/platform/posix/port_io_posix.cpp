// Port access on Linux: ioperm for the port's range, then one in/out instruction. Without the
// permission (no CAP_SYS_RAWIO, or not x86) every access fails.
#include "vor/platform/port_io.h"

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace vor::platform {

namespace {

class PosixPortIo : public PortIo {
 public:
  // Permission is asked for exactly the width's range of ports starting at port, then dropped
  // after the access; the result of the drop is not checked.
  bool PortRead(uint16_t port, int size, uint32_t& value) override {
#if defined(__x86_64__) || defined(__i386__)
    const int width = Width(size);
    if (::ioperm(port, static_cast<unsigned long>(width), 1) != 0) return false;
    if (width == 1) value = ::inb(port);
    if (width == 2) value = ::inw(port);
    if (width == 4) value = ::inl(port);
    ::ioperm(port, static_cast<unsigned long>(width), 0);
    return true;
#else
    (void)port;
    (void)size;
    (void)value;
    // Without x86 port instructions, every read and write fails.
    return false;
#endif
  }

  bool PortWrite(uint16_t port, uint32_t value, int size) override {
#if defined(__x86_64__) || defined(__i386__)
    const int width = Width(size);
    if (::ioperm(port, static_cast<unsigned long>(width), 1) != 0) return false;
    if (width == 1) ::outb(static_cast<unsigned char>(value), port);
    if (width == 2) ::outw(static_cast<unsigned short>(value), port);
    if (width == 4) ::outl(value, port);
    ::ioperm(port, static_cast<unsigned long>(width), 0);
    return true;
#else
    (void)port;
    (void)value;
    (void)size;
    return false;
#endif
  }

 private:
  // Any size other than 2 or 4 counts as 1 byte; e.g. size 3 reads or writes a single byte.
  static int Width(int size) {
    return size == 2 || size == 4 ? size : 1;
  }
};

}  // namespace

PortIo& SystemPortIo() {
  static PosixPortIo ports;
  return ports;
}

}  // namespace vor::platform
