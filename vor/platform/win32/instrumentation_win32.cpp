// Management instrumentation on Windows: the WMI scripting objects (SWbemLocator and what it
// hands out) over COM. COM must already be initialised on the calling thread; a failed call
// throws a Failure whose text carries the HRESULT.
#include <objbase.h>
#include <oleauto.h>
#include <wbemdisp.h>
#include <windows.h>

#include <string>

#include "vor/platform/codepage.h"
#include "vor/platform/failure.h"
#include "vor/platform/instrumentation.h"
#include "vor/platform/win32/com_ref.h"
#include "vor/text/format.h"

namespace vor::platform {

namespace {

// The interface identities, given here so that no import library of GUIDs is needed.
const GUID kClsidSWbemLocator = {0x76A64158, 0xCB41, 0x11D1, {0x8B, 0x02, 0x00, 0x60, 0x08, 0x06, 0xD9, 0xB6}};
const GUID kIidISWbemLocator = {0x76A6415B, 0xCB41, 0x11D1, {0x8B, 0x02, 0x00, 0x60, 0x08, 0x06, 0xD9, 0xB6}};
const GUID kIidISWbemObject = {0x76A6415A, 0xCB41, 0x11D1, {0x8B, 0x02, 0x00, 0x60, 0x08, 0x06, 0xD9, 0xB6}};
const GUID kIidISWbemProperty = {0x1A388F98, 0xD4BA, 0x11D1, {0x8B, 0x09, 0x00, 0x60, 0x08, 0x06, 0xD9, 0xB6}};
const GUID kIidIEnumVARIANT = {0x00020404, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

void Check(::HRESULT hr, const char* what) {
  if (FAILED(hr)) throw Failure(FailureKind::Service, Format("%s failed (0x%08X)", what, static_cast<uint32_t>(hr)));
}

class Bstr {
 public:
  explicit Bstr(std::string_view text) {
    const std::u16string wide = AnsiToWide(text);
    b_ = ::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()), static_cast<UINT>(wide.size()));
  }
  ~Bstr() { ::SysFreeString(b_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return b_; }

 private:
  BSTR b_ = nullptr;
};

class ScopedVariant {
 public:
  ScopedVariant() { ::VariantInit(&v); }
  ~ScopedVariant() { ::VariantClear(&v); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
  VARIANT v;
};

std::string FromBstr(BSTR b) {
  if (b == nullptr) return {};
  return WideToAnsi(std::u16string_view(reinterpret_cast<const char16_t*>(b), ::SysStringLen(b)));
}

WbemValue Scalar(VARTYPE vt, const void* p) {
  switch (vt) {
    case VT_EMPTY:
      return WbemValue();
    case VT_NULL:
      return WbemValue::Null();
    case VT_I1:
      return WbemValue::FromInteger(*static_cast<const int8_t*>(p));
    case VT_UI1:
      return WbemValue::FromInteger(*static_cast<const uint8_t*>(p));
    case VT_I2:
      return WbemValue::FromInteger(*static_cast<const int16_t*>(p));
    case VT_UI2:
      return WbemValue::FromInteger(*static_cast<const uint16_t*>(p));
    case VT_I4:
    case VT_INT:
      return WbemValue::FromInteger(*static_cast<const int32_t*>(p));
    case VT_UI4:
    case VT_UINT:
      return WbemValue::FromInteger(*static_cast<const uint32_t*>(p));
    case VT_I8:
      return WbemValue::FromInteger(*static_cast<const int64_t*>(p));
    case VT_R4:
      return WbemValue::FromFloat(*static_cast<const float*>(p));
    case VT_R8:
      return WbemValue::FromFloat(*static_cast<const double*>(p));
    case VT_BOOL:
      return WbemValue::FromBoolean(*static_cast<const VARIANT_BOOL*>(p) != VARIANT_FALSE);
    case VT_BSTR:
      return WbemValue::FromText(FromBstr(*static_cast<const BSTR*>(p)));
    default:
      throw Failure(FailureKind::Service, Format("Unsupported variant type %d", static_cast<int>(vt)));
  }
}

const void* ScalarData(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_I1:
      return &V_I1(&v);
    case VT_UI1:
      return &V_UI1(&v);
    case VT_I2:
      return &V_I2(&v);
    case VT_UI2:
      return &V_UI2(&v);
    case VT_I4:
      return &V_I4(&v);
    case VT_INT:
      return &V_INT(&v);
    case VT_UI4:
      return &V_UI4(&v);
    case VT_UINT:
      return &V_UINT(&v);
    case VT_I8:
      return &V_I8(&v);
    case VT_R4:
      return &V_R4(&v);
    case VT_R8:
      return &V_R8(&v);
    case VT_BOOL:
      return &V_BOOL(&v);
    case VT_BSTR:
      return &V_BSTR(&v);
    default:
      return nullptr;
  }
}

WbemValue FromVariant(const VARIANT& v) {
  if ((V_VT(&v) & VT_ARRAY) == 0) return Scalar(V_VT(&v), ScalarData(v));
  SAFEARRAY* sa = V_ARRAY(&v);
  const VARTYPE element = V_VT(&v) & VT_TYPEMASK;
  if (sa == nullptr || ::SafeArrayGetDim(sa) != 1) return WbemValue::Null();
  LONG low = 0, high = -1;
  Check(::SafeArrayGetLBound(sa, 1, &low), "SafeArrayGetLBound");
  Check(::SafeArrayGetUBound(sa, 1, &high), "SafeArrayGetUBound");
  std::vector<WbemValue> items;
  void* data = nullptr;
  Check(::SafeArrayAccessData(sa, &data), "SafeArrayAccessData");
  const UINT size = ::SafeArrayGetElemsize(sa);
  try {
    for (LONG i = low; i <= high; ++i) {
      const auto* item = static_cast<const uint8_t*>(data) + static_cast<std::size_t>(i - low) * size;
      items.push_back(element == VT_VARIANT ? FromVariant(*reinterpret_cast<const VARIANT*>(item))
                                            : Scalar(element, item));
    }
  } catch (...) {
    ::SafeArrayUnaccessData(sa);
    throw;
  }
  ::SafeArrayUnaccessData(sa);
  return WbemValue::FromArray(std::move(items));
}

// The first item of an enumerable collection, as interface I; empty when Next gives nothing.
template <class I>
ComRef<I> NextAs(IEnumVARIANT* e, const GUID& iid) {
  ScopedVariant item;
  ULONG fetched = 0;
  if (e->Next(1, &item.v, &fetched) != S_OK || fetched != 1) return {};
  if (V_VT(&item.v) != VT_DISPATCH || V_DISPATCH(&item.v) == nullptr) return {};
  ComRef<I> out;
  Check(V_DISPATCH(&item.v)->QueryInterface(iid, reinterpret_cast<void**>(out.Out())), "QueryInterface");
  return out;
}

ComRef<IEnumVARIANT> Enumerator(IUnknown* unknown) {
  ComRef<IUnknown> u(unknown);
  ComRef<IEnumVARIANT> e;
  Check(u->QueryInterface(kIidIEnumVARIANT, reinterpret_cast<void**>(e.Out())), "QueryInterface(IEnumVARIANT)");
  return e;
}

class Object : public WbemObject {
 public:
  explicit Object(ComRef<ISWbemObject> o) : o_(std::move(o)) {}
  std::vector<WbemProperty> Properties() override {
    ComRef<ISWbemPropertySet> set;
    Check(o_->get_Properties_(set.Out()), "Properties_");
    IUnknown* unknown = nullptr;
    Check(set->get__NewEnum(&unknown), "_NewEnum");
    ComRef<IEnumVARIANT> e = Enumerator(unknown);
    std::vector<WbemProperty> out;
    for (;;) {
      ComRef<ISWbemProperty> p = NextAs<ISWbemProperty>(e.Get(), kIidISWbemProperty);
      if (!p) break;
      WbemProperty prop;
      BSTR name = nullptr;
      Check(p->get_Name(&name), "Name");
      prop.Name = FromBstr(name);
      ::SysFreeString(name);
      ScopedVariant value;
      Check(p->get_Value(&value.v), "Value");
      prop.Value = FromVariant(value.v);
      WbemCimtypeEnum cim{};
      Check(p->get_CIMType(&cim), "CIMType");
      prop.CIMType = static_cast<int32_t>(cim);
      out.push_back(std::move(prop));
    }
    return out;
  }

