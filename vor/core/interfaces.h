// COM-shaped interfaces: IInterface, interface identifiers, the intrusive smart pointer ComPtr and
// TInterfacedObject.
//
// An interface is an abstract class deriving from IInterface that names its GUID with VOR_IID.
// Objects answer QueryInterface for the GUIDs they implement. Two lifetime policies exist, and an
// object has exactly one of them:
// - reference-counted objects (TInterfacedObject and its descendants: proxies, cloned messages)
//   start with count 0 and delete themselves when the last reference is released;
// - components answer interface queries but ignore reference counting (_AddRef/_Release answer
//   -1); their owner decides when they die.
//
// ComPtr<I> holds one reference: it adds one when it takes a pointer (unless adopted) and releases
// it when it lets go. QueryInterface hands out an added reference, as COM does.
#pragma once

#include <atomic>
#include <cstdint>
#include <tuple>
#include <utility>

#include "vor/core/guid.h"
#include "vor/core/object.h"
#include "vor/core/typeinfo.h"

// Names the GUID of an interface type, inside its declaration.
#define VOR_IID(text) static constexpr ::vor::TGUID IID = ::vor::TGUID::FromLiteral(text);

namespace vor {

// The result of an interface method: zero or positive for success, negative for failure. The
// codes have the values COM gives the same conditions. Windows code that talks to the system's
// COM uses the system's HRESULT and codes; both are 32-bit results, so a value passes between
// them unchanged.
using HResult = std::int32_t;

namespace hr {
inline constexpr HResult Ok = 0;
inline constexpr HResult OkFalse = 1;  // succeeded, and the answer is no
inline constexpr HResult NoInterface = static_cast<HResult>(0x80004002u);
inline constexpr HResult InvalidPointer = static_cast<HResult>(0x80004003u);
inline constexpr HResult Fail = static_cast<HResult>(0x80004005u);
inline constexpr HResult Unexpected = static_cast<HResult>(0x8000FFFFu);
inline constexpr HResult InvalidArg = static_cast<HResult>(0x80070057u);
inline constexpr HResult OutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult NoAggregation = static_cast<HResult>(0x80040110u);
inline constexpr HResult ClassNotAvailable = static_cast<HResult>(0x80040111u);
}  // namespace hr

inline constexpr bool Succeeded(HResult r) {
  return r >= 0;
}
inline constexpr bool Failed(HResult r) {
  return r < 0;
}

struct IInterface {
  VOR_IID("{00000000-0000-0000-C000-000000000046}")
  virtual HResult QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

template <class I>
constexpr const TGUID& IIDOf() {
  return I::IID;
}

template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT
  // Takes a new reference to `p`.
  ComPtr(I* p) : p_(p) {  // NOLINT: interface pointers convert, as in COM
    if (p_) p_->_AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  ComPtr(const ComPtr<J>& o) : ComPtr(static_cast<I*>(o.Get())) {}  // NOLINT
  ~ComPtr() { Reset(); }
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }

  // Takes over a reference the caller already holds (e.g. from QueryInterface).
  static ComPtr Adopt(I* p) {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  // Gives up the reference without releasing it.
  I* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (I* p = std::exchange(p_, nullptr)) p->_Release();
  }

  I* Get() const { return p_; }
  I* operator->() const { return p_; }
  I& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  bool operator==(const ComPtr& o) const { return p_ == o.p_; }
  bool operator==(std::nullptr_t) const { return p_ == nullptr; }

  // Asks `from` for interface I; empty when it does not implement it.
  template <class From>
  static ComPtr QueryFrom(From* from) {
    void* out = nullptr;
    if (from && from->QueryInterface(I::IID, &out) == hr::Ok && out) {
      return Adopt(static_cast<I*>(out));
    }
    return {};
  }

 private:
  I* p_ = nullptr;
};

// Queries `obj` for I and answers whether it implements it; `out` receives a reference.
template <class I, class From>
bool Supports(From* obj, ComPtr<I>& out) {
  out = ComPtr<I>::QueryFrom(obj);
  return static_cast<bool>(out);
}

namespace detail {
template <class I, class Self>
bool TryInterface(Self* self, const TGUID& iid, void** obj) {
  if (iid == I::IID) {
    I* p = static_cast<I*>(self);
    p->_AddRef();
    *obj = p;
    return true;
  }
  return false;
}
}  // namespace detail

// Answers a query for any of Is... (and IInterface, through the first of them).
template <class Self, class... Is>
HResult QueryInterfaceFor(Self* self, const TGUID& iid, void** obj) {
  if (!obj) return hr::InvalidPointer;
  *obj = nullptr;
  if ((detail::TryInterface<Is>(self, iid, obj) || ...)) return hr::Ok;
  if (iid == IInterface::IID) {
    using First = std::tuple_element_t<0, std::tuple<Is...>>;
    IInterface* p = static_cast<First*>(self);
    p->_AddRef();
    *obj = p;
    return hr::Ok;
  }
  return hr::NoInterface;
}

// A reference-counted object implementing IInterface. Descendants that implement more interfaces
// override QueryInterface (typically with QueryInterfaceFor) and call this one as a fallback.
class TInterfacedObject : public TObject, public IInterface {
  VOR_CLASS(TInterfacedObject, TObject)
  TInterfacedObject();
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  ~TInterfacedObject() override;

  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return ++refCount_; }
  int32_t _Release() override {
    const int32_t n = --refCount_;
    if (n == 0) delete this;
    return n;
  }
  int32_t RefCount() const { return refCount_; }

 private:
  std::atomic<int32_t> refCount_{0};
};

// Number of live objects of the library that a host could hold (reference-counted objects and
// components); the DLL's unload check reads it.
int32_t LiveObjectCount();
namespace detail {
void CountObject(int delta);
}

// The descriptor of a ComPtr<I> value (kind tkInterface).
template <class I>
const TTypeInfo* VorTypeInfo(ComPtr<I>*) {
  static const TTypeInfo* info = [] {
    TValueOps ops = detail::OpsFor<ComPtr<I>>();
    ops.GetInterface = [](const void* p) -> IInterface* {
      I* i = static_cast<const ComPtr<I>*>(p)->Get();
      if (i) i->_AddRef();
      return i;
    };
    ops.SetInterface = [](void* p, IInterface* v) { *static_cast<ComPtr<I>*>(p) = ComPtr<I>::QueryFrom(v); };
    return detail::MakeInterfaceTypeInfo(I::InterfaceName(), &I::IID, ops);
  }();
  return info;
}

// The XML node interface of XML-typed values. The document facility behind it is platform
// specific (vor/remoting); here only its identity and the two operations the system needs.
struct IXMLNode : IInterface {
  VOR_IID("{395950C0-7E5D-11D4-83DA-00C04F60B2DD}")
  static constexpr const char* InterfaceName() { return "IXMLNode"; }
  // The node's XML text (UTF-16).
  virtual WideString GetXML() = 0;
  // The node's tag name.
  virtual WideString GetNodeName() = 0;

 protected:
  ~IXMLNode() = default;
};

}  // namespace vor
