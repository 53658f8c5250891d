// ComRef<T>: one reference to a system COM object (IUnknown's AddRef and Release), the holder the
// win32 backends share. The library's own interfaces use vor::ComPtr instead.
#pragma once

#include <objbase.h>

#include <utility>

namespace vor::platform {

template <class T>
class ComRef {
 public:
  ComRef() = default;
  // Takes over a reference the caller holds.
  explicit ComRef(T* p) : p_(p) {}
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ComRef(ComRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComRef& operator=(ComRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~ComRef() {
    if (p_) p_->Release();
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Releases the reference held, if any, and answers where a call may store a new one.
  T** Out() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
    return &p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace vor::platform
