/*
 * Implements the metaclass. Each TClass copies its parent's ancestor line when it is built, so the
 * parent must be fully constructed first. The own property table, the merged property list and the
 * class type descriptor are each computed lazily, once, under std::call_once. NewInstance writes
 * the class into the create arguments before calling the factory.
 */
#include "vor/core/object.h"

#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/core/strings.h"
#include "vor/core/typeinfo.h"

namespace vor {

namespace {

// Copies the parent's line and appends self. A root class gets a one-element line, and a parent
// line [A, B] gives [A, B, self]. InheritsFrom relies on an ancestor sitting at index depth-1.
std::vector<const TClass*> LineOf(const TClass* self, const TClass* parent, const std::vector<const TClass*>* above) {
  std::vector<const TClass*> line;
  if (parent) line = *above;
  line.push_back(self);
  return line;
}

}  // namespace

TClass::TClass(std::string_view name, const TClass* parent, Factory factory, std::span<const TPropInfo> ownProps)
    : name_(name),
      parent_(parent),
      line_(LineOf(this, parent, parent ? &parent->line_ : nullptr)),
      factory_(factory),
      ownProps_(ownProps) {}

TClass::TClass(std::string_view name, const TClass* parent, Factory factory, PropsFn ownPropsFn, uint32_t traits)
    : name_(name),
      parent_(parent),
      line_(LineOf(this, parent, parent ? &parent->line_ : nullptr)),
      factory_(factory),
      ownPropsFn_(ownPropsFn),
      traits_(traits) {}

std::span<const TPropInfo> TClass::OwnProperties() const {
  // call_once makes concurrent first calls run the table function only once. Deferring that call
  // lets a table refer to the class it belongs to.
  if (ownPropsFn_) std::call_once(ownPropsOnce_, [this] { ownProps_ = ownPropsFn_(); });
  return ownProps_;
}

TClass::~TClass() = default;

TObject* TClass::NewInstance(const TCreateArgs& args) const {
  if (!factory_) throw EAbstractError::CreateFmt("Cannot create an instance of abstract class %s", name_);
  // Works on a copy, so the caller's arguments stay untouched. Any Class the caller set is
  // overwritten with this class.
  TCreateArgs withClass = args;
  withClass.Class = this;
  return factory_(withClass);
}

std::span<const TPropInfo* const> TClass::Properties() const {
  std::call_once(propsOnce_, [this] {
    // Copies the parent's finished list first, so ancestors come first. The recursion stops at the
    // root, whose parent_ is null.
    if (parent_) {
      const auto inherited = parent_->Properties();
      allProps_.assign(inherited.begin(), inherited.end());
    }
    for (const TPropInfo& p : OwnProperties()) {
      bool replaced = false;
      for (const TPropInfo*& q : allProps_) {
        // A same-named entry, compared case-insensitively, replaces the inherited one in its slot.
        // For example, TDerived's Zeta takes index 0, where TBase's Zeta was, instead of being
        // appended.
        if (SameText(q->Name, p.Name)) {
          q = &p;
          replaced = true;
          break;
        }
      }
      if (!replaced) allProps_.push_back(&p);
    }
  });
  return allProps_;
}

const TPropInfo* TClass::FindProperty(std::string_view name) const {
  // Linear scan over the merged list, which has at most one entry per name, so the first match is
  // the one.
  for (const TPropInfo* p : Properties()) {
    if (SameText(p->Name, name)) return p;
  }
  return nullptr;
}

const TTypeInfo* TClass::TypeInfo() const {
  std::call_once(typeInfoOnce_, [this] {
    typeInfo_.reset(detail::MakeClassTypeInfo(this));
    // Starts from the generic pointer ops, then makes GetObject and SetObject read and write the
    // TObject* stored at the slot.
    typeInfo_->Ops = detail::OpsFor<TObject*>();
    typeInfo_->Ops.GetObject = [](const void* p) -> TObject* { return *static_cast<TObject* const*>(p); };
    typeInfo_->Ops.SetObject = [](void* p, TObject* v) { *static_cast<TObject**>(p) = v; };
  });
  return typeInfo_.get();
}

TObject::~TObject() = default;

const TClass& TObject::StaticClass() {
  // The root class has no parent and publishes no properties.
  static const TClass cls("TObject", nullptr, detail::FactoryFor<TObject>(), {});
  return cls;
}

}  // namespace vor
