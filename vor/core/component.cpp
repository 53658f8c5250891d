/*
 * Implements assignment between persistent objects, a tree of owned components and collections of
 * items. Assign works in two steps: the source's AssignTo runs first, and if neither side handles
 * the copy, an error is thrown. A component owns its children, deletes them when it is destroyed,
 * keeps their names unique through SameText, and passes insert and remove notices down the tree.
 * Free-notification links are kept on both sides, so whichever component is destroyed first tells
 * the other. A collection gives each item an ID that only grows; changes call Update only while no
 * BeginUpdate is open.
 */
#include "vor/core/component.h"

#include <algorithm>

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vor {

// ---- TPersistent ----

TPersistent::~TPersistent() = default;

// A null source goes straight to the error, which then names the source "nil".
void TPersistent::Assign(const TPersistent* source) {
  if (source) {
    source->AssignTo(this);
    return;
  }
  AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const {
  dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
  const std::string sourceName = source ? std::string(source->ClassName()) : std::string("nil");
  throw EConvertError::CreateFmt("Cannot assign a %s to a %s", sourceName, ClassName());
}

std::string TPersistent::GetNamePath() const {
  return std::string(ClassName());
}

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) {
  detail::CountObject(1);
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Marks this component and all its descendants as destroying before any notice goes out.
  Destroying();
  // Tell every component that asked to be told, last first; each drops its reference to us.
  while (!freeNotifies_.empty()) {
    // The other side is unlinked before it is told, so its handler sees no link back to this
    // component.
    TComponent* other = freeNotifies_.back();
    freeNotifies_.pop_back();
    auto& theirs = other->freeNotifies_;
    theirs.erase(std::remove(theirs.begin(), theirs.end(), this), theirs.end());
    other->Notification(this, opRemove);
  }
  // Children go first, while the owner is still attached.
  DestroyComponents();
  if (owner_) owner_->RemoveComponent(this);
  detail::CountObject(-1);
}

void TComponent::Destroying() {
  // Stops the recursion at subtrees that are already marked.
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // A child that others watch leaves with a notice to the family; others leave quietly.
    if (c->state_.Contains(csFreeNotification) || state_.Contains(csDesigning)) {
      RemoveComponent(c);
    } else {
      Remove(c);
    }
    delete c;
  }
}

namespace {
// Accepts ASCII only: a letter or underscore first, then letters, digits or underscores. "Button1"
// passes and "1Button" fails.
bool IsValidIdent(std::string_view s) {
  if (s.empty()) return false;
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0])) return false;
  for (char c : s) {
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}
}  // namespace

TEventHandlers& TComponent::Handlers() {
  // Created on first use.
  if (!handlers_) handlers_ = std::make_unique<TEventHandlers>();
  return *handlers_;
}

void TComponent::SetName(const std::string& name) {
  if (name == name_) return;
  // An empty name is allowed and means unnamed.
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError::CreateFmt("'%s' is not a valid component name", name);
  }
  if (owner_ && !name.empty()) {
    TComponent* other = owner_->FindComponent(name);
    // Renaming to the same name with a different case finds this component, which is allowed.
    if (other && other != this) throw EComponentError::CreateFmt("A component named %s already exists", name);
  }
  name_ = name;
}

TComponent* TComponent::FindComponent(std::string_view name) const {
  // Unnamed components never match, so they never clash.
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

// Insert and Remove only change the list and owner_; they send no notice and do no checks.
void TComponent::Insert(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
}

void TComponent::Remove(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}

void TComponent::InsertComponent(TComponent* component) {
  if (!component) return;
  if (!component->name_.empty()) {
    TComponent* other = FindComponent(component->name_);
    if (other && other != component) {
      throw EComponentError::CreateFmt("A component named %s already exists", component->name_);
    }
  }
  // A component moving between owners leaves its old owner first, with that owner's notice.
  if (component->owner_) component->owner_->RemoveComponent(component);
  Insert(component);
  if (state_.Contains(csDesigning)) component->SetDesigning(true);
  Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
  // Components owned by someone else are ignored.
  if (!component || component->owner_ != this) return;
  Notification(component, opRemove);
  Remove(component);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
  // A component that leaves drops its free-notification links in both directions.
  if (operation == opRemove && component) RemoveFreeNotification(component);
  // Pass the news to the components we own (copy: a handler may change the list).
  const std::vector<TComponent*> children = components_;
  for (TComponent* c : children) {
    // Skips a child that an earlier handler removed.
    if (std::find(components_.begin(), components_.end(), c) != components_.end()) {
      c->Notification(component, operation);
    }
  }
}

void TComponent::FreeNotification(TComponent* component) {
  // Self and null are ignored, and duplicates are not added on either side.
  if (!component || component == this) return;
  if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
    freeNotifies_.push_back(component);
  }
  if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
      component->freeNotifies_.end()) {
    component->freeNotifies_.push_back(this);
  }
  state_.Include(csFreeNotification);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
  if (!component) return;
  RemoveNotification(component);
  component->RemoveNotification(this);
}

void TComponent::RemoveNotification(TComponent* c) {
  freeNotifies_.erase(std::remove(freeNotifies_.begin(), freeNotifies_.end(), c), freeNotifies_.end());
  // The flag lasts only while links exist.
  if (freeNotifies_.empty()) state_.Exclude(csFreeNotification);
}

void TComponent::SetSubComponent(bool value) {
  if (value) {
    style_.Include(csSubComponent);
  } else {
    style_.Exclude(csSubComponent);
  }
}

