#include "vor/core/owned.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vor {
namespace {

// Counts its deletions and runs a callback from its destructor.
struct Tracked {
  explicit Tracked(int& aDeleted, std::function<void()> anOnDelete = {})
      : deleted(aDeleted), onDelete(std::move(anOnDelete)) {}
  ~Tracked() {
    ++deleted;
    if (onDelete) onDelete();
  }
  int& deleted;
  std::function<void()> onDelete;
};

TEST(OwnedOrBorrowed, AnOwnedObjectGoesWithItsHolderABorrowedOneStays) {
  int deleted = 0;
  Tracked borrowed(deleted);
  {
    auto h = TOwnedOrBorrowed<Tracked>::Borrow(&borrowed);
    EXPECT_FALSE(h.Owned());
    EXPECT_EQ(h.Get(), &borrowed);
    h = TOwnedOrBorrowed<Tracked>(std::make_unique<Tracked>(deleted));  // the borrowed one stays
    EXPECT_TRUE(h.Owned());
    EXPECT_EQ(deleted, 0);
    TOwnedOrBorrowed<Tracked> moved(std::move(h));
    EXPECT_FALSE(h);
    EXPECT_TRUE(moved.Owned());
    moved = TOwnedOrBorrowed<Tracked>::Borrow(&borrowed);  // the owned one goes
    EXPECT_EQ(deleted, 1);
    moved = TOwnedOrBorrowed<Tracked>(std::make_unique<Tracked>(deleted));
  }
  EXPECT_EQ(deleted, 2);  // the last owned one went with the holder
}

TEST(OwnedOrBorrowed, AnOwnedObjectCanBeHandedBack) {
  int deleted = 0;
  TOwnedOrBorrowed<Tracked> h(std::make_unique<Tracked>(deleted));
  Tracked* raw = h.Get();
  std::unique_ptr<Tracked> back = h.ReleaseOwnership();
  EXPECT_EQ(back.get(), raw);
  EXPECT_FALSE(h.Owned());
  EXPECT_EQ(h.Get(), raw);  // still pointed to, now borrowed
  h.Reset();
  EXPECT_EQ(deleted, 0);
}

// An object whose destructor reaches back to its holder (as a component's removal notice does)
// finds the holder already holding its new value.
TEST(OwnedOrBorrowed, TheHolderHoldsItsNewValueWhileTheOldObjectIsDeleted) {
  int deleted = 0;
  TOwnedOrBorrowed<Tracked> h;
  Tracked* seen = reinterpret_cast<Tracked*>(1);
  h = TOwnedOrBorrowed<Tracked>(std::make_unique<Tracked>(deleted, [&] { seen = h.Get(); }));
  Tracked next(deleted);
  h = TOwnedOrBorrowed<Tracked>::Borrow(&next);
  EXPECT_EQ(seen, &next);
  h = TOwnedOrBorrowed<Tracked>(std::make_unique<Tracked>(deleted, [&] {
    seen = h.Get();
    h.Reset();  // a removal notice that clears the holder again does no harm
  }));
  h.Reset();
  EXPECT_EQ(seen, nullptr);
  EXPECT_EQ(deleted, 2);
}

}  // namespace
}  // namespace vor
