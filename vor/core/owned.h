// TOwnedOrBorrowed<T>: a pointer to an object that it either owns (and deletes) or borrows.
//
// For the places where an object is sometimes made by its user and sometimes handed in by the
// caller: the ownership travels with the pointer in one value instead of a pointer and a flag.
// Replacing or resetting the holder deletes an owned object and leaves a borrowed one alone; the
// holder already holds its new value when the old object's destructor runs.
#pragma once

#include <memory>
#include <utility>

namespace vor {

template <class T>
class TOwnedOrBorrowed {
 public:
  TOwnedOrBorrowed() = default;
  // Owns `anObject` (may be null: then holds nothing).
  explicit TOwnedOrBorrowed(std::unique_ptr<T> anObject) : ptr_(anObject.get()), owned_(std::move(anObject)) {}
  // Borrows `anObject`, which must outlive the holder's use of it.
  static TOwnedOrBorrowed Borrow(T* anObject) {
    TOwnedOrBorrowed h;
    h.ptr_ = anObject;
    return h;
  }

  TOwnedOrBorrowed(TOwnedOrBorrowed&& other) noexcept
      : ptr_(std::exchange(other.ptr_, nullptr)), owned_(std::move(other.owned_)) {}
  TOwnedOrBorrowed& operator=(TOwnedOrBorrowed&& other) noexcept {
    if (this != &other) {
      std::unique_ptr<T> old = std::move(owned_);
      owned_ = std::move(other.owned_);
      ptr_ = std::exchange(other.ptr_, nullptr);
    }
    return *this;
  }
  TOwnedOrBorrowed(const TOwnedOrBorrowed&) = delete;
  TOwnedOrBorrowed& operator=(const TOwnedOrBorrowed&) = delete;

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  // True when the holder deletes the object it points to.
  bool Owned() const { return owned_ != nullptr; }

  // Deletes an owned object; the holder then holds nothing.
  void Reset() {
    std::unique_ptr<T> old = std::move(owned_);
    ptr_ = nullptr;
  }
  // Hands an owned object over to the caller (null when borrowed); the holder keeps pointing to
  // it, as borrowed.
  std::unique_ptr<T> ReleaseOwnership() { return std::move(owned_); }

 private:
  T* ptr_ = nullptr;
  std::unique_ptr<T> owned_;
};

}  // namespace vor
