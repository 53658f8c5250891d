// Structures, arrays, XsDateTime and the two class registries.
#include "vor/remoting/complex_types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vor/core/streaming.h"
#include "vor/remoting/remoting_test_util.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/stream_serializer.h"

using namespace vor;
using vortest::B;
using vortest::ExpectRaise;
using vortest::Hex;
using vortest::I32;
using vortest::Str;

namespace {

// Count of TCtItem objects alive, raised by the constructor and lowered by the destructor; the
// ownership test compares it before and after a scope.
int liveItems = 0;

// A structure with a string, an integer and an owned child of its own class; FindElement looks up
// Name and Rank by name, and FreeFieldObjects acts on Child.
class TCtItem : public TROComplexType {
  VOR_CLASS(TCtItem, TROComplexType)
  explicit TCtItem(TCollection* c = nullptr) : TROComplexType(c) { ++liveItems; }
  ~TCtItem() override { --liveItems; }
  UTF8String Name;
  int32_t Rank = 0;
  std::unique_ptr<TCtItem> Child;
  VOR_PUBLISHED(VOR_FIELD(Name), VOR_FIELD(Rank), VOR_FIELD(Child))
};

// An object array of TCtItem; an element may be null, and FindElement passes over such elements.
class TCtItems : public TROObjectArrayOf<TCtItem> {
  VOR_CLASS(TCtItems, TROObjectArrayOf<TCtItem>)
  using TROObjectArrayOf<TCtItem>::TROObjectArrayOf;
};

// Its elements are plain doubles, not objects, so a lookup by property name matches nothing.
class TCtNumbers : public TROArrayOf<double> {
  VOR_CLASS(TCtNumbers, TROArrayOf<double>)
  using TROArrayOf<double>::TROArrayOf;
};

namespace clash {
// A component class whose name a structure below also uses.
class TCtDuplicate : public TComponent {
  VOR_CLASS(TCtDuplicate, TComponent)
  using TComponent::TComponent;
};
}  // namespace clash

// Shares its class name with clash::TCtDuplicate, so the registry test can meet a clash with the
// streaming class registry.
class TCtDuplicate : public TROComplexType {
  VOR_CLASS(TCtDuplicate, TROComplexType)
  using TROComplexType::TROComplexType;
};

// Classes that write their fields their own way, directly or through an ancestor, beside ones that
// keep the declared walk.
class TCtOwnWrite : public TROComplexType {
  VOR_CLASS(TCtOwnWrite, TROComplexType)
  using TROComplexType::TROComplexType;
  // It only forwards to the base, yet declaring its own WriteFields is enough to clear
  // kDeclaredWriteFields.
  void WriteFields(TROSerializer& aSerializer) override { TROComplexType::WriteFields(aSerializer); }
};
// Declares nothing itself but inherits TCtOwnWrite's override, which clears the bit too.
class TCtOwnWriteChild : public TCtOwnWrite {
  VOR_CLASS(TCtOwnWriteChild, TCtOwnWrite)
  using TCtOwnWrite::TCtOwnWrite;
};
class TCtHiddenWrite : public TROComplexType {
  VOR_CLASS(TCtHiddenWrite, TROComplexType)
  using TROComplexType::TROComplexType;

