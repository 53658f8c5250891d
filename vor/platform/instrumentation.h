// Management instrumentation (platform layer): the scripting objects of the instrumentation
// service as the disk reader's instrumentation method drives them: a locator that connects to a
// namespace, a query that yields a set of objects, and each object's properties with name, value
// and CIM type.
//
// Contract:
// - Any failure of the service or of a call (what the automation objects report as an error) is
//   thrown as an exception; the caller decides what it becomes.
// - Objects handed out are owned by the caller and released when it lets them go; a locator and
//   everything obtained through it may be used only while the Instrumentation lives.
// - Property values are Variants as automation delivers them (64-bit unsigned numbers as text;
//   a missing value as a null); CIMType is the CIM type code (8 string, 19 uint32, 21 uint64...).
// - Backends: win32 the WMI scripting objects over COM (COM must already be initialised on the
//   calling thread); posix answers the disk queries from what Linux knows about its disks (see
//   vor/platform/posix/linux_disks.h); fake scripted property lists
//   (vor/platform/fake/fake_instrumentation.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/variant.h"

namespace vor::platform {

struct WbemProperty {
  std::string Name;
  Variant Value;
  int32_t CIMType = 0;
};

class WbemObject {
 public:
  virtual ~WbemObject() = default;
  // Properties_, enumerated in the order the service delivers them.
  virtual std::vector<WbemProperty> Properties() = 0;
};

class WbemObjectSet {
 public:
  virtual ~WbemObjectSet() = default;
  virtual int32_t Count() = 0;
  // One step of the set's enumerator (_NewEnum, then Next for one item): the next object, or
  // nullptr when Next did not return success. Each call takes a fresh enumerator's first item.
  virtual std::unique_ptr<WbemObject> FirstItem() = 0;
};

class WbemServices {
 public:
  virtual ~WbemServices() = default;
  virtual std::unique_ptr<WbemObjectSet> ExecQuery(std::string_view query, std::string_view language,
                                                   int32_t flags) = 0;
};

class WbemLocator {
 public:
  virtual ~WbemLocator() = default;
  virtual std::unique_ptr<WbemServices> ConnectServer(std::string_view server, std::string_view nameSpace,
                                                      std::string_view user, std::string_view password,
                                                      std::string_view locale, std::string_view authority,
                                                      int32_t securityFlags) = 0;
};

class Instrumentation {
 public:
  virtual ~Instrumentation() = default;
  // The locator wrapper: a running registered locator when there is one, else a new one.
  virtual std::unique_ptr<WbemLocator> CreateLocator() = 0;
};

Instrumentation& SystemInstrumentation();

}  // namespace vor::platform
