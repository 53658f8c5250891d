/*
 * Builds the run-time types of a service description and keeps them registered for as long as this
 * object lives. Create runs Build under a process-wide lock, and Build goes through fixed phases.
 * First, each declared name gets an entry and each enumeration gets a descriptor. Next, registered
 * classes are matched against the structures. Then array and structure classes are created,
 * ancestors first. After that, failures spread to every type that uses a failed one. Finally,
 * fields are laid out and the structure classes are registered. The destructor takes the same lock
 * to remove those registrations, and owners of borrowed classes are kept alive in Borrowed.
 */
#include "vor/remoting/dynamic_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vor/core/properties.h"
#include "vor/core/streaming.h"
#include "vor/core/strings.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_types_internal.h"
#include "vor/remoting/serializer.h"

namespace vor {

using namespace dynamic_detail;

namespace {

// A function-local static is constructed on first use, so the lock exists whatever the order of
// static initialisation. It serializes every Build and destructor that touch the complex-type
// registry.
std::mutex& BuildMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

struct TRODynamicTypes::TImpl {
  enum TEntryKind : uint8_t { ekStruct, ekArray, ekEnum };
  struct TEntry {
    TEntryKind Kind;
    const TRODLStruct* Struct = nullptr;
    const TRODLArray* Array = nullptr;
    const TRODLEnum* Enum = nullptr;
    const TTypeInfo* Type = nullptr;     // set once usable
    std::string Error;                   // set when unusable
    TRODynamicClass* Class = nullptr;    // built here
    const TClass* Registered = nullptr;  // a registered class that serves the structure
    // True while buildStruct is walking this structure's ancestor chain; meeting it again means
    // the chain loops.
    bool Visiting = false;
  };

  explicit TImpl(const TRODLLibrary& aLibrary) : Library(aLibrary) {}

  TRODLLibrary Library;
  std::unordered_map<std::string, TEntry> Entries;  // by lower-case name
  std::vector<std::unique_ptr<TRODynamicClass>> Classes;
  std::vector<std::unique_ptr<TEnumInfo>> EnumInfos;
  std::vector<std::unique_ptr<TTypeInfo>> EnumTypes;
  std::vector<const TClass*> Registered;  // registered by this object
  std::vector<std::shared_ptr<const TRODynamicTypes>> Borrowed;
  // These types, for other builds to take a reference. Locking a weak pointer of the very type
  // held matters: converting one (as weak_from_this() on a const object does) takes and drops a
  // strong reference on the way, and under the build lock that may be the last one.
  std::weak_ptr<const TRODynamicTypes> Self;
  TEnumAliases EnumAliases;

  TEntry* Find(std::string_view aName) {
    auto it = Entries.find(LowerCase(aName));
    return it == Entries.end() ? nullptr : &it->second;
  }

