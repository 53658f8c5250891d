/*
 * Exercises the metaclass through VOR_CLASS: names, parents and InheritsFrom, Is/As downcasts, the
 * first use racing across threads, and the name registry with its virtual constructors. It also
 * covers merging of published properties, generic property access through the table, type
 * descriptors by kind and identity, unique_ptr fields that take over objects, classes that publish
 * their own type, and run-time classes that share one factory.
 */
#include <gtest/gtest.h>

#include <thread>
#include <type_traits>
#include <vector>

#include "vor/core/component.h"
#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/core/streaming.h"
#include "vor/core/variant.h"

namespace vor {
namespace {

// The ordinals follow declaration order: the tests below expect shLight as 0 and shDark as 1.
VOR_ENUM(TShade, uint8_t, shLight, shDark)

class TBase : public TPersistent {
  VOR_CLASS(TBase, TPersistent)
  int32_t Zeta = 0;
  std::string Alpha;
  // Publication order fixes each property's position in Properties().
  VOR_PUBLISHED(VOR_FIELD(Zeta), VOR_FIELD(Alpha))
};

class TDerived : public TBase {
  VOR_CLASS(TDerived, TBase)
  TShade Shade = shDark;
  double Ratio = 0;
  // Computed has no storage of its own: setting 42 stores 42/2 = 21 in Zeta, and reading gives
  // back 21*2 = 42.
  int32_t GetComputed() const { return Zeta * 2; }
  void SetComputed(int32_t v) { Zeta = v / 2; }
  // The second Zeta, with default 7, replaces TBase's entry in place. The merged list is therefore
  // Zeta, Alpha, Shade, Ratio, Computed.
  VOR_PUBLISHED(VOR_FIELD(Shade, shDark), VOR_FIELD(Ratio), VOR_PROPERTY(Computed, GetComputed, SetComputed),
                VOR_FIELD(Zeta, 7))  // publishes Zeta again, with a default
};

// Has no VOR_PUBLISHED, so its own table is empty and its list is exactly TDerived's.
class TLeafNoProps : public TDerived {
  VOR_CLASS(TLeafNoProps, TDerived)
};

// The pure virtual member makes FactoryFor return null, so IsAbstract is true and NewInstance
// throws.
class TAbstractThing : public TObject {
  VOR_CLASS(TAbstractThing, TObject)
  virtual void Do() = 0;
};

// Inheriting the constructors gives the class one that takes an owner, which Construct prefers;
// the test below checks Owner().
class TOwnedThing : public TComponent {
  VOR_CLASS(TOwnedThing, TComponent)
  using TComponent::TComponent;
};

TEST(Metaclass, NamesParentsAndInheritance) {
  const TClass& d = TDerived::StaticClass();
  EXPECT_EQ(d.ClassName(), "TDerived");
  EXPECT_EQ(d.ClassParent(), &TBase::StaticClass());
  EXPECT_TRUE(d.InheritsFrom(TBase::StaticClass()));
  EXPECT_TRUE(d.InheritsFrom(TObject::StaticClass()));
  EXPECT_TRUE(d.InheritsFrom(d));
  // TBase's line is shorter than TDerived's, so it cannot reach TDerived's depth.
  EXPECT_FALSE(TBase::StaticClass().InheritsFrom(d));

  TDerived obj;
  const TObject& asObject = obj;
  // ClassType is virtual and VOR_CLASS overrides it, so the base reference still answers the most
  // derived class.
  EXPECT_EQ(asObject.ClassType(), &d);  // dynamic type through the base
  EXPECT_EQ(asObject.ClassName(), "TDerived");
  EXPECT_TRUE(asObject.Is<TBase>());
  // As gives null when the object does not inherit from the target class.
  EXPECT_EQ(const_cast<TObject&>(asObject).As<TComponent>(), nullptr);
}

// A class declared in a function has its metaclass too; the first uses, from several threads at
// once, all get the one metaclass, built after its parent's.
TEST(Metaclass, ClassesDeclaredInAFunctionAndFirstUsedByManyThreads) {
  class TLocalParent : public TPersistent {
    VOR_CLASS(TLocalParent, TPersistent)
  };
  class TLocalChild : public TLocalParent {
    VOR_CLASS(TLocalChild, TLocalParent)
  };
  static_assert(std::is_same_v<TLocalParent::Self, TLocalParent> && std::is_same_v<TLocalChild::Self, TLocalChild>);
  static_assert(std::is_same_v<TLocalParent::Inherited, TPersistent> &&
                std::is_same_v<TLocalChild::Inherited, TLocalParent>);
  std::vector<const TClass*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread builds a temporary and reads its class, so the first StaticClass calls race. The
    // atomic cache and the function-local static still yield a single TClass. Each slot is written
    // only by its own thread and read after join.
    threads.emplace_back([&seen, i] { seen[i] = TLocalChild().ClassType(); });
  }
  for (std::thread& t : threads) t.join();
  for (const TClass* c : seen) EXPECT_EQ(c, &TLocalChild::StaticClass());
  EXPECT_EQ(TLocalChild::StaticClass().ClassName(), "TLocalChild");
  EXPECT_EQ(TLocalChild::StaticClass().ClassParent(), &TLocalParent::StaticClass());
  EXPECT_TRUE(TLocalChild::StaticClass().InheritsFrom(TPersistent::StaticClass()));
}

TEST(Metaclass, VirtualConstructorsByName) {
  RegisterClass(&TOwnedThing::StaticClass());
  RegisterClass(&TDerived::StaticClass());
  // The lookup ignores case.
  const TClass* cls = FindClass("townedthing");  // case-insensitive
  ASSERT_EQ(cls, &TOwnedThing::StaticClass());

  TComponent owner;
  // Only Owner is given; NewInstance fills in Class.
  TObject* made = cls->NewInstance(TCreateArgs{&owner, nullptr});
  ASSERT_EQ(made->ClassType(), cls);
  EXPECT_EQ(static_cast<TComponent*>(made)->Owner(), &owner);  // owner constructor chosen
  // The new component has inserted itself into the owner, which now holds it; that is why made is
  // not deleted here.
  EXPECT_EQ(owner.ComponentCount(), 1);

  // Create casts the new object to TDerived and hands it to a unique_ptr; TDerived is built by its
  // default constructor.
  auto plain = FindClass("TDerived")->Create<TDerived>();
  EXPECT_EQ(plain->Shade, shDark);

  EXPECT_TRUE(TAbstractThing::StaticClass().IsAbstract());
  EXPECT_THROW(TAbstractThing::StaticClass().NewInstance(), EAbstractError);
  // GetClass answers null for an unknown name, while FindClass throws.
  EXPECT_EQ(GetClass("TNoSuchClass"), nullptr);
  EXPECT_THROW(FindClass("TNoSuchClass"), EClassNotFound);
  // The registry is shared across tests, so each test removes what it registered.
  UnRegisterClass(&TOwnedThing::StaticClass());
  UnRegisterClass(&TDerived::StaticClass());
  EXPECT_EQ(GetClass("TOwnedThing"), nullptr);
}

class TDerivedTwin : public TPersistent {
  // VOR_CLASS takes the text of its first argument as the name, so this class is registered as
  // TDerived.
  VOR_CLASS(TDerived, TPersistent)  // same name, different class
};

TEST(Metaclass, RegisteringAnotherClassUnderATakenNameFails) {
  RegisterClass(&TDerived::StaticClass());
  // Registering the same class twice is accepted. A different class under the same name is
  // refused.
  RegisterClass(&TDerived::StaticClass());  // again: nothing happens
  EXPECT_THROW(RegisterClass(&TDerivedTwin::StaticClass()), EFilerError);
  UnRegisterClass(&TDerived::StaticClass());
}

TEST(Properties, AncestorsFirstInDeclarationOrderWithRedeclarationInPlace) {
  std::vector<std::string> names;
  // TLeafNoProps adds nothing, so this is TDerived's merged list.
  for (const TPropInfo* p : TLeafNoProps::StaticClass().Properties()) names.emplace_back(p->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "Alpha", "Shade", "Ratio", "Computed"}));
  const TPropInfo* zeta = TDerived::StaticClass().FindProperty("zeta");
  ASSERT_NE(zeta, nullptr);
  // Lookup returns the replacing entry, which carries the default 7.
  EXPECT_TRUE(zeta->HasDefault);  // the descendant's entry took the ancestor's place
  EXPECT_EQ(zeta->Default, 7);
  EXPECT_TRUE(TLeafNoProps::StaticClass().OwnProperties().empty());
}

