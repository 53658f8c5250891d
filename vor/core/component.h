// Persistent objects, components and collections.
//
// TPersistent: an object whose settings can be copied with Assign (never shared).
// TComponent: a named object with an owner. Ownership rules:
// - A component created with an owner is inserted into the owner's list and freed by the owner's
//   destructor; deleting it earlier (plain `delete`) removes it from the owner first. A component
//   without owner belongs to whoever created it (hold it in a std::unique_ptr).
// - While a component is destroyed, its state holds csDestroying (so do the states of the
//   components it owns), every component that asked for FreeNotification receives
//   Notification(this, opRemove), then its owned components are freed (last first), and finally
//   its owner and the owner's other components receive Notification(this, opRemove).
// - Inserting a component into an owner sends Notification(c, opInsert) to the owner and its
//   components.
// - csLoading is set while component streaming loads a component; Loaded() clears it and is
//   where descendants apply settings that had to wait for the load to finish.
// - Components implement IInterface without reference counting: _AddRef/_Release answer -1 and
//   never free the component (descendants may count references for their own purposes).
// TCollection / TCollectionItem: an ordered list of items that the collection owns; an item
// deleted on its own leaves its collection. TOwnedCollection remembers its owning persistent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/interfaces.h"
#include "vor/core/object.h"
#include "vor/core/properties.h"
#include "vor/core/typeinfo.h"

namespace vor {

VOR_ENUM(TOperation, uint8_t, opInsert, opRemove)
VOR_ENUM(TComponentStateItem, uint8_t, csLoading, csReading, csWriting, csDestroying, csDesigning, csAncestor,
         csUpdating, csFixups, csFreeNotification, csInline, csDesignInstance)
using TComponentState = TSet<TComponentStateItem>;
VOR_ENUM(TComponentStyleItem, uint8_t, csInheritable, csCheckPropAvail, csSubComponent, csTransient)
using TComponentStyle = TSet<TComponentStyleItem>;

class TPersistent : public TObject {
  VOR_CLASS(TPersistent, TObject)
  TPersistent() = default;
  ~TPersistent() override;

  // Copies the settings of `source` into this object. The base asks the source to AssignTo this
  // object; with no source, or when neither side knows the other, it raises EConvertError
  // "Cannot assign a %s to a %s" (the source's class name or "nil", then this class's name).
  virtual void Assign(const TPersistent* source);
  // The persistent that owns this one in a name path (collections: their owner), or none.
  virtual TPersistent* GetOwner() const { return nullptr; }
  // A dotted path naming this object for messages and component streaming.
  virtual std::string GetNamePath() const;

 protected:
  virtual void AssignTo(TPersistent* dest) const;
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

class TComponent : public TPersistent, public IInterface {
  VOR_CLASS(TComponent, TPersistent)
  explicit TComponent(TComponent* owner = nullptr);
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;
  ~TComponent() override;

  TComponent* Owner() const { return owner_; }
  const std::string& Name() const { return name_; }
  // Renames; EComponentError "'%s' is not a valid component name" unless the name is empty or an
  // identifier, and "A component named %s already exists" when a sibling already uses it.
  virtual void SetName(const std::string& name);

  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Components(int index) const { return components_.at(static_cast<std::size_t>(index)); }
  // An owned component by name (ASCII case-insensitive), or nullptr.
  TComponent* FindComponent(std::string_view name) const;
  void InsertComponent(TComponent* component);
  void RemoveComponent(TComponent* component);

  TComponentState ComponentState() const { return state_; }
  TComponentStyle ComponentStyle() const { return style_; }
  // Marks the component as a sub-component: its owner streams its properties under the name of
  // the property that exposes it (e.g. "NetClient.Port").
  void SetSubComponent(bool value);
  bool IsSubComponent() const { return style_.Contains(csSubComponent); }
  // The designing state, as a design tool sets it (recursively through owned components).
  void SetDesigning(bool value, bool setChildren = true);
  // Sets csDestroying on this component and the components it owns.
  void Destroying();

  // Asks for Notification(this, opRemove) to reach `component` when this one is destroyed (and
  // the other way round). RemoveFreeNotification withdraws it.
  void FreeNotification(TComponent* component);
  void RemoveFreeNotification(TComponent* component);

  // Called after loading from component streaming; the base clears csLoading.
  virtual void Loaded();
  // Marks the component (and those it owns) as loading; component streaming calls it.
  void SetLoading(bool value);

