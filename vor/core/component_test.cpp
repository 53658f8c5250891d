/*
 * Exercises TComponent ownership, destruction order, free notifications, naming rules,
 * design-state propagation and the IInterface without reference counting, then TCollection
 * insertion, indexing, deletion and Assign, and the error TPersistent::Assign raises between
 * unrelated classes. TWatcher appends a line to a shared log from its destructor and from
 * Notification, so a test can compare the whole log against the expected order of events. TItem
 * and THolder give the collection tests an item class with a value and an owner that supplies the
 * name path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/core/component.h"
#include "vor/core/exceptions.h"

namespace vor {
namespace {

// Records what it is told and whether it is gone.
class TWatcher : public TComponent {
  VOR_CLASS(TWatcher, TComponent)
  explicit TWatcher(TComponent* owner = nullptr, std::vector<std::string>* log = nullptr)
      : TComponent(owner), log_(log) {}
  // A derived destructor body runs before TComponent's destructor, so "destroyed X" is logged
  // before X's owned components are freed and before X's family is told.
  ~TWatcher() override {
    if (log_) log_->push_back("destroyed " + Name());
  }
  // Cleared when a remove notification names it, which is how a test sees that the notification
  // arrived.
  TComponent* Watched = nullptr;

 protected:
  void Notification(TComponent* c, TOperation op) override {
    TComponent::Notification(c, op);
    if (log_) log_->push_back(Name() + (op == opRemove ? " told remove " : " told insert ") + c->Name());
    // Clearing on opRemove keeps the pointer from dangling once the watched component is freed.
    if (op == opRemove && c == Watched) Watched = nullptr;
  }

 private:
  std::vector<std::string>* log_;
};

TEST(Component, OwnerFreesItsComponentsLastFirst) {
  std::vector<std::string> log;
  {
    TWatcher owner(nullptr, &log);
    owner.SetName("Owner");
    // Created with an owner, so the owner's destructor frees it and no delete is needed.
    auto* a = new TWatcher(&owner, &log);
    a->SetName("A");
    auto* b = new TWatcher(&owner, &log);
    b->SetName("B");
    EXPECT_EQ(owner.ComponentCount(), 2);
    // "b" finds "B" because the lookup ignores ASCII case.
    EXPECT_EQ(owner.FindComponent("b"), b);
    // Drops the insert notifications logged so far, so only the destruction sequence is compared.
    log.clear();
  }
  // The owner's own destructor body runs first; then its components go, last first.
  EXPECT_EQ(log, (std::vector<std::string>{"destroyed Owner", "destroyed B", "destroyed A"}));
}

TEST(Component, DeletingAnOwnedComponentLeavesTheOwnerAndTellsTheFamily) {
  std::vector<std::string> log;
  TWatcher owner(nullptr, &log);
  owner.SetName("Owner");
  auto* a = new TWatcher(&owner, &log);
  a->SetName("A");
  auto* b = new TWatcher(&owner, &log);
  b->SetName("B");
  log.clear();
  delete a;
  EXPECT_EQ(owner.ComponentCount(), 1);
  // The destructor body logs first, then sibling B, then the owner hears of the removal.
  EXPECT_EQ(log, (std::vector<std::string>{"destroyed A", "B told remove A", "Owner told remove A"}));
}

TEST(Component, FreeNotificationReachesAComponentOutsideTheFamily) {
  TWatcher watcher;
  watcher.SetName("W");
  {
    TWatcher target;
    target.SetName("T");
    watcher.Watched = &target;
    // When target leaves scope, watcher is told opRemove and resets Watched to nullptr.
    target.FreeNotification(&watcher);
    EXPECT_TRUE(target.ComponentState().Contains(csFreeNotification));
  }
  EXPECT_EQ(watcher.Watched, nullptr);
  // A withdrawn request is not honoured.
  TWatcher other;
  {
    TWatcher target;
    watcher.Watched = &target;
    target.FreeNotification(&watcher);
    // After withdrawal target's destruction sends nothing, so Watched keeps the address of the
    // freed target.
    target.RemoveFreeNotification(&watcher);
  }
  EXPECT_NE(watcher.Watched, nullptr);
  // Resets the stale address so nothing later reads through it.
  watcher.Watched = nullptr;
}

TEST(Component, StatesDuringDestruction) {
  struct TProbe : TComponent {
    using TComponent::TComponent;
    bool* sawOwnerDestroying = nullptr;
    ~TProbe() override { *sawOwnerDestroying = Owner() == nullptr; }  // already removed
  };
  bool seen = false;
  {
    TComponent owner;
    auto* p = new TProbe(&owner);
    p->sawOwnerDestroying = &seen;
    // Destroying marks the owner and every owned component before any destructor runs.
    owner.Destroying();
    EXPECT_TRUE(p->ComponentState().Contains(csDestroying));
  }
  EXPECT_TRUE(seen);
}

TEST(Component, Names) {
  TComponent owner;
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  a->SetName("Same");
  EXPECT_THROW(b->SetName("same"), EComponentError);  // siblings' names differ without case
  EXPECT_THROW(b->SetName("1abc"), EComponentError);
  EXPECT_THROW(b->SetName("a b"), EComponentError);
  // A leading underscore and a digit after the first character are accepted.
  b->SetName("_b2");
  // The empty name is accepted as well.
  b->SetName("");
  EXPECT_EQ(b->Name(), "");
}

TEST(Component, DesigningPropagatesToOwnedComponents) {
  TComponent owner;
  auto* child = new TComponent(&owner);
  owner.SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  auto* late = new TComponent(&owner);
  // A component inserted after SetDesigning also receives csDesigning, so the state reaches later
  // children too.
  EXPECT_TRUE(late->ComponentState().Contains(csDesigning));
}

TEST(Component, InterfacesWithoutReferenceCounting) {
  TComponent c;
  ComPtr<IInterface> i = ComPtr<IInterface>::QueryFrom(&c);
  // c lives on the stack; _AddRef and _Release answer -1 and never free it.
  ASSERT_TRUE(i);
  EXPECT_EQ(i->_AddRef(), -1);
  EXPECT_EQ(i->_Release(), -1);
}

class TItem : public TCollectionItem {
  VOR_CLASS(TItem, TCollectionItem)
  using TCollectionItem::TCollectionItem;
  std::string Value;
  VOR_PUBLISHED(VOR_FIELD(Value))
  void Assign(const TPersistent* source) override {
    // Only another TItem is copied; any other source, or none, goes to the base, which raises
    // EConvertError.
    if (const auto* o = source ? source->As<TItem>() : nullptr) {
      Value = o->Value;
      return;
    }
    TCollectionItem::Assign(source);
  }
};

class THolder : public TPersistent {
  VOR_CLASS(THolder, TPersistent)
  THolder() : items_(this, &TItem::StaticClass()) {}
  TOwnedCollection* Items() const { return const_cast<TOwnedCollection*>(&items_); }
  std::string GetNamePath() const override { return "Holder"; }
  VOR_PUBLISHED(VOR_READONLY(Items, Items))

 private:
  TOwnedCollection items_;
};

TEST(Collection, AddIndexDeleteAndAssign) {
  THolder h;
  auto* a = static_cast<TItem*>(h.Items()->Add());
  a->Value = "a";
  auto* b = static_cast<TItem*>(h.Items()->Add());
  b->Value = "b";
  // Inserting at 0 moves a to index 1 and b to 2, hence "Holder.Items[2]" below.
  auto* c = static_cast<TItem*>(h.Items()->Insert(0));
  c->Value = "c";
  EXPECT_EQ(h.Items()->Count(), 3);
  EXPECT_EQ(c->Index(), 0);
  EXPECT_EQ(a->Index(), 1);
  EXPECT_EQ(a->Collection(), h.Items());
  // IDs stay fixed while indices shift, so b is still found by its ID.
  EXPECT_EQ(h.Items()->FindItemID(b->ID()), b);
  EXPECT_EQ(b->GetNamePath(), "Holder.Items[2]");

  delete a;  // an item deleted on its own leaves the collection
  EXPECT_EQ(h.Items()->Count(), 2);
  EXPECT_EQ(h.Items()->ItemAs<TItem>(1)->Value, "b");

  THolder copy;
  copy.Items()->Add();
  // The item added first is not kept: afterwards copy holds exactly the source's two items.
  copy.Items()->Assign(h.Items());
  ASSERT_EQ(copy.Items()->Count(), 2);
  EXPECT_EQ(copy.Items()->ItemAs<TItem>(0)->Value, "c");
  EXPECT_NE(copy.Items()->Items(0), h.Items()->Items(0));  // copies, not shared items
  h.Items()->Delete(0);
  EXPECT_EQ(h.Items()->Count(), 1);
  EXPECT_THROW(h.Items()->Items(5), EListError);
}

TEST(Persistent, AssignBetweenUnrelatedClassesFails) {
  THolder h;
  TItem item;
  try {
    item.Assign(&h);
    FAIL();
  } catch (const EConvertError& e) {
    // The message names the source class first, then the destination class.
    EXPECT_STREQ(e.what(), "Cannot assign a THolder to a TItem");
  }
  EXPECT_THROW(item.Assign(nullptr), EConvertError);
}

}  // namespace
}  // namespace vor