TEST(Properties, GenericAccessThroughTheTable) {
  TDerived obj;
  const TPropInfo& computed = GetPropInfo(&obj, "Computed");
  SetOrdProp(&obj, computed, 42);
  EXPECT_EQ(obj.Zeta, 21);
  EXPECT_EQ(GetOrdProp(&obj, computed), 42);
  // Accessor properties have no Ref. For a field, Ref returns the field's own address, as checked
  // for Alpha below.
  EXPECT_EQ(computed.Ref, nullptr);  // accessors have no direct storage
  const TPropInfo& alpha = GetPropInfo(&obj, "Alpha");
  ASSERT_NE(alpha.Ref, nullptr);
  SetPropValue(&obj, alpha, Variant("text"));
  EXPECT_EQ(obj.Alpha, "text");
  EXPECT_EQ(static_cast<std::string*>(alpha.Ref(&obj, alpha)), &obj.Alpha);
  // Ordinal 0 maps to shLight.
  SetPropValue(&obj, GetPropInfo(&obj, "Shade"), Variant(int32_t{0}));
  EXPECT_EQ(obj.Shade, shLight);
  EXPECT_EQ(GetEnumName(TypeInfoOf<TShade>(), 1), "shDark");
  // Enum names are matched regardless of case.
  EXPECT_EQ(GetEnumValue(TypeInfoOf<TShade>(), "SHLIGHT"), 0);
  EXPECT_THROW(GetPropInfo(&obj, "Missing"), EPropertyError);
}