 private:
  ComRef<ISWbemObject> o_;
};

class ObjectSet : public WbemObjectSet {
 public:
  explicit ObjectSet(ComRef<ISWbemObjectSet> s) : s_(std::move(s)) {}
  int32_t Count() override {
    LONG count = 0;
    Check(s_->get_Count(&count), "Count");
    return count;
  }
  std::unique_ptr<WbemObject> FirstItem() override {
    IUnknown* unknown = nullptr;
    Check(s_->get__NewEnum(&unknown), "_NewEnum");
    ComRef<IEnumVARIANT> e = Enumerator(unknown);
    ComRef<ISWbemObject> o = NextAs<ISWbemObject>(e.Get(), kIidISWbemObject);
    if (!o) return nullptr;
    return std::make_unique<Object>(std::move(o));
  }

 private:
  ComRef<ISWbemObjectSet> s_;
};

class Services : public WbemServices {
 public:
  explicit Services(ComRef<ISWbemServices> s) : s_(std::move(s)) {}
  std::unique_ptr<WbemObjectSet> ExecQuery(std::string_view query, std::string_view language, int32_t flags) override {
    Bstr q(query), l(language);
    ComRef<ISWbemObjectSet> set;
    Check(s_->ExecQuery(q.Get(), l.Get(), flags, nullptr, set.Out()), "ExecQuery");
    return std::make_unique<ObjectSet>(std::move(set));
  }