  // Built-in names win over declared ones. An entry with an Error yields nothing even if it has a
  // class. During Build, Type is still null for run-time classes, so Class->TypeInfo() is used
  // instead.
  const TTypeInfo* Resolve(std::string_view aDataType, std::string& why) {
    if (const TBuiltin* b = FindBuiltin(aDataType)) return b->Type;
    TEntry* e = Find(aDataType);
    if (!e) {
      why = Format("unknown data type \"%s\"", aDataType);
      return nullptr;
    }
    if (!e->Error.empty()) {
      why = e->Error;
      return nullptr;
    }
    if (e->Registered) return e->Registered->TypeInfo();
    if (e->Class) return e->Class->TypeInfo();
    return e->Type;
  }
};

TRODynamicTypes::TRODynamicTypes(const TRODLLibrary& aLibrary) : impl_(std::make_unique<TImpl>(aLibrary)) {}

std::shared_ptr<const TRODynamicTypes> TRODynamicTypes::Create(const TRODLLibrary& aLibrary) {
  std::shared_ptr<TRODynamicTypes> types(new TRODynamicTypes(aLibrary));
  types->impl_->Self = types;
  // std::mutex is not recursive. Dropping the last reference to other types runs their destructor,
  // which takes BuildMutex, so those references must die after the lock_guard below.
  std::vector<std::shared_ptr<const TRODynamicTypes>> unused;  // outlives the lock below
  {
    std::lock_guard<std::mutex> g(BuildMutex());
    types->Build(unused);
  }
  return types;
}

TRODynamicTypes::~TRODynamicTypes() {
  // Taking the lock means no concurrent Build can find these classes half-removed, or take one as
  // served by types that are going away.
  std::lock_guard<std::mutex> g(BuildMutex());
  for (const TClass* c : impl_->Registered) RemoveComplexTypeClass(c);
  for (const auto& c : impl_->Classes) ForgetSerializerClass(c.get());
  // The classes themselves go with impl_, after the lock: nobody can find them any more.
}

const TRODLLibrary& TRODynamicTypes::Library() const {
  return impl_->Library;
}

// The entry's Type was set in Build: the enumeration descriptor, the registered class's type, or
// the built class's type. For example, TypeOf("integer") returns the int32_t descriptor even if a
// structure is declared as Integer.
const TTypeInfo* TRODynamicTypes::TypeOf(std::string_view aDataType) const {
  if (const TBuiltin* b = FindBuiltin(aDataType)) return b->Type;
  auto it = impl_->Entries.find(LowerCase(aDataType));
  if (it == impl_->Entries.end()) throw ERODLError::CreateFmt("Unknown data type \"%s\"", aDataType);
  const TImpl::TEntry& e = it->second;
  if (!e.Error.empty()) throw EROException(e.Error);
  return e.Type;
}

void TRODynamicTypes::Build(std::vector<std::shared_ptr<const TRODynamicTypes>>& unused) {
  TImpl& m = *impl_;
  const TRODLLibrary& lib = m.Library;
  using TEntry = TImpl::TEntry;

  // A name declared twice keeps its first declaration (structures, then arrays, then
  // enumerations); a declared type named like a built-in one is never reached.
  auto add = [&](std::string_view name, TImpl::TEntryKind kind) -> TEntry* {
    // emplace never overwrites. If a structure "Point" and an enumeration "point" are both
    // declared, add returns nullptr for the enumeration, which then gets no descriptor.
    auto [it, fresh] = m.Entries.emplace(LowerCase(name), TEntry{kind});
    return fresh ? &it->second : nullptr;
  };
  for (const TRODLStruct& s : lib.Structs) {
    if (TEntry* e = add(s.Name, TImpl::ekStruct)) e->Struct = &s;
  }
  for (const TRODLArray& a : lib.Arrays) {
    if (TEntry* e = add(a.Name, TImpl::ekArray)) e->Array = &a;
  }
  for (const TRODLEnum& en : lib.Enums) {
    TEntry* e = add(en.Name, TImpl::ekEnum);
    if (!e) continue;
    e->Enum = &en;
    auto info = std::make_unique<TEnumInfo>();
    info->Names = en.Values;
    auto type = std::make_unique<TTypeInfo>();
    type->Kind = tkEnumeration;
    type->Name = en.Name;
    // Ordinals are held as uint32_t, so every enumeration value takes 4 bytes.
    type->OrdType = otULong;
    type->Enum = info.get();
    type->Ops = detail::OpsFor<uint32_t>();
    detail::AddOrdinalOps<uint32_t>(type->Ops);
    e->Type = type.get();
    m.EnumInfos.push_back(std::move(info));
    m.EnumTypes.push_back(std::move(type));
  }

  // Which structures a registered class serves.
  TCompatibility compatibility(
      lib,
      [&](std::string_view name) -> const TTypeInfo* {
        // Only enumeration entries answer, so the compatibility check can map a compiled
        // enumeration only onto a declared enumeration.
        TEntry* e = m.Find(name);
        return e && e->Kind == TImpl::ekEnum ? e->Type : nullptr;
      },
      m.EnumAliases);
  for (auto& [key, e] : m.Entries) {
    if (e.Kind != TImpl::ekStruct) continue;
    const std::string& name = e.Struct->Name;
    const TClass* found = FindComplexTypeClass(name);
    std::shared_ptr<const TRODynamicTypes> owner;
    // The class belongs to another TRODynamicTypes. Self.lock() fails only once that object's last
    // shared_ptr is gone, when its destructor is blocked on the lock held here.
    if (found && IsDynamicClass(found)) {
      owner = static_cast<const TRODynamicClass*>(found)->Owner->impl_->Self.lock();
      if (!owner) {
        // Its types are being destroyed and wait for the lock held here: take their place.
        RemoveComplexTypeClass(found);
        found = nullptr;
      }
    }
    if (found) {
      const std::string why = IsStructClass(found) ? compatibility.StructMismatch(found, *e.Struct)
                                                   : std::string("it is not a structure class");
      if (why.empty()) {
        e.Registered = found;
        e.Type = found->TypeInfo();
        // Moving from owner leaves it null, so a borrowed owner is not also pushed to unused
        // below.
        if (owner && owner.get() != this) m.Borrowed.push_back(std::move(owner));
      } else {
        e.Error = Format("Structure \"%s\" of the service description does not match the registered class %s: %s", name,
                         found->ClassName(), why);
      }
    } else if (GetClass(name)) {
      e.Error = Format("Class \"%s\" is already registered", name);
    }
    if (owner) unused.push_back(std::move(owner));
  }

  // The run-time classes: arrays, then structures after their ancestors.
  for (auto& [key, e] : m.Entries) {
    // Array classes are made without checking the element type; the usability loop below checks
    // it.
    if (e.Kind != TImpl::ekArray) continue;
    m.Classes.push_back(std::make_unique<TRODynamicClass>(
        TRODynamicClass::shArray, e.Array->Name, &TRODynamicArray::StaticClass(), this, std::vector<std::string>{}));
    e.Class = m.Classes.back().get();
  }
  std::function<void(TEntry&)> buildStruct = [&](TEntry& e) {
    // Memoized: the structure already has a class, is served by a registered class, or has failed.
    if (e.Class || e.Registered || !e.Error.empty()) return;
    const TRODLStruct& s = *e.Struct;
    const TClass* parent = &TRODynamicStruct::StaticClass();
    if (!s.Ancestor.empty()) {
      TEntry* a = m.Find(s.Ancestor);
      if (!a || a->Kind != TImpl::ekStruct) {
        e.Error = Format("Structure \"%s\" derives from \"%s\", which the service description does not declare", s.Name,
                         s.Ancestor);
        return;
      }
      // Example: A derives from B and B from A. Building A marks A as Visiting and recurses into
      // B. B sees A Visiting and fails as deriving from itself, and A then fails at the check
      // below with B's error.
      if (a->Visiting || a == &e) {
        e.Error = Format("Structure \"%s\" derives from itself", s.Name);
        return;
      }
      e.Visiting = true;
      buildStruct(*a);
      e.Visiting = false;
      if (!a->Error.empty()) {
        e.Error = Format("Structure \"%s\" derives from %s: %s", s.Name, a->Struct->Name, a->Error);
        return;
      }
      if (a->Registered && !IsDynamicClass(a->Registered)) {
        e.Error = Format(
            "Structure \"%s\" derives from %s, which the compiled class %s serves: a structure built at "
            "run time cannot derive from it",
            s.Name, a->Struct->Name, a->Registered->ClassName());
        return;
      }
      // The parent may be a run-time class of another, borrowed TRODynamicTypes.
      parent = a->Registered ? a->Registered : a->Class;
    }
    std::vector<std::string> names;
    for (const TRODLElement& el : s.Elements) names.push_back(el.Name);
    m.Classes.push_back(std::make_unique<TRODynamicClass>(TRODynamicClass::shStruct, s.Name, parent, this, names));
    e.Class = m.Classes.back().get();
  };
  for (auto& [key, e] : m.Entries) {
    if (e.Kind == TImpl::ekStruct) buildStruct(e);
  }

  // A type is usable when every type it uses is: repeat until nothing changes.
  for (bool changed = true; changed;) {
    changed = false;
    for (auto& [key, e] : m.Entries) {
      if (!e.Class || !e.Error.empty()) continue;
      std::string why;
      if (e.Kind == TImpl::ekArray) {
        if (!m.Resolve(e.Array->ElementType, why)) {
          e.Error = Format("Array \"%s\": %s", e.Array->Name, why);
        }
      } else {
        const TRODynamicClass* parent = e.Class->DynamicParent();
        // Only ancestors built here are checked; an ancestor of another owner already passed that
        // owner's build.
        TEntry* a = parent && parent->Owner == this ? m.Find(parent->ClassName()) : nullptr;
        if (a && !a->Error.empty()) {
          e.Error = Format("Structure \"%s\" derives from %s: %s", e.Struct->Name, a->Struct->Name, a->Error);
        }
        for (const TRODLElement& el : e.Struct->Elements) {
          if (!e.Error.empty()) break;
          if (!m.Resolve(el.DataType, why))
            e.Error = Format("Structure \"%s\", field %s: %s", e.Struct->Name, el.Name, why);
        }
      }
      // Entries that already had an error were skipped above, so this becomes true only for
      // entries that failed in this pass.
      changed = changed || !e.Error.empty();
    }
  }

  // Property tables and field layouts, ancestors first.
  std::function<void(TRODynamicClass&, const TRODLStruct&)> layOut = [&](TRODynamicClass& c, const TRODLStruct& s) {
    // Ancestors are laid out first, because this class starts from the parent's finished Slots and
    // Size.
    if (c.LaidOut) return;
    if (const TRODynamicClass* parent = c.DynamicParent()) {
      if (parent->Owner == this && !parent->LaidOut) {
        TEntry* a = m.Find(parent->ClassName());
        layOut(*a->Class, *a->Struct);
      }
      // Copying the parent's slots keeps the ancestors' fields first, at the same offsets they
      // have in the parent's instances.
      c.Slots = parent->Slots;
      c.Size = parent->Size;
    }
    // OwnFieldCount equals s.Elements.size(), because the class's names were taken from these
    // elements in order.
    for (std::size_t i = 0; i < c.OwnFieldCount(); ++i) {
      std::string why;
      // This cannot fail, because the usability loop has already resolved every element type of a
      // usable structure.
      const TTypeInfo* type = m.Resolve(s.Elements[i].DataType, why);
      // Example: with Size 5 and an int64_t field aligned to 8, AlignUp(5, 8) = 12 / 8 * 8 = 8, so
      // the field sits at offset 8 and Size becomes 16.
      const std::size_t offset = AlignUp(c.Size, type->Ops.Align);
      c.Size = offset + type->Ops.Size;
      c.Slots.push_back({type, offset});
      TPropInfo& p = c.OwnField(i);
      p.Name = c.OwnFieldName(i);
      p.PropType = type;
      p.Get = &GetField;
      p.Set = type->Kind == tkClass ? &SetObjectField : &SetField;
      // With no Ref, writes to an object field go through SetObjectField, which frees the object
      // it replaces.
      p.Ref = type->Kind == tkClass ? nullptr : &FieldRef;  // class fields go through Set, which owns
      // The accessors use Context as the field's offset within the instance block.
      p.Context = offset;
    }
    c.LaidOut = true;
  };
  for (auto& [key, e] : m.Entries) {
    if (!e.Class || !e.Error.empty()) continue;
    if (e.Kind == TImpl::ekArray) {
      std::string why;
      e.Class->ElementType = m.Resolve(e.Array->ElementType, why);
    } else {
      layOut(*e.Class, *e.Struct);
    }
  }

  // Registration comes after every layout, so a reader that finds a class in the registry sees its
  // final fields. Only structures are registered; arrays are reached through their own type.
  for (auto& [key, e] : m.Entries) {
    if (!e.Class || !e.Error.empty()) continue;
    e.Type = e.Class->TypeInfo();
    if (e.Kind == TImpl::ekStruct) {
      AddComplexTypeClass(e.Class);
      m.Registered.push_back(e.Class);
    }
  }
}

TRODynamicValue TRODynamicTypes::ValueFromData(const TTypeInfo* aType, const void* aData) const {
  // EnumAliases was filled by the compatibility check, which lets values of compiled enumerations
  // take the description's names. Depth starts at 0.
  return FromData(aType, aData, &impl_->EnumAliases, 0);
}

}  // namespace vor