struct TPlainRecord {
  int x = 0;
};
VOR_RECORD(TPlainRecord)

TEST(TypeInfo, KindsWidthsAndIdentities) {
  struct Case {
    const TTypeInfo* info;
    TTypeKind kind;
    std::string_view name;
  };
  // Each row pairs a descriptor with the kind and name it must report.
  const Case cases[] = {
      {TypeInfoOf<int8_t>(), tkInteger, "ShortInt"},
      {TypeInfoOf<uint16_t>(), tkInteger, "Word"},
      {TypeInfoOf<int32_t>(), tkInteger, "Integer"},
      {TypeInfoOf<uint32_t>(), tkInteger, "Cardinal"},
      {TypeInfoOf<int64_t>(), tkInt64, "Int64"},
      {TypeInfoOf<bool>(), tkEnumeration, "Boolean"},
      {TypeInfoOf<TShade>(), tkEnumeration, "TShade"},
      {TypeInfoOf<double>(), tkFloat, "Double"},
      {TypeInfoOf<TDateTime>(), tkFloat, "TDateTime"},
      {TypeInfoOf<Extended>(), tkFloat, "Extended"},
      {TypeInfoOf<std::string>(), tkLString, "AnsiString"},
      {TypeInfoOf<UTF8String>(), tkLString, "UTF8String"},
      {TypeInfoOf<Guid>(), tkLString, "Guid"},
      {TypeInfoOf<WideString>(), tkWString, "WideString"},
      {TypeInfoOf<Variant>(), tkVariant, "Variant"},
      {TypeInfoOf<Decimal>(), tkVariant, "Decimal"},
      {TypeInfoOf<TDerived*>(), tkClass, "TDerived"},
      {TypeInfoOf<TPlainRecord>(), tkRecord, "TPlainRecord"},
      {TypeInfoOf<ComPtr<IXMLNode>>(), tkInterface, "IXMLNode"},
      {TypeInfoOf<TSet<TShade>>(), tkSet, "set of TShade"},
  };
  for (const Case& c : cases) {
    // Labels any failure with the case's name.
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.info->Kind, c.kind);
    EXPECT_EQ(c.info->Name, c.name);
  }
  EXPECT_EQ(TypeInfoOf<int8_t>()->OrdType, otSByte);
  EXPECT_EQ(TypeInfoOf<uint8_t>()->OrdType, otUByte);
  EXPECT_EQ(TypeInfoOf<int16_t>()->OrdType, otSWord);
  EXPECT_EQ(TypeInfoOf<uint32_t>()->OrdType, otULong);
  EXPECT_EQ(TypeInfoOf<float>()->FloatType, ftSingle);
  EXPECT_EQ(TypeInfoOf<Comp>()->FloatType, ftComp);
  EXPECT_EQ(TypeInfoOf<Currency>()->FloatType, ftCurr);
  EXPECT_EQ(TypeInfoOf<TDerived*>()->ClassType, &TDerived::StaticClass());
  // Same representation, different identity.
  EXPECT_NE(TypeInfoOf<TDateTime>(), TypeInfoOf<double>());
  EXPECT_NE(TypeInfoOf<UTF8String>(), TypeInfoOf<std::string>());
  EXPECT_NE(TypeInfoOf<Decimal>(), TypeInfoOf<Variant>());
  EXPECT_EQ(TypeKindName(tkRecord), "tkRecord");
  EXPECT_EQ(TypeKindName(tkClass), "tkClass");
}

