// A scripted port space for tests: per status port a sequence of values (the last one repeats),
// per data port a sequence of 16-bit words, and a log of every write and of the reads per port.
// Unscripted ports read as a floating bus (0xFF); with Available false every access fails.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "vor/platform/os_version.h"
#include "vor/platform/port_io.h"

namespace vor::platform {

class FakePortIo : public PortIo {
 public:
  struct Write {
    uint16_t Port = 0;
    uint32_t Value = 0;
    int Size = 0;
    bool operator==(const Write&) const = default;
  };

  bool Available = true;
  void SetSequence(uint16_t port, std::vector<uint32_t> values) { scripts_[port] = {std::move(values), 0}; }

  const std::vector<Write>& Writes() const { return writes_; }
  int Reads(uint16_t port) const;

  bool PortRead(uint16_t port, int size, uint32_t& value) override;
  bool PortWrite(uint16_t port, uint32_t value, int size) override;

 private:
  struct Script {
    std::vector<uint32_t> Values;
    std::size_t Next = 0;
  };
  std::map<uint16_t, Script> scripts_;
  std::map<uint16_t, int> reads_;
  std::vector<Write> writes_;
};

// A fixed answer to GetVersionEx.
class FakeOsVersion : public OsVersion {
 public:
  explicit FakeOsVersion(uint32_t platformId = kVerPlatformWin32Nt) { Info.PlatformId = platformId; }
  OsVersionInfo Info;
  bool Fails = false;
  bool GetVersionEx(OsVersionInfo& info) override {
    if (Fails) return false;
    info = Info;
    return true;
  }
};

}  // namespace vor::platform
