/*
 * Maps type descriptors to the typed writers and readers of an encoding. Write and Read switch on
 * the descriptor's kind. Class values go through WriteClassValue and ReadClassValue, which count
 * nesting depth and route arrays, structures, binaries and exceptions to their own methods. An
 * object's fields are walked with a plan built once per class and order, kept in a process-wide
 * table under a mutex and referenced from a per-thread table for lookups without a lock. A global
 * generation counter, moved on by ForgetSerializerClass, makes every thread table and every
 * serializer's remembered class kind stale at once.
 */
#include "vor/remoting/serializer.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/properties.h"
#include "vor/core/variant.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/ro_exceptions.h"

namespace vor {

// Example: comparing "Ab" with "abc", the first two bytes match after masking, so 2 < 3 puts "Ab"
// first. Names that differ only in case compare equal both ways.
bool ByteWiseNameLess(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    // Masking with 0xDF clears bit 5: 'a' (0x61) becomes 'A' (0x41), '1' (0x31) becomes 0x11,
    // below every letter, and '_' (0x5F) stays unchanged.
    const auto ca = static_cast<uint8_t>(static_cast<uint8_t>(a[i]) & 0xDF);
    const auto cb = static_cast<uint8_t>(static_cast<uint8_t>(b[i]) & 0xDF);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

// The plans' generation (constant-initialized: read on every walk without a guard).
constinit std::atomic<uint64_t> detail::serializerPlanGeneration{1};

namespace {

// This is the one interface type the dispatch and the field walk handle; every other interface
// kind fails as unsupported.
const TTypeInfo* XmlNodeType() {
  return TypeInfoOf<ComPtr<IXMLNode>>();
}

// Both branches raise the same message under different exception classes; passing true selects
// EROUnknownType.
[[noreturn]] void NotSupported(bool unknownType, TTypeKind kind) {
  if (unknownType) throw EROUnknownType::CreateFmt("Type \"%s\" not supported", TypeKindName(kind));
  throw EROException::CreateFmt("Type \"%s\" not supported", TypeKindName(kind));
}

// The descriptors the dispatch tells apart by identity, looked up once.
struct KnownTypes {
  const TTypeInfo* guid = TypeInfoOf<Guid>();
  const TTypeInfo* dateTime = TypeInfoOf<TDateTime>();
  const TTypeInfo* utf8 = TypeInfoOf<UTF8String>();
  const TTypeInfo* decimal = TypeInfoOf<Decimal>();
  const TTypeInfo* xml = XmlNodeType();
};

// A function-local static built on the first call, so the descriptors are looked up once and the
// dispatch compares pointers after that.
const KnownTypes& Known() {
  static const KnownTypes known;
  return known;
}

// The walk plans, one per class and order (sorted, declared), built on first use and kept until
// ForgetSerializerClass drops them. Each thread keeps a small table of the plans it used, valid while
// `generation` is unchanged; ForgetSerializerClass moves it on.
template <class Step>
struct WalkPlanCache {
  // Held while a plan is looked up, built or erased; the per-thread tables are read without it.
  std::mutex mutex;
  // Index 0 holds sorted plans and index 1 holds declared-order plans. Each plan sits behind a
  // unique_ptr, so the vector that a thread table points at keeps its address while other classes
  // are added to the map.
  std::unordered_map<const TClass*, std::unique_ptr<std::vector<Step>>> plans[2];
};

template <class Step>
WalkPlanCache<Step>& PlanCache() {
  static auto* cache = new WalkPlanCache<Step>;  // never destroyed: used until process exit
  return *cache;
}

template <class Step>
struct ThreadPlans {
  // There are 16 entries, indexed by PlanSlot. A class whose slot is taken replaces the entry, and
  // the displaced class's next lookup goes back to the locked cache.
  static constexpr std::size_t kSize = 16;
  struct Entry {
    const TClass* cls = nullptr;
    bool declared = false;
    const std::vector<Step>* plan = nullptr;
  };
  // Starts at 0, while the counter starts at 1, so a fresh table is reset on its first use.
  uint64_t generation = 0;
  Entry entries[kSize];
};

// Mixes two bit ranges of the class address with the order flag into 0..15. Example: address
// 0x1000 gives (0x100 ^ 0x8) & 15 = 8 when sorted and (0x108 ^ 7) & 15 = 15 when declared, so one
// class can occupy two slots.
std::size_t PlanSlot(const TClass* aClass, bool declared) {
  const auto h = reinterpret_cast<uintptr_t>(aClass);
  return ((h >> 4) ^ (h >> 9) ^ (declared ? 7u : 0u)) & 15u;
}

}  // namespace

// Erases both orders' plans under the cache lock, then moves the generation on. Every thread table
// and remembered class kind compares against the generation and is dropped on its next use, and
// the next WalkPlan for the class builds a fresh plan.
void ForgetSerializerClass(const TClass* aClass) {
  auto& cache = PlanCache<TROSerializer::FieldStep>();
  std::lock_guard<std::mutex> g(cache.mutex);
  cache.plans[0].erase(aClass);
  cache.plans[1].erase(aClass);
  detail::serializerPlanGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Called from the NestingGuard constructor after the increment. A constructor that throws never
// runs its destructor, so the depth is taken back here; otherwise each rejected level would leave
// depth_ one higher for later calls.
void TROSerializer::NestingGuard::TooDeep() {
  --s_.depth_;
  throw EROException::CreateFmt("Values are nested deeper than %d levels", kMaxNestingDepth);
}

// The bases are tested in this order, so a class deriving from two of them gets the first kind
// listed; anything else is Other, which WriteClassValue rejects.
TROSerializer::ClassKind TROSerializer::ClassKindOf(const TClass* aClass) {
  if (aClass->InheritsFrom(TROArray::StaticClass())) return ClassKind::Array;
  if (aClass->InheritsFrom(TROComplexType::StaticClass())) return ClassKind::Struct;
  if (aClass->InheritsFrom(TROBinaryMemoryStream::StaticClass())) return ClassKind::Binary;
  if (aClass->InheritsFrom(Exception::StaticClass())) return ClassKind::Exception;
  return ClassKind::Other;
}

// A one-entry memo per serializer instance, so repeated values of one class (such as array
// elements) skip the InheritsFrom chain. Both the class and the generation must match, so a class
// forgotten and replaced at the same address is classified again.
[[gnu::always_inline]] inline TROSerializer::ClassKind TROSerializer::KindOfClass(const TClass* aClass) {
  const uint64_t generation = detail::serializerPlanGeneration.load(std::memory_order_acquire);
  if (aClass != kindClass_ || generation != kindGeneration_) {
    kindOfLast_ = ClassKindOf(aClass);
    kindClass_ = aClass;
    kindGeneration_ = generation;
  }
  return kindOfLast_;
}

// Fast path: the thread's entry at PlanSlot, when both class and order match. Otherwise the shared
// cache is searched under its lock and filled on a miss, and the thread entry is pointed at the
// result.
std::span<const TROSerializer::FieldStep> TROSerializer::WalkPlan(const TClass* aClass) {
  const bool declared = KeepsDeclaredOrder();
  // Shared by every serializer on this thread; its entries point into the shared cache and never
  // copy plans.
  thread_local ThreadPlans<FieldStep> mine;
  const uint64_t generation = detail::serializerPlanGeneration.load(std::memory_order_acquire);
  // A new generation means some plan may have been erased, so every entry is dropped, not only the
  // entries of the forgotten class.
  if (mine.generation != generation) {
    mine = ThreadPlans<FieldStep>{};
    mine.generation = generation;
  }
  auto& entry = mine.entries[PlanSlot(aClass, declared)];
  if (entry.cls == aClass && entry.declared == declared) [[likely]] {
    return *entry.plan;
  }

  auto& cache = PlanCache<FieldStep>();
  std::lock_guard<std::mutex> g(cache.mutex);
  auto& plans = cache.plans[declared ? 1 : 0];
  auto it = plans.find(aClass);
  if (it == plans.end()) {
    std::vector<const TPropInfo*> props;
    for (const TPropInfo* p : aClass->Properties()) {
      // Method-typed properties are kept only in declared order; the sorted walk leaves them out.
      if (declared || p->PropType->Kind != tkMethod) props.push_back(p);
    }
    // stable_sort keeps names that compare equal (differing only in case) in their declared order,
    // so the walk order of a class is fixed.
    if (!declared) {
      std::stable_sort(props.begin(), props.end(),
                       [](const TPropInfo* a, const TPropInfo* b) { return ByteWiseNameLess(a->Name, b->Name); });
    }
    const KnownTypes& known = Known();
    auto plan = std::make_unique<std::vector<FieldStep>>();
    // Each property is classified once here, so WriteStep and ReadStep switch on a small op
    // instead of comparing descriptors for every value.
    for (const TPropInfo* p : props) {
      const TTypeInfo* t = p->PropType;
      FieldOp op = FieldOp::Unsupported;
      ClassKind kind = ClassKind::Other;
      uint8_t plainSize = 0;
      switch (t->Kind) {
        case tkInteger:
          op = FieldOp::Integer;
          // Picks the size from the order of the width codes: up to otUByte gives 1 byte, up to
          // otUWord gives 2, and wider codes give 4.
          plainSize = t->OrdType <= otUByte ? 1 : t->OrdType <= otUWord ? 2 : 4;
          break;
        case tkEnumeration:
          op = FieldOp::Enumerated;
          break;
        case tkFloat:
          op = t == known.dateTime ? FieldOp::DateTime : FieldOp::Float;
          // Date-times and doubles take 8 bytes and singles take 4; other float types get 0 and
          // are not treated as plain.
          plainSize = op == FieldOp::DateTime || t->FloatType == ftDouble ? 8 : t->FloatType == ftSingle ? 4 : 0;
          break;
        case tkString:
        case tkLString:
          // Only the Guid descriptor is written as GUID text; every other string descriptor,
          // UTF8String included, takes the UTF-8 step.
          op = t == known.guid ? FieldOp::GuidText : FieldOp::Utf8String;
          break;
        case tkClass:
          op = FieldOp::Class;
          // The class kind is stored in the plan, but the step still goes through WriteClassValue
          // or ReadClassValue.
          kind = ClassKindOf(t->ClassType);
          break;
        case tkWString:
          op = FieldOp::WideString;
          break;
        case tkVariant:
          op = t == known.decimal ? FieldOp::Decimal : FieldOp::Variant;
          break;
        case tkInterface:
          if (t == known.xml) op = FieldOp::Xml;
          break;
        case tkInt64:
          op = FieldOp::Int64;
          plainSize = 8;
          break;
        // Unhandled kinds, and interfaces other than the XML node, keep Unsupported, so building
        // the plan never fails; the error is raised when the step runs.
        default:
          break;
      }
      plan->push_back(FieldStep{p, op, kind, plainSize});
    }
    // Inserting always succeeds here, because find missed under the same lock.
    it = plans.emplace(aClass, std::move(plan)).first;
  }
  // The entry stays in use until another class takes the slot or the generation moves on.
  entry = {aClass, declared, it->second.get()};
  return *entry.plan;
}

// ---- dispatch ----

namespace {

// The dispatch of every kind (kept out of line: its frame is not paid by the class values that
// WriteOtherKind takes first).
[[gnu::noinline]] void WriteAnyKind(TROSerializer& s, std::string_view aName, const TTypeInfo* aTypeInfo,
                                    const void* DataRef, int32_t anArrayElementId) {
  // Each case reinterprets DataRef as the C++ type the descriptor stands for, so the descriptor
  // must describe the value stored at DataRef.
  const TTypeInfo* t = aTypeInfo;
  switch (t->Kind) {
    case tkInteger:
      s.WriteInteger(aName, t->OrdType, DataRef, anArrayElementId);
      return;
    case tkEnumeration:
      s.WriteEnumerated(aName, t, DataRef, anArrayElementId);
      return;
    case tkFloat:
      // Date-times share the float kind, and Guid and UTF8String share the string kinds, so only
      // descriptor identity tells them apart.
      if (t == TypeInfoOf<TDateTime>()) {
        s.WriteDateTime(aName, *static_cast<const TDateTime*>(DataRef), anArrayElementId);
      } else {
        s.WriteDouble(aName, t->FloatType, DataRef, anArrayElementId);
      }
      return;
    case tkString:
    case tkLString:
      if (t == TypeInfoOf<Guid>()) {
        s.WriteGuid(aName, *static_cast<const Guid*>(DataRef), anArrayElementId);
      } else if (t == TypeInfoOf<UTF8String>()) {
        s.WriteUTF8String(aName, *static_cast<const UTF8String*>(DataRef), anArrayElementId);
      } else {
        s.WriteAnsiString(aName, *static_cast<const std::string*>(DataRef), anArrayElementId);
      }
      return;
    case tkClass:
      s.WriteClassValue(aName, t, t->Ops.GetObject(DataRef), anArrayElementId);
      return;
    case tkWString:
      s.WriteWideString(aName, *static_cast<const WideString*>(DataRef), anArrayElementId);
      return;
    case tkVariant:
      if (t == TypeInfoOf<Decimal>()) {
        s.WriteDecimal(aName, *static_cast<const Decimal*>(DataRef), anArrayElementId);
      } else {
        s.WriteVariant(aName, *static_cast<const Variant*>(DataRef), anArrayElementId);
      }
      return;
    case tkInterface:
      if (t == XmlNodeType()) {
        s.WriteXml(aName, *static_cast<const ComPtr<IXMLNode>*>(DataRef), anArrayElementId);
        return;
      }
      break;
    case tkInt64:
      s.WriteInt64(aName, DataRef, anArrayElementId);
      return;
    default:
      break;
  }
  // Reached for a non-XML interface and for unlisted kinds; writing always raises EROUnknownType.
  NotSupported(true, t->Kind);
}

[[gnu::noinline]] void ReadAnyKind(TROSerializer& s, std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef,
                                   int32_t anArrayElementId) {
  const TTypeInfo* t = aTypeInfo;
  switch (t->Kind) {
    case tkInteger:
      s.ReadInteger(aName, t->OrdType, DataRef, anArrayElementId);
      return;
    case tkEnumeration:
      s.ReadEnumerated(aName, t, DataRef, anArrayElementId);
      return;
    case tkFloat:
      if (t == TypeInfoOf<TDateTime>()) {
        s.ReadDateTime(aName, *static_cast<TDateTime*>(DataRef), anArrayElementId);
      } else {
        s.ReadDouble(aName, t->FloatType, DataRef, anArrayElementId);
      }
      return;
    case tkString:
    case tkLString:
      if (t == TypeInfoOf<Guid>()) {
        s.ReadGuid(aName, *static_cast<Guid*>(DataRef), anArrayElementId);
      } else if (t == TypeInfoOf<UTF8String>()) {
        s.ReadUTF8String(aName, *static_cast<UTF8String*>(DataRef), anArrayElementId, -1);
      } else {
        s.ReadAnsiString(aName, *static_cast<std::string*>(DataRef), anArrayElementId, -1);
      }
      return;
    // The held object is passed in so that an array can be refilled in place; the pointer is
    // written back through SetObject only when the reader replaced it.
    case tkClass: {
      TObject* obj = t->Ops.GetObject(DataRef);
      TObject* const before = obj;
      s.ReadClassValue(aName, t, obj, anArrayElementId);
      if (obj != before) t->Ops.SetObject(DataRef, obj);
      return;
    }
    case tkWString:
      s.ReadWideString(aName, *static_cast<WideString*>(DataRef), anArrayElementId, -1);
      return;
    case tkVariant:
      if (t == TypeInfoOf<Decimal>()) {
        s.ReadDecimal(aName, *static_cast<Decimal*>(DataRef), anArrayElementId);
      } else {
        s.ReadVariant(aName, *static_cast<Variant*>(DataRef), anArrayElementId);
      }
      return;
    case tkInterface:
      if (t == XmlNodeType()) {
        s.ReadXml(aName, *static_cast<ComPtr<IXMLNode>*>(DataRef), anArrayElementId);
        return;
      }
      // NotSupported does not return, so control never falls into the tkInt64 case.
      NotSupported(true, t->Kind);
    case tkInt64:
      s.ReadInt64(aName, DataRef, anArrayElementId);
      return;
    default:
      break;
  }
  // Unlisted kinds raise EROException when reading, unlike the EROUnknownType of an unsupported
  // interface above.
  NotSupported(false, t->Kind);
}

}  // namespace

// Integers, the most frequent kind, go straight to their writer (Write, in the header) and reader;
// class values (structures, arrays) straight to their dispatch; the other kinds take the full
// dispatch above.
void TROSerializer::WriteOtherKind(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                                   int32_t anArrayElementId) {
  if (aTypeInfo->Kind == tkClass) {
    WriteClassValue(aName, aTypeInfo, aTypeInfo->Ops.GetObject(DataRef), anArrayElementId);
    return;
  }
  WriteAnyKind(*this, aName, aTypeInfo, DataRef, anArrayElementId);
}

void TROSerializer::Read(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef, int32_t anArrayElementId) {
  if (aTypeInfo->Kind == tkInteger) {
    ReadInteger(aName, aTypeInfo->OrdType, DataRef, anArrayElementId);
    return;
  }
  ReadAnyKind(*this, aName, aTypeInfo, DataRef, anArrayElementId);
}

void TROSerializer::WritePlainElements(std::string_view aName, const TTypeInfo* aTypeInfo, const void* aData,
                                       int32_t anElementSize, int32_t aCount) {
  const auto* at = static_cast<const uint8_t*>(aData);
  // The index is widened to 64 bits before multiplying, so large offsets do not overflow int32.
  // Example: element 70000 of 40000 bytes lies at 2.8e9. Each element goes through Write with its
  // index, so 4-byte integers can still reach the plain sink.
  for (int32_t i = 0; i < aCount; ++i) Write(aName, aTypeInfo, at + int64_t{i} * anElementSize, i);
}

void TROSerializer::WriteClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject* anObject,
                                    int32_t anArrayElementId) {
  const TClass* cls = aTypeInfo->ClassType;
  // The guard counts this level for the whole call, including any nested fields the chosen writer
  // walks, and takes it back on return or exception.
  NestingGuard nesting(*this);
  switch (KindOfClass(cls)) {
    case ClassKind::Array:
      WriteArray(aName, anObject, cls, anArrayElementId);
      return;
    case ClassKind::Struct:
      WriteStruct(aName, anObject, cls, anArrayElementId);
      return;
    case ClassKind::Binary:
      WriteBinary(aName, static_cast<TStream*>(anObject), anArrayElementId);
      return;
    case ClassKind::Exception:
      WriteException(aName, static_cast<Exception*>(anObject), anArrayElementId);
      return;
    case ClassKind::Other:
      break;
  }
  // A class value of any other class raises EROUnknownType.
  NotSupported(true, tkClass);
}

// The array's own published properties come first, then its elements; a reader must expect them in
// this order.
void TROSerializer::WriteArrayFields(TROArray& anArray) {
  WriteObject(&anArray);
  WriteArrayElements(anArray);
}

void TROSerializer::WriteArrayElements(TROArray& anArray) {
  const std::string_view name = ElementName();
  const TTypeInfo* type = anArray.ElementType();
  const bool objects = anArray.ElementClass() != nullptr;
  const int32_t count = anArray.ElementCount();
  int32_t elementSize = 0;
  // A contiguous block is requested only for non-object arrays; PlainElements sets elementSize,
  // and when it returns null each element is written separately below.
  if (const void* plain = objects ? nullptr : anArray.PlainElements(elementSize)) {
    WritePlainElements(name, type, plain, elementSize, count);
    return;
  }
  // For object elements, ElementRef(i) is taken as the object pointer itself; for other elements
  // it is the address of the value, which goes to Write.
  for (int32_t i = 0; i < count; ++i) {
    if (objects) {
      WriteClassValue(name, type, static_cast<TObject*>(anArray.ElementRef(i)), i);
    } else {
      Write(name, type, anArray.ElementRef(i), i);
    }
  }
}

void TROSerializer::ReadClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject*& anObject,
                                   int32_t anArrayElementId) {
  const TClass* cls = aTypeInfo->ClassType;
  NestingGuard nesting(*this);
  // Tests the same bases in the same order as ClassKindOf, on every call, without the
  // per-serializer memo.
  if (cls->InheritsFrom(TROArray::StaticClass())) {
    ReadArray(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROComplexType::StaticClass())) {
    ReadStruct(aName, anObject, cls, anArrayElementId);
  } else if (cls->InheritsFrom(TROBinaryMemoryStream::StaticClass())) {
    // held is kept so the code can tell whether ReadBinary filled the given stream or returned a
    // new one.
    auto* held = static_cast<TROBinaryMemoryStream*>(anObject);
    TROBinaryMemoryStream* read = held;
    ReadBinary(aName, read, anArrayElementId);
    // Example: the property is declared as a subclass of TROBinaryMemoryStream and the reader
    // returns a plain instance. The bytes are copied into a new object of the declared class, and
    // the plain instance is freed by its unique_ptr; a held stream that was filled is kept as it
    // is.
    if (read && read != held && read->ClassType() != cls) {
      // A binary declared as a descendant class: the value must be an instance of that class.
      std::unique_ptr<TROBinaryMemoryStream> plain(read);
      std::unique_ptr<TROBinaryMemoryStream> typed = cls->Create<TROBinaryMemoryStream>();
      typed->LoadFromString(plain->View());
      read = typed.release();
    }
    // anObject now holds the original stream or the new one; the caller stores it only if it
    // changed.
    anObject = read;
  } else if (cls->InheritsFrom(Exception::StaticClass())) {
    // Null when nothing is held; ReadException receives the declared class together with it.
    Exception* e = anObject ? static_cast<Exception*>(anObject) : nullptr;
    ReadException(aName, e, cls, anArrayElementId);
    anObject = e;
  } else {
    NotSupported(true, tkClass);
  }
}

// ---- field walk ----

void TROSerializer::WriteObject(TObject* anObject) {
  // A null object writes no fields, just as ReadObject reads none for null.
  if (!anObject) return;
  for (const FieldStep& step : WalkPlan(anObject->ClassType())) WriteStep(anObject, step);
}

void TROSerializer::WriteStep(TObject* anObject, const FieldStep& aStep) {
  const TPropInfo* p = aStep.Prop;
  const TTypeInfo* t = p->PropType;
  const std::string_view name = p->Name;
  // Raises EROException before any getter runs; the reading side raises EROUnknownType for the
  // same step.
  if (aStep.Op == FieldOp::Unsupported) NotSupported(false, t->Kind);
  std::optional<TTypedValue> copy;
  const void* ref;
  // With direct storage, Ref gives the value's address and nothing is copied; otherwise the getter
  // fills a TTypedValue of the property's type that lives until the step ends.
  if (p->Ref) {
    ref = p->Ref(anObject, *p);
  } else {
    copy.emplace(t);
    p->Get(anObject, copy->Data(), *p);
    ref = copy->Data();
  }
  switch (aStep.Op) {
    case FieldOp::Integer:
      WriteInteger(name, t->OrdType, ref, -1);
      break;
    case FieldOp::Enumerated:
      WriteEnumerated(name, t, ref, -1);
      break;
    case FieldOp::DateTime:
      WriteDateTime(name, *static_cast<const TDateTime*>(ref), -1);
      break;
    case FieldOp::Float:
      // Comp and Currency are held as their 64-bit integer forms already.
      WriteDouble(name, t->FloatType, ref, -1);
      break;
    case FieldOp::GuidText:
      WriteGuid(name, *static_cast<const std::string*>(ref), -1);
      break;
    case FieldOp::Utf8String:
      WriteUTF8String(name, *static_cast<const std::string*>(ref), -1);
      break;
    case FieldOp::Class:
      WriteClassValue(name, t, t->Ops.GetObject(ref), -1);
      break;
    case FieldOp::WideString:
      WriteWideString(name, *static_cast<const WideString*>(ref), -1);
      break;
    case FieldOp::Decimal:
      WriteDecimal(name, *static_cast<const Variant*>(ref), -1);
      break;
    case FieldOp::Variant:
      WriteVariant(name, *static_cast<const Variant*>(ref), -1);
      break;
    case FieldOp::Xml:
      WriteXml(name, *static_cast<const ComPtr<IXMLNode>*>(ref), -1);
      break;
    case FieldOp::Int64:
      WriteInt64(name, ref, -1);
      break;
    case FieldOp::Unsupported:
      break;
  }
}

void TROSerializer::ReadObject(TObject* anObject) {
  if (!anObject) return;
  for (const FieldStep& step : WalkPlan(anObject->ClassType())) ReadStep(anObject, step);
}

void TROSerializer::ReadStep(TObject* anObject, const FieldStep& aStep) {
  const TPropInfo* p = aStep.Prop;
  const TTypeInfo* t = p->PropType;
  const std::string_view name = p->Name;
  // Checked before the property is touched, so this failure leaves the object unchanged.
  if (aStep.Op == FieldOp::Unsupported) NotSupported(true, t->Kind);
  // Read in place where the property has storage; otherwise through a copy that is stored with
  // the property's setter.
  std::optional<TTypedValue> copy;
  void* ref;
  if (p->Ref) {
    ref = p->Ref(anObject, *p);
  } else {
    copy.emplace(t);
    // The copy is pre-filled from the getter when there is one, so a held class value such as an
    // array can be refilled in place; without a getter the copy starts from its default.
    if (p->Get) p->Get(anObject, copy->Data(), *p);
    ref = copy->Data();
  }
  // Records the held object in the class case and stays null for every other op.
  TObject* before = nullptr;
  switch (aStep.Op) {
    case FieldOp::Integer:
      ReadInteger(name, t->OrdType, ref, -1);
      break;
    case FieldOp::Enumerated:
      ReadEnumerated(name, t, ref, -1);
      break;
    case FieldOp::DateTime:
      ReadDateTime(name, *static_cast<TDateTime*>(ref), -1);
      break;
    case FieldOp::Float:
      ReadDouble(name, t->FloatType, ref, -1);
      break;
    case FieldOp::GuidText:
      ReadGuid(name, *static_cast<std::string*>(ref), -1);
      break;
    case FieldOp::Utf8String:
      ReadUTF8String(name, *static_cast<std::string*>(ref), -1, -1);
      break;
    case FieldOp::Class: {
      TObject* obj = t->Ops.GetObject(ref);
      before = obj;
      ReadClassValue(name, t, obj, -1);
      // With storage or a setter, the new object is stored into ref, which is the property itself
      // or the copy passed to Set below. With neither, the new object is freed and the read fails,
      // because nothing could take it.
      if (obj != before) {
        if (p->Ref || p->Set) {
          t->Ops.SetObject(ref, obj);
        } else {
          delete obj;
          throw EPropertyError::CreateFmt("Property %s is read-only", name);
        }
      }
      break;
    }
    case FieldOp::WideString:
      ReadWideString(name, *static_cast<WideString*>(ref), -1, -1);
      break;
    case FieldOp::Decimal:
      ReadDecimal(name, *static_cast<Variant*>(ref), -1);
      break;
    case FieldOp::Variant:
      ReadVariant(name, *static_cast<Variant*>(ref), -1);
      break;
    case FieldOp::Xml:
      ReadXml(name, *static_cast<ComPtr<IXMLNode>*>(ref), -1);
      break;
    case FieldOp::Int64:
      ReadInt64(name, ref, -1);
      break;
    case FieldOp::Unsupported:
      break;
  }
  if (copy) {
    // Example: a class property without storage whose held array was refilled keeps the same
    // pointer, so no setter is needed and a read-only property is accepted.
    if (t->Kind == tkClass && t->Ops.GetObject(ref) == before) return;  // refilled in place
    // Any other value read into a copy needs the setter to reach the object.
    if (!p->Set) throw EPropertyError::CreateFmt("Property %s is read-only", name);
    p->Set(anObject, copy->Data(), *p);
  }
}

}  // namespace vor