TEST(TypeInfo, ClassValuesThroughTheirOps) {
  TDerived obj;
  TDerived* slot = nullptr;
  const TTypeInfo* t = TypeInfoOf<TDerived*>();
  // The class descriptor's ops read and write the pointer stored in the slot.
  t->Ops.SetObject(&slot, &obj);
  EXPECT_EQ(slot, &obj);
  EXPECT_EQ(t->Ops.GetObject(&slot), &obj);
  TTypedValue v(TypeInfoOf<std::string>());
  *static_cast<std::string*>(v.Data()) = std::string(100, 'x');  // outgrows any small buffer
  EXPECT_EQ(static_cast<std::string*>(v.Data())->size(), 100u);
}

class TOwnerOfNested : public TPersistent {
  VOR_CLASS(TOwnerOfNested, TPersistent)
  std::unique_ptr<TDerived> Nested;
  // A unique_ptr field is published with the pointer type of its class, TDerived*.
  VOR_PUBLISHED(VOR_FIELD(Nested))
};

TEST(Properties, UniquePtrFieldsTakeOverTheObject) {
  TOwnerOfNested o;
  const TPropInfo& p = GetPropInfo(&o, "Nested");
  EXPECT_EQ(p.PropType, TypeInfoOf<TDerived*>());
  auto* first = new TDerived;
  SetObjectProp(&o, p, first);
  EXPECT_EQ(o.Nested.get(), first);
  // Setting the held object again leaves it alone. Setting another one frees the old.
  SetObjectProp(&o, p, first);  // the same object again: kept, not freed
  EXPECT_EQ(o.Nested.get(), first);
  SetObjectProp(&o, p, new TDerived);  // replaced: the old one is freed (ASan would tell)
  EXPECT_NE(o.Nested.get(), first);
  EXPECT_EQ(GetObjectProp(&o, p), o.Nested.get());
}

// A class may publish a property of its own type (linked structures): building its metaclass
// must not recurse into itself.
class TListNode : public TObject {
  VOR_CLASS(TListNode, TObject)
  int32_t Value = 0;
  std::unique_ptr<TListNode> Next;
  // Next is of this class's own type. Because the table is built on first use, building the
  // metaclass does not recurse.
  VOR_PUBLISHED(VOR_FIELD(Value), VOR_FIELD(Next))
};

TEST(Metaclass, AClassMayPublishAPropertyOfItsOwnType) {
  const TClass& cls = TListNode::StaticClass();
  ASSERT_EQ(cls.Properties().size(), 2u);
  const TPropInfo* next = cls.FindProperty("next");
  ASSERT_NE(next, nullptr);
  // The property's type points back at the class itself.
  EXPECT_EQ(next->PropType->ClassType, &cls);
  TListNode head;
  auto* tail = new TListNode;
  // head takes ownership of tail through Next, and frees it when head is destroyed.
  SetObjectProp(&head, *next, tail);
  EXPECT_EQ(head.Next.get(), tail);
  EXPECT_EQ(GetObjectProp(&head, *next), tail);
}

// An object of a class built at run time answers that class; one factory serves them all.
class TRunTimeThing : public TObject {
 public:
  // Keeps the class it was created for, and answers it from ClassType instead of a static class.
  explicit TRunTimeThing(const TClass* cls) : cls_(cls) {}
  const TClass* ClassType() const override { return cls_; }
  // Uses args.Class, which NewInstance has set to the class being instantiated.
  static TObject* Make(const TCreateArgs& args) { return new TRunTimeThing(args.Class); }

 private:
  const TClass* cls_;
};

TEST(Metaclass, OneFactoryServesSeveralRunTimeClasses) {
  const TClass first("First", &TObject::StaticClass(), &TRunTimeThing::Make, std::span<const TPropInfo>{});
  // The parent chain gives second the line [TObject, First, Second].
  const TClass second("Second", &first, &TRunTimeThing::Make, std::span<const TPropInfo>{});
  std::unique_ptr<TObject> a(first.NewInstance());
  // The Class given here is replaced by &second inside NewInstance.
  std::unique_ptr<TObject> b(second.NewInstance(TCreateArgs{nullptr, nullptr, &first}));  // NewInstance decides
  EXPECT_EQ(a->ClassName(), "First");
  EXPECT_EQ(b->ClassName(), "Second");
  // Works through the line built from the run-time parent.
  EXPECT_TRUE(b->InheritsFrom(first));
}

}  // namespace
}  // namespace vor
