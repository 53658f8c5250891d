// Management instrumentation (platform layer): the scripting objects of the instrumentation
// service as the disk reader's instrumentation method drives them: a locator that connects to a
// namespace, a query that yields a set of objects, and each object's properties with name, value
// and CIM type.
//
// Contract:
// - Any failure of the service or of a call (what the automation objects report as an error) is
//   thrown as a Failure of kind Service (vor/platform/failure.h); the caller decides what it becomes.
// - Objects handed out are owned by the caller and released when it lets them go; a locator and
//   everything obtained through it may be used only while the Instrumentation lives.
// - Property values are plain values (WbemValue) as automation delivers them (64-bit unsigned
//   numbers as text; a missing value as a null); CIMType is the CIM type code (8 string, 19 uint32,
//   21 uint64...).
// - Backends: win32 the WMI scripting objects over COM (COM must already be initialised on the
//   calling thread); posix answers the disk queries from what Linux knows about its disks (see
//   vor/platform/posix/linux_disks.h); fake scripted property lists
//   (vor/platform/fake/fake_instrumentation.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vor::platform {

// A property value as automation delivers it: nothing, a null, a whole number (every integer width,
// signed or not, up to 64 bits signed), a floating-point number, a truth value, a text, or an array
// of such values. Only the member that Type names is meaningful.
struct WbemValue {
  enum class Kind : uint8_t { Empty, Null, Integer, Float, Boolean, Text, Array };
  Kind Type = Kind::Empty;
  int64_t Integer = 0;
  double Float = 0;
  bool Boolean = false;
  std::string Text;
  std::vector<WbemValue> Elements;  // an array's items in index order

  static WbemValue Null() { return Make(Kind::Null); }
  static WbemValue FromInteger(int64_t v) {
    WbemValue r = Make(Kind::Integer);
    r.Integer = v;
    return r;
  }
  static WbemValue FromFloat(double v) {
    WbemValue r = Make(Kind::Float);
    r.Float = v;
    return r;
  }
  static WbemValue FromBoolean(bool v) {
    WbemValue r = Make(Kind::Boolean);
    r.Boolean = v;
    return r;
  }
  static WbemValue FromText(std::string v) {
    WbemValue r = Make(Kind::Text);
    r.Text = std::move(v);
    return r;
  }
  static WbemValue FromArray(std::vector<WbemValue> items) {
    WbemValue r = Make(Kind::Array);
    r.Elements = std::move(items);
    return r;
  }

 private:
  static WbemValue Make(Kind kind) {
    WbemValue r;
    r.Type = kind;
    return r;
  }
};

struct WbemProperty {
  std::string Name;
  WbemValue Value;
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
