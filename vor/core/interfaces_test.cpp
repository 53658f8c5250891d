/*
 * Checks reference-counted interface lifetime. A class that implements two interfaces over
 * TInterfacedObject is held through ComPtr values that query, copy, move, detach and adopt it,
 * while the tests watch its reference count, the live-object count and when its destructor runs.
 */
#include <gtest/gtest.h>

#include "vor/core/interfaces.h"

namespace vor {
namespace {

struct IGreeter : IInterface {
  VOR_IID("{11111111-2222-3333-4444-555555555555}")
  virtual int Greet() = 0;

 protected:
  ~IGreeter() = default;
};

struct ICounter : IInterface {
  VOR_IID("{AAAAAAAA-2222-3333-4444-555555555555}")
  virtual int Count() = 0;

 protected:
  ~ICounter() = default;
};

// TGreeter does not list this interface in QueryInterfaceFor, so querying for it must fail.
struct INotThere : IInterface {
  VOR_IID("{BBBBBBBB-2222-3333-4444-555555555555}")

 protected:
  ~INotThere() = default;
};

class TGreeter : public TInterfacedObject, public IGreeter, public ICounter {
  VOR_CLASS(TGreeter, TInterfacedObject)
  explicit TGreeter(bool* destroyed) : destroyed_(destroyed) {}
  // Sets the caller's flag, so a test can see exactly when the last reference went away.
  ~TGreeter() override { *destroyed_ = true; }
  HResult QueryInterface(const TGUID& iid, void** obj) override {
    return QueryInterfaceFor<TGreeter, IGreeter, ICounter>(this, iid, obj);
  }
  int32_t _AddRef() override { return TInterfacedObject::_AddRef(); }
  int32_t _Release() override { return TInterfacedObject::_Release(); }
  int Greet() override { return 1; }
  // Reports the current reference count, so a test can read it through the interface.
  int Count() override { return RefCount(); }

 private:
  bool* destroyed_;
};

TEST(Interfaces, ReferenceCountedLifetime) {
  bool destroyed = false;
  const int32_t liveBefore = LiveObjectCount();
  {
    ComPtr<IGreeter> g(new TGreeter(&destroyed));
    EXPECT_EQ(LiveObjectCount(), liveBefore + 1);
    ComPtr<ICounter> c = ComPtr<ICounter>::QueryFrom(g.Get());
    ASSERT_TRUE(c);
    // g and c each hold one reference here, hence 2.
    EXPECT_EQ(c->Count(), 2);
    ComPtr<IInterface> unk = ComPtr<IInterface>::QueryFrom(g.Get());
    EXPECT_TRUE(unk);
    // Starts non-null so the check below shows that a failed query clears the out pointer.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(g->QueryInterface(INotThere::IID, &out), hr::NoInterface);
    EXPECT_EQ(out, nullptr);
    g.Reset();
    EXPECT_FALSE(destroyed);  // still referenced through c and unk
  }
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(LiveObjectCount(), liveBefore);
}

TEST(Interfaces, ComPtrCopyMoveAndAdopt) {
  bool destroyed = false;
  auto* raw = new TGreeter(&destroyed);
  ComPtr<IGreeter> a(raw);
  ComPtr<IGreeter> b = a;
  EXPECT_EQ(raw->RefCount(), 2);
  // A move hands the reference over without AddRef, so the count stays 2 and b is left empty.
  ComPtr<IGreeter> c = std::move(b);
  EXPECT_EQ(raw->RefCount(), 2);
  EXPECT_FALSE(b);
  // Detach gives up the pointer without releasing it; Adopt then takes it over without AddRef, so
  // the count stays 2 through both steps.
  IGreeter* detached = c.Detach();
  EXPECT_EQ(raw->RefCount(), 2);
  ComPtr<IGreeter> adopted = ComPtr<IGreeter>::Adopt(detached);
  EXPECT_EQ(raw->RefCount(), 2);
  a = nullptr;
  adopted = nullptr;
  // a and adopted held the last two references.
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace vor