 private:
  ComRef<ISWbemServices> s_;
};

class Locator : public WbemLocator {
 public:
  explicit Locator(ComRef<ISWbemLocator> l) : l_(std::move(l)) {}
  std::unique_ptr<WbemServices> ConnectServer(std::string_view server, std::string_view nameSpace,
                                              std::string_view user, std::string_view password, std::string_view locale,
                                              std::string_view authority, int32_t securityFlags) override {
    Bstr s(server), n(nameSpace), u(user), p(password), lc(locale), a(authority);
    ComRef<ISWbemServices> services;
    Check(l_->ConnectServer(s.Get(), n.Get(), u.Get(), p.Get(), lc.Get(), a.Get(), securityFlags, nullptr,
                            services.Out()),
          "ConnectServer");
    return std::make_unique<Services>(std::move(services));
  }

 private:
  ComRef<ISWbemLocator> l_;
};

class Win32Instrumentation : public Instrumentation {
 public:
  std::unique_ptr<WbemLocator> CreateLocator() override {
    ComRef<ISWbemLocator> locator;
    ComRef<IUnknown> running;
    if (SUCCEEDED(::GetActiveObject(kClsidSWbemLocator, nullptr, running.Out())) && running &&
        SUCCEEDED(running->QueryInterface(kIidISWbemLocator, reinterpret_cast<void**>(locator.Out())))) {
      return std::make_unique<Locator>(std::move(locator));
    }
    Check(::CoCreateInstance(kClsidSWbemLocator, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, kIidISWbemLocator,
                             reinterpret_cast<void**>(locator.Out())),
          "CoCreateInstance(SWbemLocator)");
    return std::make_unique<Locator>(std::move(locator));
  }
};

}  // namespace

Instrumentation& SystemInstrumentation() {
  static Win32Instrumentation instrumentation;
  return instrumentation;
}

}  // namespace vor::platform
