// The Windows 9x method: IDENTIFY DEVICE through the legacy ATA task-file ports, word by word.
#include <array>

#include "vor/diskinfo/disk_context.h"
#include "vor/diskinfo/disk_methods.h"
#include "vor/diskinfo/method_support.h"
#include "vor/platform/port_io.h"

namespace vor {

using namespace diskinfo_detail;

namespace {

constexpr std::array<uint16_t, 4> kBasePorts = {0x1F0, 0x170, 0x1E8, 0x168};
constexpr uint32_t kErr = 0x01;
constexpr uint32_t kDrq = 0x08;
constexpr uint32_t kDrdy = 0x40;

}  // namespace

void GetDevInfo9x(TDiskContext& context, int n) {
  platform::PortIo& io = *context.Platform.Ports;
  context.RawType = false;
  uint32_t status = 0;
  const uint16_t base = kBasePorts[static_cast<std::size_t>(n / 2) % kBasePorts.size()];

  // Reads the status register until `done` holds; false when every read was used. A failed read
  // keeps the last status.
  const auto wait = [&](auto done) {
    for (int i = 0; i < kPortWaitReads; ++i) {
      io.PortRead(static_cast<uint16_t>(base + 7), 1, status);
      if (done(status)) return true;
    }
    return false;
  };
  const auto readyOrError = [](uint32_t s) { return (s & (kDrdy | kErr)) != 0; };

  if (!wait(readyOrError) || (status & kErr) != 0) Fail("No device!");
  io.PortWrite(static_cast<uint16_t>(base + 6), n % 2 == 0 ? 0xA0 : 0xB0, 1);
  if (!wait(readyOrError)) Fail("No device!");
  io.PortWrite(static_cast<uint16_t>(base + 7), 0xEC, 1);  // IDENTIFY DEVICE
  if (!wait(readyOrError)) Fail("No device!");
  io.PortWrite(static_cast<uint16_t>(base + 7), 0xA1, 1);  // IDENTIFY PACKET DEVICE
  const auto dataOrError = [](uint32_t s) { return (s & (kDrdy | kDrq)) == (kDrdy | kDrq) || (s & kErr) != 0; };
  if (!wait(dataOrError) || (status & kErr) != 0) Fail("No device!");

  context.ClearIdentifyHead();
  for (std::size_t w = 0; w < 256; ++w) {
    uint32_t value = IdentifyWord(context.Identify, w);
    io.PortRead(base, 2, value);
    SetIdentifyWord(context.Identify, w, static_cast<uint16_t>(value));
  }
  SwapIdentifyStrings(context.Identify);
}

}  // namespace vor