 private:
  // Private access makes no difference: the override alone clears the bit.
  void WriteFields(TROSerializer& aSerializer) override { TROComplexType::WriteFields(aSerializer); }
};
class TCtOverloads : public TROComplexType {
  VOR_CLASS(TCtOverloads, TROComplexType)
  using TROComplexType::TROComplexType;
  using TROComplexType::WriteFields;
  // Another signature makes this an overload, not an override, so the class keeps the declared
  // walk; the using-declaration keeps the base version visible beside it.
  void WriteFields(int) {}
};
class TCtOwnWriteArray : public TROArrayOf<int32_t> {
  VOR_CLASS(TCtOwnWriteArray, TROArrayOf<int32_t>)
  using TROArrayOf<int32_t>::TROArrayOf;
  // Calls TROArray's version directly, passing over TROArrayOf<int32_t>; the bit is off all the
  // same.
  void WriteFields(TROSerializer& aSerializer) override { TROArray::WriteFields(aSerializer); }
};
// XsDateTime writes its fields its own way, so a class derived from it is off as well.
class TCtDateTimeChild : public XsDateTime {
  VOR_CLASS(TCtDateTimeChild, XsDateTime)
  using XsDateTime::XsDateTime;
};

// Gives the eight bytes of the double in host order, the form the expected bytes below use for a
// DateTime value.
std::string F64(double d) {
  std::string out(8, '\0');
  std::memcpy(out.data(), &d, 8);  // the tests run on little-endian hosts
  return out;
}

// A serializer may skip WriteFields only for classes that keep the declared one: the bit must be
// off wherever the class or an ancestor between it and the base declares its own.
TEST(TROComplexTypeTest, ClassTraitsTellWhichClassesWriteTheirFieldsAsDeclared) {
  struct Case {
    const TClass* cls;
    bool declared;
  };
  // TROComplexType and TCtOverloads keep the bit; each class here that overrides WriteFields, or
  // descends from one that does, must have it cleared.
  const Case cases[] = {
      {&TCtItem::StaticClass(), true},           {&TCtItems::StaticClass(), true},
      {&TCtNumbers::StaticClass(), true},        {&TROComplexType::StaticClass(), true},
      {&TCtOwnWrite::StaticClass(), false},      {&TCtOwnWriteChild::StaticClass(), false},
      {&TCtHiddenWrite::StaticClass(), false},   {&TCtOverloads::StaticClass(), true},
      {&TCtOwnWriteArray::StaticClass(), false}, {&XsDateTime::StaticClass(), false},
      {&TCtDateTimeChild::StaticClass(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((c.cls->Traits() & TROComplexType::kDeclaredWriteFields) != 0, c.declared) << c.cls->ClassName();
  }
}

TEST(XsDateTimeTest, TravelsAsPresenceNameDateAndOffset) {
  XsDateTime value;
  value.DateTime = 45000.25;
  value.TimeZoneOffset = -120;
  XsDateTime* ref = &value;
  TMemoryStream m;
  TROStreamSerializer s(&m);
  s.Write("When", TypeInfoOf<XsDateTime*>(), &ref);
  // A presence byte 1, the class name as a 32-bit length 10 and its characters, the DateTime as
  // eight bytes, then -120 as a 32-bit integer.
  EXPECT_EQ(Hex(std::string(m.View())), Hex(B({1}) + I32(10) + "XsDateTime" + F64(45000.25) + I32(-120)));

  m.SetPosition(0);
  XsDateTime* back = nullptr;
  // Reading through a null pointer makes the serializer create the object and store it in back;
  // the unique_ptr takes it over.
  s.Read("When", TypeInfoOf<XsDateTime*>(), &back);
  std::unique_ptr<XsDateTime> owned(back);
  ASSERT_TRUE(owned);
  EXPECT_EQ(owned->DateTime.Value, 45000.25);
  EXPECT_EQ(owned->TimeZoneOffset, -120);

  XsDateTime copy;
  // Both fields come across, unlike TROComplexType's own Assign, which leaves TCtItem's Name empty
  // in the last test.
  copy.Assign(&value);
  EXPECT_EQ(copy.TimeZoneOffset, -120);
  EXPECT_EQ(copy.DateTime.Value, 45000.25);
}

TEST(ComplexTypeRegistryTest, AddingTwiceKeepsOneEntryAndLookupIgnoresCase) {
  AddComplexTypeClass(&TCtItem::StaticClass());
  // The second add keeps a single entry: the one removal below is enough to make the lookup fail.
  AddComplexTypeClass(&TCtItem::StaticClass());
  EXPECT_EQ(FindComplexTypeClass("tctitem"), &TCtItem::StaticClass());
  RemoveComplexTypeClass(&TCtItem::StaticClass());
  EXPECT_EQ(FindComplexTypeClass("TCtItem"), nullptr);
  EXPECT_EQ(FindComplexTypeClass("xsdatetime"), &XsDateTime::StaticClass());
}

TEST(ComplexTypeRegistryTest, ANameTheStreamingRegistryGivesToAnotherClassIsRefused) {
  // While the component class of that name is registered for streaming, the complex-type registry
  // refuses another class under it.
  RegisterClass(&clash::TCtDuplicate::StaticClass());
  ExpectRaise<EROException>([] { AddComplexTypeClass(&TCtDuplicate::StaticClass()); },
                            "Class \"TCtDuplicate\" is already registered");
  // Once the streaming registration is gone the add succeeds; the final removal leaves the
  // registry as other tests expect.
  UnRegisterClass(&clash::TCtDuplicate::StaticClass());
  AddComplexTypeClass(&TCtDuplicate::StaticClass());
  EXPECT_EQ(FindComplexTypeClass("TCtDuplicate"), &TCtDuplicate::StaticClass());
  RemoveComplexTypeClass(&TCtDuplicate::StaticClass());
}

TEST(ExceptionRegistryTest, StartUpRegistrationsAndDuplicates) {
  // All are found without any add here; the lowercase entry shows the lookup ignores case.
  for (const char* name : {"EROUnknownType", "EROMessageTooLarge", "EROSessionNotFound", "erosessionexpired",
                           "SessionNotFoundException", "SessionDoesNotHaveRequiredRolesException"}) {
    EXPECT_NE(FindExceptionClass(name), nullptr) << name;
  }
  EXPECT_EQ(FindExceptionClass("erosessionexpired"), &EROSessionExpired::StaticClass());
  EXPECT_EQ(FindExceptionClass("EROChannelBusy"), nullptr);
  EXPECT_EQ(FindExceptionClass("EROInvalidStream"), nullptr);

  // Unlike the complex-type registry, two adds here need two removals: after one the class is
  // still found, after the second it is gone.
  AddExceptionClass(&EROChannelBusy::StaticClass());
  AddExceptionClass(&EROChannelBusy::StaticClass());
  RemoveExceptionClass(&EROChannelBusy::StaticClass());
  EXPECT_EQ(FindExceptionClass("EROChannelBusy"), &EROChannelBusy::StaticClass());
  RemoveExceptionClass(&EROChannelBusy::StaticClass());
  EXPECT_EQ(FindExceptionClass("EROChannelBusy"), nullptr);

  ExpectRaise<EROException>([] { AddExceptionClass(&TCtItem::StaticClass()); },
                            "Class \"TCtItem\" is not an exception class");
}

TEST(TROArrayTest, FindElementComparesAPropertyOfEachObject) {
  TCtItems items;
  const char* names[] = {"alpha", "Beta", "gamma"};
  // Each rank is the name's length: alpha 5, Beta 4, gamma 5.
  for (const char* n : names) {
    auto item = std::make_unique<TCtItem>();
    item->Name = n;
    item->Rank = static_cast<int32_t>(std::strlen(n));
    items.Add(std::move(item));
  }
  items.Add(nullptr);  // skipped
  // "Beta" is at index 1; "beta" misses with the exact comparison and hits with true; Rank 5
  // matches alpha at 0, and from index 1 gamma at 2; from ElementCount nothing is found.
  EXPECT_EQ(items.FindElement("Name", Variant("Beta")), 1);
  EXPECT_EQ(items.FindElement("Name", Variant("beta")), -1);
  EXPECT_EQ(items.FindElement("Name", Variant("beta"), true), 1);
  EXPECT_EQ(items.FindElement("Rank", Variant(int32_t{5})), 0);
  EXPECT_EQ(items.FindElement("Rank", Variant(int32_t{5}), false, 1), 2);
  EXPECT_EQ(items.FindElement("Rank", Variant(5.0)), 0);  // compared as variants
  EXPECT_EQ(items.FindElement("Name", Variant("alpha"), false, items.ElementCount()), -1);
  EXPECT_THROW(items.FindElement("Missing", Variant(1)), EPropertyError);

  TCtNumbers numbers;
  numbers.Add(1.0);
  EXPECT_EQ(numbers.FindElement("Name", Variant(1.0)), -1);  // no objects, no properties
}

TEST(TROComplexTypeTest, AStructureOwnsTheObjectsInItsFields) {
  // A baseline, since items made elsewhere may still be alive.
  const int before = liveItems;
  {
    auto root = std::make_unique<TCtItem>();
    root->Child = std::make_unique<TCtItem>();
    root->Child->Child = std::make_unique<TCtItem>();
    EXPECT_EQ(liveItems, before + 3);
    // Frees the grandchild held in the middle item's Child and nulls that field; root and middle
    // remain, so the count drops by one.
    root->Child->FreeFieldObjects();
    EXPECT_EQ(liveItems, before + 2);
    EXPECT_EQ(root->Child->Child, nullptr);
  }
  // Destroying root destroys the middle item through its Child field.
  EXPECT_EQ(liveItems, before);
}

TEST(TROComplexTypeTest, AssignCopiesNothingInTheBaseAndRefusesOtherClasses) {
  TCtItem a;
  a.Name = "a";
  TCtItem b;
  b.Assign(&a);
  EXPECT_EQ(b.Name, "");
  TCollection other;
  EXPECT_THROW(b.Assign(&other), EConvertError);
}

}  // namespace