void TComponent::SetDesigning(bool value, bool setChildren) {
  if (value) {
    state_.Include(csDesigning);
  } else {
    state_.Exclude(csDesigning);
  }
  if (setChildren) {
    for (TComponent* c : components_) c->SetDesigning(value, true);
  }
}

void TComponent::SetLoading(bool value) {
  if (value) {
    state_.Include(csLoading);
  } else {
    state_.Exclude(csLoading);
  }
}

void TComponent::Loaded() {
  state_.Exclude(csLoading);
}

HResult TComponent::QueryInterface(const TGUID& iid, void** obj) {
  // The output is cleared before the lookup, so any miss leaves it null; only IInterface is
  // answered.
  if (!obj) return hr::InvalidPointer;
  *obj = nullptr;
  if (iid == IInterface::IID) {
    *obj = static_cast<IInterface*>(this);
    return hr::Ok;
  }
  return hr::NoInterface;
}

// ---- TCollectionItem ----

TCollectionItem::TCollectionItem(TCollection* collection) {
  SetCollection(collection);
}

TCollectionItem::~TCollectionItem() {
  if (collection_) collection_->RemoveItem(this);
}

void TCollectionItem::SetCollection(TCollection* collection) {
  // Leaves the old collection, then joins the new one, which sets collection_, assigns an ID and
  // sends cnAdded.
  if (collection_ == collection) return;
  if (collection_) collection_->RemoveItem(this);
  if (collection) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (!collection_) return -1;
  const auto& items = collection_->items_;
  const auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCollectionItem::SetIndex(int index) {
  const int cur = Index();
  if (cur < 0 || index == cur) return;
  auto& items = collection_->items_;
  // The index is clamped: with 3 items, SetIndex(10) moves the item to 2.
  if (index < 0) index = 0;
  if (index >= static_cast<int>(items.size())) index = static_cast<int>(items.size()) - 1;
  items.erase(items.begin() + cur);
  items.insert(items.begin() + index, this);
  // A move changes the whole order, so the whole collection is reported.
  Changed(true);
}

std::string TCollectionItem::GetNamePath() const {
  if (!collection_) return std::string(ClassName());
  // For example, an item at index 2 gets its collection's path plus "[2]".
  return collection_->GetNamePath() + "[" + std::to_string(Index()) + "]";
}

TPersistent* TCollectionItem::GetOwner() const {
  return collection_;
}

void TCollectionItem::Changed(bool allItems) {
  // Nothing is reported inside an update; allItems passes null to mean all items.
  if (collection_ && collection_->updateCount_ == 0) collection_->Update(allItems ? nullptr : this);
}

// ---- TCollection ----

TCollection::TCollection(const TClass* itemClass) : itemClass_(itemClass) {}

TCollection::~TCollection() {
  // The count never drops back to zero, so the EndUpdate in Clear calls no Update during
  // destruction.
  ++updateCount_;
  Clear();
}

TCollectionItem* TCollection::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError::CreateFmt("List index out of bounds (%d)", index);
  }
  return items_[static_cast<std::size_t>(index)];
}

TCollectionItem* TCollection::Add() {
  TObject* obj = itemClass_->NewInstance(TCreateArgs{nullptr, this});
  auto* item = static_cast<TCollectionItem*>(obj);
  if (item->collection_ != this) item->SetCollection(this);
  return item;
}

TCollectionItem* TCollection::Insert(int index) {
  // The item is added at the end and then moved; SetIndex clamps the index.
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

void TCollection::Delete(int index) {
  TCollectionItem* item = Items(index);
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  if (items_.empty()) return;
  BeginUpdate();
  // Each delete shrinks items_ through the item's destructor, which is what ends the loop.
  while (!items_.empty()) {
    TCollectionItem* item = items_.back();
    Notify(item, cnDeleting);
    delete item;
  }
  EndUpdate();
}

// IDs survive reordering and are never reused, since nextId_ only grows; the search is linear.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* i : items_) {
    if (i->id_ == id) return i;
  }
  return nullptr;
}

void TCollection::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored; Changed runs when the count drops to
  // zero.
  if (updateCount_ > 0 && --updateCount_ == 0) Changed();
}

void TCollection::Changed() {
  if (updateCount_ == 0) Update(nullptr);
}

void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = nextId_++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
  item->collection_ = nullptr;
  Changed();
}

void TCollection::Assign(const TPersistent* source) {
  // Sources that are not collections fall back to the two-step Assign, which throws unless the
  // source handles them.
  if (const auto* src = source ? source->As<TCollection>() : nullptr) {
    BeginUpdate();
    try {
      Clear();
      for (int i = 0; i < src->Count(); ++i) Add()->Assign(src->Items(i));
    } catch (...) {
      // Restores the update count if an item's Assign throws; items copied so far stay in place.
      EndUpdate();
      throw;
    }
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

std::string TCollection::GetNamePath() const {
  const TPersistent* owner = GetOwner();
  // With no owner, or an owner with an empty path, the class name is used.
  if (!owner) return std::string(ClassName());
  const std::string ownerPath = owner->GetNamePath();
  if (ownerPath.empty()) return std::string(ClassName());
  // Name the collection by the owner's property that holds it, when there is one.
  for (const TPropInfo* p : owner->ClassType()->Properties()) {
    // The first class-typed, readable property of the owner that holds this collection names it.
    if (p->PropType->Kind == tkClass && p->Get && GetObjectProp(owner, *p) == this) {
      return ownerPath + "." + std::string(p->Name);
    }
  }
  return ownerPath;
}

TOwnedCollection::TOwnedCollection(TPersistent* owner, const TClass* itemClass)
    : TCollection(itemClass), owner_(owner) {}

}  // namespace vor
