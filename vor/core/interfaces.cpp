/*
 * CountObject shifts one process-wide atomic counter that LiveObjectCount reads;
 * TInterfacedObject's constructor and destructor step it by one.
 */
#include "vor/core/interfaces.h"

namespace vor {

namespace {
std::atomic<int32_t> liveObjects{0};
}

int32_t LiveObjectCount() {
  return liveObjects.load();
}
void detail::CountObject(int delta) {
  liveObjects += delta;
}

TInterfacedObject::TInterfacedObject() {
  detail::CountObject(1);
}
TInterfacedObject::~TInterfacedObject() {
  detail::CountObject(-1);
}

HResult TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return hr::InvalidPointer;
  *obj = nullptr;
  // Only IInterface is answered here; success adds a reference the caller must release.
  if (iid == IInterface::IID) {
    _AddRef();
    *obj = static_cast<IInterface*>(this);
    return hr::Ok;
  }
  return hr::NoInterface;
}

}  // namespace vor
