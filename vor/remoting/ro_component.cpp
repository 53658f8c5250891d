/*
 * Keeps mutual links between components, each component's list guarded by its own lock. Link adds
 * the peer and asks a TROComponent peer to link back. Unlink removes both sides. Destruction, or
 * removal of the owner, empties the list by sending each linked component a removal notice.
 */
#include "vor/remoting/ro_component.h"

#include <algorithm>

#include "vor/core/exceptions.h"

namespace vor {

TROComponent::TROComponent(TComponent* aOwner)
    : TComponent(aOwner), lock_(std::make_unique<platform::CriticalSection>()) {}

TROComponent::~TROComponent() {
  Destroying();
  {
    platform::ScopedLock guard(*lock_);
    NotifyLinked();
  }
}

void TROComponent::Link(TComponent* aComponent) {
  if (!aComponent) return;
  platform::ScopedLock guard(*lock_);
  if (ComponentState().Contains(csDestroying) || aComponent->ComponentState().Contains(csDestroying)) {
    Assert(false, "Component already destroyed: " + Name());
  }
  if (!linked_) linked_ = std::make_unique<std::vector<TComponent*>>();
  // A duplicate link is a no-op; this return also ends the mutual recursion, because when the peer
  // links back, this component finds the entry already present and stops.
  if (std::find(linked_->begin(), linked_->end(), aComponent) != linked_->end()) return;
  linked_->push_back(aComponent);
  if (auto* other = aComponent->As<TROComponent>()) other->Link(this);
}

void TROComponent::RemoveLinkLocked(TComponent* aComponent) {
  if (!linked_) return;
  linked_->erase(std::remove(linked_->begin(), linked_->end(), aComponent), linked_->end());
  // The vector is freed with its last entry, so an unlinked component holds no list at all.
  if (linked_->empty()) linked_.reset();
}

void TROComponent::Unlink(TComponent* aComponent) {
  if (!aComponent) return;
  {
    // The two lists change under their own locks one after the other; both locks are never held at
    // once.
    platform::ScopedLock guard(*lock_);
    RemoveLinkLocked(aComponent);
  }
  if (auto* other = aComponent->As<TROComponent>()) {
    platform::ScopedLock guard(*other->lock_);
    other->RemoveLinkLocked(this);
  }
}

bool TROComponent::IsLinked(const TComponent* aComponent) const {
  platform::ScopedLock guard(*lock_);
  return linked_ && std::find(linked_->begin(), linked_->end(), aComponent) != linked_->end();
}

int TROComponent::LinkedCount() const {
  platform::ScopedLock guard(*lock_);
  return linked_ ? static_cast<int>(linked_->size()) : 0;
}

void TROComponent::NotifyLinked() {
  // Take each entry off the list before telling it: a component that is not a TROComponent
  // would not unlink itself, and the loop must end all the same.
  while (linked_ && !linked_->empty()) {
    TComponent* other = linked_->back();
    linked_->pop_back();
    TComponentAccess::Notify(other, this, opRemove);
  }
  linked_.reset();
}

void TROComponent::Notification(TComponent* aComponent, TOperation Operation) {
  // Removal of the owner drops every link, with notices, just as destruction does.
  if (Operation == opRemove && aComponent && aComponent == Owner()) {
    platform::ScopedLock guard(*lock_);
    NotifyLinked();
  }
  // Any removed component, owner or not, is then unlinked on both sides.
  if (Operation == opRemove) Unlink(aComponent);
  TComponent::Notification(aComponent, Operation);
}

}  // namespace vor