  // IInterface without reference counting.
  HResult QueryInterface(const TGUID& iid, void** obj) override;
  int32_t _AddRef() override { return -1; }
  int32_t _Release() override { return -1; }

  std::string GetNamePath() const override { return name_; }
  TPersistent* GetOwner() const override { return owner_; }

  // The event handlers registered by name with this component (vor/core/events.h): component
  // streaming resolves `OnX = Name` in a text loaded into it (or into a component it owns) there.
  TEventHandlers& Handlers();
  // The registry when one was made, or nullptr.
  const TEventHandlers* FindHandlers() const { return handlers_.get(); }
  template <class Event = void, class F>
  void RegisterHandler(std::string_view name, F&& handler) {
    Handlers().Register<Event>(name, std::forward<F>(handler));
  }

 protected:
  // Told about components inserted into or removed from the owner's family, and about components
  // this one asked FreeNotification of, when they are destroyed.
  virtual void Notification(TComponent* component, TOperation operation);
  friend class TComponentAccess;

 private:
  void Insert(TComponent* c);
  void Remove(TComponent* c);
  void DestroyComponents();
  void RemoveNotification(TComponent* c);

  TComponent* owner_ = nullptr;
  std::string name_;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> freeNotifies_;
  std::unique_ptr<TEventHandlers> handlers_;
  TComponentState state_;
  TComponentStyle style_;
};

// Lets framework code outside the class hierarchy deliver notifications.
class TComponentAccess {
 public:
  static void Notify(TComponent* target, TComponent* component, TOperation op) { target->Notification(component, op); }
};

class TCollection;

class TCollectionItem : public TPersistent {
  VOR_CLASS(TCollectionItem, TPersistent)
  explicit TCollectionItem(TCollection* collection = nullptr);
  ~TCollectionItem() override;

  TCollection* Collection() const { return collection_; }
  // Moves the item to another collection (nullptr: out of any).
  void SetCollection(TCollection* collection);
  int Index() const;
  void SetIndex(int index);
  int ID() const { return id_; }
  // Text for lists; the base gives the class name.
  virtual std::string DisplayName() const { return std::string(ClassName()); }
  std::string GetNamePath() const override;
  TPersistent* GetOwner() const override;

 protected:
  // Reports a change to the collection (Update of this item, or of all items).
  void Changed(bool allItems);

 private:
  friend class TCollection;
  TCollection* collection_ = nullptr;
  int id_ = 0;
};

VOR_ENUM(TCollectionNotification, uint8_t, cnAdded, cnExtracting, cnDeleting)

class TCollection : public TPersistent {
  VOR_CLASS(TCollection, TPersistent)
  explicit TCollection(const TClass* itemClass = &TCollectionItem::StaticClass());
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;
  ~TCollection() override;

  const TClass* ItemClass() const { return itemClass_; }
  int Count() const { return static_cast<int>(items_.size()); }
  TCollectionItem* Items(int index) const;
  template <class T>
  T* ItemAs(int index) const {
    return static_cast<T*>(Items(index));
  }
  // A new item of ItemClass at the end (Insert: at `index`).
  TCollectionItem* Add();
  TCollectionItem* Insert(int index);
  void Delete(int index);
  void Clear();
  // Item by ID, or nullptr.
  TCollectionItem* FindItemID(int id) const;

  void BeginUpdate() { ++updateCount_; }
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }

  // Replaces the items with copies of the source's (item by item Assign).
  void Assign(const TPersistent* source) override;
  std::string GetNamePath() const override;

 protected:
  // A change of `item` (nullptr: of the whole collection), reported outside BeginUpdate/EndUpdate.
  virtual void Update(TCollectionItem* item) { (void)item; }
  virtual void Notify(TCollectionItem* item, TCollectionNotification action) {
    (void)item;
    (void)action;
  }
  void Changed();

 private:
  friend class TCollectionItem;
  void InsertItem(TCollectionItem* item);
  void RemoveItem(TCollectionItem* item);

  const TClass* itemClass_;
  std::vector<TCollectionItem*> items_;
  int nextId_ = 0;
  int updateCount_ = 0;
};

class TOwnedCollection : public TCollection {
  VOR_CLASS(TOwnedCollection, TCollection)
  TOwnedCollection(TPersistent* owner, const TClass* itemClass);
  TPersistent* GetOwner() const override { return owner_; }

 private:
  TPersistent* owner_;
};

}  // namespace vor
