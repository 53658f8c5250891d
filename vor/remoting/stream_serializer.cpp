#include "vor/remoting/stream_serializer.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "vor/core/byte_order.h"
#include "vor/core/exceptions.h"
#include "vor/core/guid.h"
#include "vor/core/stream.h"
#include "vor/core/strings.h"
#include "vor/core/variant.h"
#include "vor/platform/regional.h"
#include "vor/remoting/binary_stream.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/ro_exceptions.h"
#include "vor/remoting/xml_node.h"

namespace vor {

// Variant type codes on the wire:
//   0 empty, 1 null                      no payload
//   2 SmallInt 2, 3 Integer 4, 4 Single 4, 5 Double 8, 6 Currency 8 (x 10000), 7 Date 8
//   8 OLE string                          UTF-8 text (Int32 length, bytes)
//   10 error                              no payload; read back as DISP_E_PARAMNOTFOUND
//   11 Boolean                            Int32 1/0 (inside arrays: one byte)
//   16 ShortInt 1, 17 Byte 1, 18 Word 2 (read back as SmallInt), 19 LongWord 4, 20 Int64 8
//   256 8-bit string                      Int32 length, bytes as stored
//   258 second string code                UTF-8 text; read back as an OLE string
//   0x2011 byte array                     Int32 count, the bytes (bounds 0..count-1)
//   0x2000 + T                            Int32 low, Int32 high, each element as a variant
//                                         ("element form") under code T, converted to it when
//                                         written and read; T = 12 (variant): each its own code
// 9 (IDispatch) and everything else are refused.

namespace {

// The encoded size of a value whose encoding is its little-endian memory form, 0 for the others.
[[gnu::always_inline]] inline int32_t PlainEncodedSize(const TTypeInfo& aType) {
  switch (aType.Kind) {
    case tkInteger:
      return aType.OrdType <= otUByte ? 1 : aType.OrdType <= otUWord ? 2 : 4;
    case tkInt64:
      return 8;
    case tkFloat:
      return aType.FloatType == ftSingle ? 4 : aType.FloatType == ftDouble ? 8 : 0;
    default:
      return 0;
  }
}

// Copies n bytes; short runs (class names, most strings, small arrays) as a few overlapping
// fixed-size moves rather than a call.
[[gnu::always_inline]] inline void CopyBytes(uint8_t* to, const void* from, std::size_t n) {
  const auto* src = static_cast<const uint8_t*>(from);
  if (n <= 16) {
    if (n >= 8) {
      std::memcpy(to, src, 8);
      std::memcpy(to + n - 8, src + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, src, 4);
      std::memcpy(to + n - 4, src + n - 4, 4);
    } else {
      for (std::size_t k = 0; k < n; ++k) to[k] = src[k];
    }
  } else if (n <= 64) {
    std::memcpy(to, src, 16);
    if (n > 32) std::memcpy(to + 16, src + 16, 16);
    if (n > 48) std::memcpy(to + 32, src + 32, 16);
    std::memcpy(to + n - 16, src + n - 16, 16);
  } else {
    std::memcpy(to, src, n);
  }
}

constexpr int32_t kByteArrayCode = 0x2000 | 0x11;

[[noreturn]] void InvalidStringLength(int64_t length) {
  throw EROException::CreateFmt("Stream read error: Invalid string length \"%d\"", length);
}

[[noreturn]] void InvalidArrayLength(int64_t count) {
  throw EROException::CreateFmt("Stream read error: Invalid array length \"%d\"", count);
}

[[noreturn]] void UnexpectedEnd() {
  throw EROException("Unexpected end of stream.");
}

[[noreturn]] void UnsupportedVariant(int32_t code, bool elementForm) {
  if (elementForm) throw EROBinaryConversionException::CreateFmt("Unsupported variant type \"%d\"", code);
  throw EROException::CreateFmt("Unsupported variant type \"%d\" Not Supported", code);
}

[[noreturn]] void DispatchVariant(int32_t code, bool elementForm) {
  if (elementForm) {
    throw EROBinaryConversionException::CreateFmt("Marshaling of IDispatch (%d) type variants is not supported.", code);
  }
  UnsupportedVariant(code, false);
}

[[noreturn, gnu::cold, gnu::noinline]] void TooLarge(std::size_t n) {
  throw EROException::CreateFmt("Value of %d bytes is too large for a message", static_cast<int64_t>(n));
}

[[noreturn, gnu::cold, gnu::noinline]] void WriteFailed() {
  throw EWriteError("Stream write error");
}

inline int32_t CheckedLength(std::size_t n) {
  if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) TooLarge(n);
  return static_cast<int32_t>(n);
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The fewest bytes one value of a type occupies in this encoding; a count read for an array is
// checked against it before the array is resized.
int64_t MinEncodedSize(const TTypeInfo* t) {
  if (t == TypeInfoOf<Guid>() || t == TypeInfoOf<Decimal>()) return 16;
  switch (t->Kind) {
    case tkInteger:
      return t->OrdType <= otUByte ? 1 : t->OrdType <= otUWord ? 2 : 4;
    case tkEnumeration:
      return 4;
    case tkFloat:
      switch (t->FloatType) {
        case ftSingle:
          return 4;
        case ftExtended:
          return 10;
        default:
          return 8;
      }
    case tkInt64:
      return 8;
    case tkString:
    case tkLString:
    case tkWString:
    case tkVariant:
    case tkInterface:
      return 4;
    default:
      return 1;  // a presence byte, or at least one byte for anything else
  }
}

// Element types a variant array may announce.
bool IsArrayElementCode(int32_t t) {
  switch (t) {
    case varSmallint:
    case varInteger:
    case varSingle:
    case varDouble:
    case varCurrency:
    case varDate:
    case varOleStr:
    case varError:
    case varBoolean:
    case varVariant:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varString:
    case varUString:
      return true;
    default:
      return false;
  }
}

// The text a float value gives for a decimal: 15 significant digits in positional notation, as
// the general float-to-text conversion writes values in its fixed range. The shortest round-trip
// form would carry binary noise into the decimal (0.1 + 0.2 as 0.30000000000000004), and an
// exponent form would be read digit by digit into a wrong value (1.5E-5 as 1.55).
std::string DecimalTextOfFloat(double v) {
  if (!std::isfinite(v)) throw EConvertError::CreateFmt("Decimal value %s is out of range", FloatToText(v));
  if (v == 0) return "0";
  char buf[64];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14).ptr;
  std::string_view s(buf, static_cast<std::size_t>(end - buf));  // [-]d.dddddddddddddde(+|-)xx
  std::string out;
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string digits(1, s[0]);
  digits += s.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string_view exp = s.substr(e + 1);
  const bool negativeExponent = exp.front() == '-';
  exp.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
  if (negativeExponent) exponent = -exponent;
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else if (digits.size() <= static_cast<std::size_t>(exponent) + 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    out += '.';
    out += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return out;
}

}  // namespace

TROStreamSerializer::TROStreamSerializer(TStream* aStream) {
  // Not SetStream: whether this is exactly a TROStreamSerializer is not known while it is built.
  AttachStream(aStream);
}

void TROStreamSerializer::AttachStream(TStream* aStream) {
  stream_ = aStream;
  memory_ = nullptr;
  if (aStream) {
    // Exactly these classes: their Read/Write can then be called without virtual dispatch.
    const TClass* c = aStream->ClassType();
    if (c == &TMemoryStream::StaticClass() || c == &TROBinaryMemoryStream::StaticClass()) {
      memory_ = static_cast<TMemoryStream*>(aStream);
    }
  }
}

void TROStreamSerializer::SetStream(TStream* aStream) {
  AttachStream(aStream);
  // Integers are their little-endian memory form here; a descendant may encode them otherwise.
  SetPlainSink(Exact() ? memory_ : nullptr);
}

TStream& TROStreamSerializer::Target() const {
  if (!stream_) throw EROException("The serializer has no stream");
  return *stream_;
}

// Put and Get are inlined into the typed writers and readers, so a fixed-size value is copied
// without a call.
[[gnu::always_inline]] inline void TROStreamSerializer::Put(const void* data, int64_t count) {
  if (count <= 0) return;
  if (memory_) {
    if (memory_->WriteInline(data, count) != count) WriteFailed();
    return;
  }
  Target().WriteBuffer(data, count);
}

[[gnu::always_inline]] inline void TROStreamSerializer::Get(void* data, int64_t count) {
  if (count <= 0) return;
  if (memory_) {
    if (memory_->ReadInline(data, count) != count) throw EReadError("Stream read error");
    return;
  }
  Target().ReadBuffer(data, count);
}

int64_t TROStreamSerializer::Remaining() const {
  if (memory_) return memory_->ConstSize() - memory_->ConstPosition();
  TStream& s = Target();
  return s.Size() - s.Position();
}

// Copies of a constant size, so that each becomes a plain store.
[[gnu::always_inline]] inline void TROStreamSerializer::CopyPlain(uint8_t* anOut, const void* aRef, int aSize) {
  if (aSize == 8) {  // the most frequent: doubles, date-times, Int64
    std::memcpy(anOut, aRef, 8);
  } else if (aSize == 4) {
    std::memcpy(anOut, aRef, 4);
  } else if (aSize == 2) {
    std::memcpy(anOut, aRef, 2);
  } else {
    std::memcpy(anOut, aRef, 1);
  }
}

[[gnu::always_inline]] inline void TROStreamSerializer::PutInt32(int32_t v) {
  uint8_t b[4];
  StoreLE32(b, static_cast<uint32_t>(v));
  Put(b, 4);
}

[[gnu::always_inline]] inline void TROStreamSerializer::PutUInt64(uint64_t v) {
  uint8_t b[8];
  StoreLE64(b, v);
  Put(b, 8);
}

[[gnu::always_inline]] inline int32_t TROStreamSerializer::GetInt32() {
  uint8_t b[4];
  Get(b, 4);
  return static_cast<int32_t>(LoadLE32(b));
}

[[gnu::always_inline]] inline void TROStreamSerializer::PutBytesString(std::string_view bytes) {
  const int32_t length = CheckedLength(bytes.size());
  if (memory_) {
    if (uint8_t* at = memory_->TryClaimInPlace(int64_t{4} + length)) {
      StoreLE32(at, static_cast<uint32_t>(length));
      CopyBytes(at + 4, bytes.data(), bytes.size());
      return;
    }
  }
  PutInt32(length);
  Put(bytes.data(), static_cast<int64_t>(bytes.size()));
}

int32_t TROStreamSerializer::ReadStringLength(int32_t aMaxLength, int32_t aUnitSize) {
  const int32_t length = GetInt32();
  const int64_t bytes = int64_t{length} * aUnitSize;
  if ((aMaxLength >= 0 && length > aMaxLength) || bytes > Target().Size()) InvalidStringLength(length);
  if (length <= 0) return 0;
  // Within the stream's size but past its end: fail as the short read would, before allocating.
  if (bytes > Remaining()) throw EReadError("Stream read error");
  return length;
}

// ---- the field walk ----

[[gnu::always_inline]] inline TROStreamSerializer::KeptClass& TROStreamSerializer::Kept(const TClass* aClass) {
  if (PlanGeneration() == keptGeneration_) [[likely]] {
    for (KeptClass& k : kept_) {
      if (k.cls == aClass) return k;
    }
  }
  return Keep(aClass);
}

TROStreamSerializer::KeptClass& TROStreamSerializer::Keep(const TClass* aClass) {
  const uint64_t generation = PlanGeneration();
  if (generation != keptGeneration_) {
    for (KeptClass& k : kept_) {
      k.cls = nullptr;
      k.plan = {};
      k.header.clear();
    }
    keptGeneration_ = generation;
  }
  // Kept in the order found; once all are taken, the oldest makes room.
  KeptClass& slot = kept_[keptNext_];
  keptNext_ = (keptNext_ + 1) % kKeptClasses;
  slot.cls = aClass;
  slot.plan = WalkPlan(aClass);
  slot.header.clear();
  slot.kind = ClassKindOf(aClass);
  slot.elementType = nullptr;
  slot.elementBlockSize = 0;
  slot.direct = (slot.kind == ClassKind::Struct || slot.kind == ClassKind::Array) &&
                (aClass->Traits() & TROComplexType::kDeclaredWriteFields) != 0 && Exact();
  return slot;
}

class TROStreamSerializer::HandOff {
 public:
  HandOff(TROStreamSerializer& s, const TObject* anObject, std::span<const FieldStep> aPlan) : s_(s) {
    saved_ = s.handedObject_;
    savedPlan_ = s.handedPlan_;
    s.handedObject_ = anObject;
    s.handedPlan_ = aPlan;
  }
  ~HandOff() {
    s_.handedObject_ = saved_;
    s_.handedPlan_ = savedPlan_;
  }
  HandOff(const HandOff&) = delete;
  HandOff& operator=(const HandOff&) = delete;

 private:
  TROStreamSerializer& s_;
  const TObject* saved_;
  std::span<const FieldStep> savedPlan_;
};

[[gnu::always_inline]] inline std::span<const TROSerializer::FieldStep> TROStreamSerializer::PlanOf(
    const TObject* anObject) {
  if (anObject == handedObject_) return handedPlan_;
  return Kept(anObject->ClassType()).plan;
}

void TROStreamSerializer::WriteObject(TObject* anObject) {
  if (!anObject) return;
  // A descendant may encode a kind differently: it takes the generic walk.
  if (!Exact()) {
    TROSerializer::WriteObject(anObject);
    return;
  }
  WriteFieldsByPlan(anObject, PlanOf(anObject));
}

// The room in the memory stream from its position to the end of its capacity, filled through a
// local pointer and taken into the stream at once (Commit): a run of values then costs one update
// of the stream's position and size. Empty when there is no memory stream or the position is past
// the size. Nothing else may write to the stream while a run is open.
struct TROStreamSerializer::Run {
  uint8_t* start = nullptr;
  uint8_t* out = nullptr;
  uint8_t* limit = nullptr;
  int64_t Room() const { return limit - out; }
};

[[gnu::always_inline]] inline TROStreamSerializer::Run TROStreamSerializer::BeginRun() {
  Run run;
  if (memory_) {
    if (uint8_t* at = memory_->TryClaimInPlace(0)) {
      run.start = run.out = at;
      run.limit = at + (memory_->Capacity() - memory_->ConstPosition());
    }
  }
  return run;
}

[[gnu::always_inline]] inline void TROStreamSerializer::Commit(Run& aRun) {
  if (aRun.out != aRun.start) memory_->TryClaimInPlace(aRun.out - aRun.start);  // within the room taken
  aRun.start = aRun.out;
}

// aPlan is a copy of the span: nested values may make another class take this one's place among
// the kept ones. aPrefix (a structure's header) goes first. The frequent steps go into the run;
// the others, and values that do not fit, take the stream writers.
void TROStreamSerializer::WriteFieldsByPlan(TObject* anObject, std::span<const FieldStep> aPlan,
                                            std::string_view aPrefix) {
  Run run = BeginRun();
  if (!aPrefix.empty()) {
    if (run.Room() >= static_cast<int64_t>(aPrefix.size())) {
      CopyBytes(run.out, aPrefix.data(), aPrefix.size());
      run.out += aPrefix.size();
    } else {
      Put(aPrefix.data(), static_cast<int64_t>(aPrefix.size()));
      run = BeginRun();
    }
  }
  for (const FieldStep& step : aPlan) {
    const TPropInfo* p = step.Prop;
    if (std::endian::native == std::endian::little && step.PlainSize && p->Ref) {
      // A plain number with storage: its memory form is its encoding.
      const void* ref = p->Ref(anObject, *p);
      if (run.Room() >= 8) {
        CopyPlain(run.out, ref, step.PlainSize);
        run.out += step.PlainSize;
        continue;
      }
      Commit(run);
      Put(ref, step.PlainSize);
    } else if (step.Op == FieldOp::Utf8String && p->Ref) {
      const auto& value = *static_cast<const std::string*>(p->Ref(anObject, *p));
      const int64_t length = static_cast<int64_t>(value.size());
      if (length <= std::numeric_limits<int32_t>::max() && run.Room() >= 4 + length) {
        StoreLE32(run.out, static_cast<uint32_t>(length));
        CopyBytes(run.out + 4, value.data(), value.size());
        run.out += 4 + length;
        continue;
      }
      Commit(run);
      PutBytesString(value);
    } else if (step.Op == FieldOp::Class && step.Kind == ClassKind::Array) {
      TObject* value = FieldObject(anObject, step);
      {
        NestingGuard nesting(*this);  // counted as WriteClassField counts it
        int32_t count = 0;
        int64_t bytes = 0;
        if (const void* plain = PlainBlock(value, count, bytes); plain && run.Room() >= 5 + bytes) {
          StorePlainArray(run, plain, count, bytes);
          continue;
        }
      }
      Commit(run);
      WriteClassField(anObject, step);
    } else {
      Commit(run);
      WriteFieldStep(anObject, step);
    }
    run = BeginRun();
  }
  Commit(run);
}

void TROStreamSerializer::WriteFieldStep(TObject* anObject, const FieldStep& aStep) {
  const TPropInfo* p = aStep.Prop;
  if (aStep.Op == FieldOp::Class && (aStep.Kind == ClassKind::Struct || aStep.Kind == ClassKind::Array)) {
    WriteClassField(anObject, aStep);
    return;
  }
  if (!p->Ref) {
    WriteStep(anObject, aStep);
    return;
  }
  const void* ref = p->Ref(anObject, *p);
  switch (aStep.Op) {
    case FieldOp::Integer:
      TROStreamSerializer::WriteInteger(p->Name, p->PropType->OrdType, ref, -1);
      break;
    case FieldOp::Float:
      TROStreamSerializer::WriteDouble(p->Name, p->PropType->FloatType, ref, -1);
      break;
    case FieldOp::DateTime:
      PutUInt64(DoubleBits(static_cast<const TDateTime*>(ref)->Value));
      break;
    case FieldOp::Int64:
      TROStreamSerializer::WriteInt64(p->Name, ref, -1);
      break;
    default:
      WriteStep(anObject, aStep);
      break;
  }
}

// The object of a structure or array field. A field without direct storage (a std::unique_ptr
// member) is read through its getter into a plain object pointer.
[[gnu::always_inline]] inline TObject* TROStreamSerializer::FieldObject(TObject* anObject, const FieldStep& aStep) {
  const TPropInfo* p = aStep.Prop;
  const TTypeInfo* t = p->PropType;
  if (p->Ref) return t->Ops.GetObject(p->Ref(anObject, *p));
  void* held = nullptr;  // the getter stores the object pointer here
  static_assert(sizeof held == sizeof(TObject*));
  p->Get(anObject, &held, *p);
  return t->Ops.GetObject(&held);
}

// The elements of aValue as one block when it is a direct array of plain numbers without fields
// of its own: their address, count and byte size; null for any other value.
[[gnu::always_inline]] inline const void* TROStreamSerializer::PlainBlock(TObject* aValue, int32_t& aCount,
                                                                          int64_t& aBytes) {
  if (!aValue) return nullptr;
  KeptClass& kept = Kept(aValue->ClassType());
  if (!kept.direct || kept.kind != ClassKind::Array || !kept.plan.empty()) return nullptr;
  const auto* array = static_cast<const TROArray*>(aValue);
  int32_t elementSize = 0;
  const void* plain = array->PlainElements(elementSize);
  if (!plain) return nullptr;
  aCount = array->ElementCount();
  // The element type's block size, remembered for the type seen last (direct: this is exactly
  // this class).
  const TTypeInfo* type = array->ElementType();
  if (type != kept.elementType) {
    kept.elementType = type;
    kept.elementBlockSize = std::endian::native == std::endian::little ? PlainEncodedSize(*type) : 0;
  }
  if (aCount < 0 || elementSize <= 0 || elementSize != kept.elementBlockSize) return nullptr;
  aBytes = int64_t{aCount} * elementSize;
  return plain;
}

// Presence, count and PlainBlock's elements at the run's pointer (the room checked).
[[gnu::always_inline]] inline void TROStreamSerializer::StorePlainArray(Run& aRun, const void* aPlain, int32_t aCount,
                                                                        int64_t aBytes) {
  aRun.out[0] = 1;
  StoreLE32(aRun.out + 1, static_cast<uint32_t>(aCount));
  CopyBytes(aRun.out + 5, aPlain, static_cast<std::size_t>(aBytes));
  aRun.out += 5 + aBytes;
}

// PlainBlock's arrays, with presence and count, in place; false, with nothing written, for any
// other value or when the stream has no room in place.
[[gnu::always_inline]] inline bool TROStreamSerializer::TryPutPlainArray(TObject* aValue) {
  Run run = BeginRun();
  int32_t count = 0;
  int64_t bytes = 0;
  const void* plain = PlainBlock(aValue, count, bytes);
  if (!plain || run.Room() < 5 + bytes) return false;
  StorePlainArray(run, plain, count, bytes);
  Commit(run);
  return true;
}

// A structure or array field, as WriteClassValue writes it, without its dispatch: the kind is known
// from the plan.
void TROStreamSerializer::WriteClassField(TObject* anObject, const FieldStep& aStep) {
  const TPropInfo* p = aStep.Prop;
  const TTypeInfo* t = p->PropType;
  TObject* value = FieldObject(anObject, aStep);
  NestingGuard nesting(*this);
  if (aStep.Kind == ClassKind::Struct) {
    TROStreamSerializer::WriteStruct(p->Name, value, t->ClassType, -1);
  } else {
    TROStreamSerializer::WriteArray(p->Name, value, t->ClassType, -1);
  }
}

void TROStreamSerializer::ReadObject(TObject* anObject) {
  if (!anObject) return;
  if (!Exact()) {
    TROSerializer::ReadObject(anObject);
    return;
  }
  for (const FieldStep& step : WalkPlan(anObject->ClassType())) {
    const TPropInfo* p = step.Prop;
    if (!p->Ref) {
      ReadStep(anObject, step);
      continue;
    }
    void* ref = p->Ref(anObject, *p);
    switch (step.Op) {
      case FieldOp::Integer:
        TROStreamSerializer::ReadInteger(p->Name, p->PropType->OrdType, ref, -1);
        break;
      case FieldOp::Float:
        TROStreamSerializer::ReadDouble(p->Name, p->PropType->FloatType, ref, -1);
        break;
      case FieldOp::DateTime:
        TROStreamSerializer::ReadDateTime(p->Name, *static_cast<TDateTime*>(ref), -1);
        break;
      case FieldOp::Utf8String:
        TROStreamSerializer::ReadUTF8String(p->Name, *static_cast<std::string*>(ref), -1, -1);
        break;
      case FieldOp::Int64:
        TROStreamSerializer::ReadInt64(p->Name, ref, -1);
        break;
      default:
        ReadStep(anObject, step);
        break;
    }
  }
}

// ---- integers, enumerations, floats ----

void TROStreamSerializer::WriteInteger(std::string_view, TOrdType anOrdType, const void* aRef, int32_t) {
  uint8_t b[4];
  switch (anOrdType) {
    case otSByte:
    case otUByte:
      Put(aRef, 1);
      return;
    case otSWord:
    case otUWord: {
      uint16_t v;
      std::memcpy(&v, aRef, 2);
      StoreLE16(b, v);
      Put(b, 2);
      return;
    }
    case otSLong:
    case otULong: {
      uint32_t v;
      std::memcpy(&v, aRef, 4);
      StoreLE32(b, v);
      Put(b, 4);
      return;
    }
  }
}

void TROStreamSerializer::ReadInteger(std::string_view, TOrdType anOrdType, void* aRef, int32_t) {
  uint8_t b[4];
  switch (anOrdType) {
    case otSByte:
    case otUByte:
      Get(aRef, 1);
      return;
    case otSWord:
    case otUWord: {
      Get(b, 2);
      const uint16_t v = LoadLE16(b);
      std::memcpy(aRef, &v, 2);
      return;
    }
    case otSLong:
    case otULong: {
      Get(b, 4);
      const uint32_t v = LoadLE32(b);
      std::memcpy(aRef, &v, 4);
      return;
    }
  }
}

void TROStreamSerializer::WriteInt64(std::string_view, const void* aRef, int32_t) {
  uint64_t v;
  std::memcpy(&v, aRef, 8);
  uint8_t b[8];
  StoreLE64(b, v);
  Put(b, 8);
}

void TROStreamSerializer::ReadInt64(std::string_view, void* aRef, int32_t) {
  uint8_t b[8];
  Get(b, 8);
  const uint64_t v = LoadLE64(b);
  std::memcpy(aRef, &v, 8);
}

void TROStreamSerializer::WriteEnumerated(std::string_view, const TTypeInfo* anEnumTypeInfo, const void* aRef,
                                          int32_t) {
  uint32_t ordinal = 0;
  switch (anEnumTypeInfo->OrdType) {
    case otSByte:
    case otUByte:
      ordinal = *static_cast<const uint8_t*>(aRef);
      break;
    case otSWord:
    case otUWord: {
      uint16_t v;
      std::memcpy(&v, aRef, 2);
      ordinal = v;
      break;
    }
    default:
      std::memcpy(&ordinal, aRef, 4);
      break;
  }
  PutInt32(static_cast<int32_t>(ordinal));
}

void TROStreamSerializer::ReadEnumerated(std::string_view, const TTypeInfo* anEnumTypeInfo, void* aRef, int32_t) {
  const auto ordinal = static_cast<uint32_t>(GetInt32());
  if (anEnumTypeInfo == TypeInfoOf<bool>()) {
    // A bool may only hold 0 or 1: any other low byte reads as True.
    *static_cast<bool*>(aRef) = (ordinal & 0xFF) != 0;
    return;
  }
  switch (anEnumTypeInfo->OrdType) {
    case otSByte:
    case otUByte:
      *static_cast<uint8_t*>(aRef) = static_cast<uint8_t>(ordinal);
      break;
    case otSWord:
    case otUWord: {
      const auto v = static_cast<uint16_t>(ordinal);
      std::memcpy(aRef, &v, 2);
      break;
    }
    default:
      std::memcpy(aRef, &ordinal, 4);
      break;
  }
}

void TROStreamSerializer::WriteDouble(std::string_view, TFloatType aFloatType, const void* aRef, int32_t) {
  uint8_t b[10];
  switch (aFloatType) {
    case ftSingle:
      StoreLE32(b, FloatBits(*static_cast<const float*>(aRef)));
      Put(b, 4);
      return;
    case ftDouble:
      StoreLE64(b, DoubleBits(*static_cast<const double*>(aRef)));
      Put(b, 8);
      return;
    case ftExtended:
      Put(static_cast<const Extended*>(aRef)->Bytes, 10);
      return;
    case ftComp:
      StoreLE64(b, static_cast<uint64_t>(static_cast<const Comp*>(aRef)->Value));
      Put(b, 8);
      return;
    case ftCurr:
      StoreLE64(b, static_cast<uint64_t>(static_cast<const Currency*>(aRef)->Scaled));
      Put(b, 8);
      return;
  }
}

void TROStreamSerializer::ReadDouble(std::string_view, TFloatType aFloatType, void* aRef, int32_t) {
  uint8_t b[10];
  switch (aFloatType) {
    case ftSingle:
      Get(b, 4);
      *static_cast<float*>(aRef) = BitsToFloat(LoadLE32(b));
      return;
    case ftDouble:
      Get(b, 8);
      *static_cast<double*>(aRef) = BitsToDouble(LoadLE64(b));
      return;
    case ftExtended:
      Get(static_cast<Extended*>(aRef)->Bytes, 10);
      return;
    case ftComp:
      Get(b, 8);
      static_cast<Comp*>(aRef)->Value = static_cast<int64_t>(LoadLE64(b));
      return;
    case ftCurr:
      Get(b, 8);
      *static_cast<Currency*>(aRef) = Currency::FromScaled(static_cast<int64_t>(LoadLE64(b)));
      return;
  }
}

void TROStreamSerializer::WriteDateTime(std::string_view, const TDateTime& aRef, int32_t) {
  uint8_t b[8];
  StoreLE64(b, DoubleBits(aRef.Value));
  Put(b, 8);
}

void TROStreamSerializer::ReadDateTime(std::string_view, TDateTime& aRef, int32_t) {
  uint8_t b[8];
  Get(b, 8);
  aRef.Value = BitsToDouble(LoadLE64(b));
}

// ---- strings ----

void TROStreamSerializer::WriteUTF8String(std::string_view, const std::string& aRef, int32_t) {
  PutBytesString(aRef);
}

void TROStreamSerializer::WriteAnsiString(std::string_view, const std::string& aRef, int32_t) {
  PutBytesString(aRef);
}

void TROStreamSerializer::ReadUTF8String(std::string_view, std::string& aRef, int32_t, int32_t aMaxLength) {
  const int32_t length = ReadStringLength(aMaxLength, 1);
  aRef.resize(static_cast<std::size_t>(length));
  Get(aRef.data(), length);
}

void TROStreamSerializer::ReadAnsiString(std::string_view, std::string& aRef, int32_t, int32_t aMaxLength) {
  const int32_t length = ReadStringLength(aMaxLength, 1);
  aRef.resize(static_cast<std::size_t>(length));
  Get(aRef.data(), length);
}

void TROStreamSerializer::WriteWideString(std::string_view, const WideString& aRef, int32_t) {
  const int32_t count = CheckedLength(aRef.size() * 2) / 2;
  PutInt32(count);
  if constexpr (std::endian::native == std::endian::little) {
    Put(aRef.data(), int64_t{count} * 2);
  } else {
    uint8_t b[2];
    for (char16_t c : aRef) {
      StoreLE16(b, c);
      Put(b, 2);
    }
  }
}

void TROStreamSerializer::WriteUnicodeString(std::string_view aName, const WideString& aRef, int32_t anArrayElementId) {
  TROStreamSerializer::WriteWideString(aName, aRef, anArrayElementId);
}

void TROStreamSerializer::ReadWideString(std::string_view, WideString& aRef, int32_t, int32_t aMaxLength) {
  const int32_t count = ReadStringLength(aMaxLength, 2);
  aRef.resize(static_cast<std::size_t>(count));
  Get(aRef.data(), int64_t{count} * 2);
  if constexpr (std::endian::native != std::endian::little) {
    for (char16_t& c : aRef) {
      uint8_t b[2];
      std::memcpy(b, &c, 2);
      c = LoadLE16(b);
    }
  }
}

void TROStreamSerializer::ReadUnicodeString(std::string_view aName, WideString& aRef, int32_t anArrayElementId,
                                            int32_t aMaxLength) {
  TROStreamSerializer::ReadWideString(aName, aRef, anArrayElementId, aMaxLength);
}

// ---- GUIDs, decimals, XML ----

void TROStreamSerializer::WriteGuid(std::string_view, const std::string& aRef, int32_t) {
  const auto bytes = TGUID::Parse(aRef).ToBytes();
  Put(bytes.data(), 16);
}

void TROStreamSerializer::ReadGuid(std::string_view, std::string& aRef, int32_t) {
  if (Remaining() < 16) UnexpectedEnd();
  uint8_t b[16];
  Get(b, 16);
  aRef = TGUID::FromBytes(b).ToString();
}

void TROStreamSerializer::WriteDecimal(std::string_view, const Variant& aRef, int32_t) {
  uint8_t out[16] = {};
  if (aRef.IsNull()) {
    Put(out, 16);
    return;
  }
  if (aRef.VarType() == (varArray | varByte) && aRef.ArrayDimCount() == 1 &&
      aRef.ArrayHighBound() - aRef.ArrayLowBound() + 1 == 16) {
    const std::vector<uint8_t> bytes = aRef.ToBytes();
    Put(bytes.data(), 16);
    return;
  }
  // Text a caller wrote is in the user's number format; the text of a number made here has '.'.
  const TVarType vt = aRef.VarType();
  const bool isText = vt == varString || vt == varOleStr || vt == varUString;
  const std::string text = vt == varDouble || vt == varSingle ? DecimalTextOfFloat(aRef.AsDouble()) : aRef.ToString();
  Decimal::TextToBytes(text, out, isText ? platform::DecimalSeparator() : '.');
  Put(out, 16);
}

void TROStreamSerializer::ReadDecimal(std::string_view, Variant& aRef, int32_t) {
  if (Remaining() < 16) UnexpectedEnd();
  uint8_t b[16];
  Get(b, 16);
  aRef = Variant::FromBytes(b, 16);
}

void TROStreamSerializer::WriteXml(std::string_view, const ComPtr<IXMLNode>& aRef, int32_t) {
  if (!aRef) {
    PutInt32(0);
    return;
  }
  PutBytesString(Utf16ToUtf8(aRef->GetXML()));
}

void TROStreamSerializer::ReadXml(std::string_view, ComPtr<IXMLNode>& aRef, int32_t) {
  const int32_t length = ReadStringLength(-1, 1);
  if (length == 0) {
    aRef = nullptr;
    return;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  Get(text.data(), length);
  aRef = LoadXMLNode(text);
}

// ---- binaries ----

void TROStreamSerializer::WriteBinary(std::string_view, TStream* aRef, int32_t) {
  const uint8_t present = aRef ? 1 : 0;
  Put(&present, 1);
  if (!aRef) return;
  const int64_t size = aRef->Size();
  if (size > std::numeric_limits<int32_t>::max()) {
    throw EROException::CreateFmt("Value of %d bytes is too large for a message", size);
  }
  PutInt32(static_cast<int32_t>(size));
  aRef->SetPosition(0);
  if (size <= 0) return;
  if (memory_) memory_->Reserve(memory_->ConstPosition() + size);  // one block, no regrowth copies
  Target().CopyFrom(*aRef, size);
}

void TROStreamSerializer::ReadBinary(std::string_view, TROBinaryMemoryStream*& aRef, int32_t) {
  uint8_t present;
  Get(&present, 1);
  if (!present) {
    aRef = nullptr;
    return;
  }
  const int32_t count = GetInt32();
  if (count < 0 || count > Remaining()) InvalidStringLength(count);
  auto binary = std::make_unique<TROBinaryMemoryStream>();
  if (count > 0) {
    binary->Reserve(count);
    binary->CopyFrom(Target(), count);  // one copy, straight from a memory stream's block
  }
  binary->SetPosition(0);
  aRef = binary.release();
}

// ---- structures, arrays, exceptions ----

[[gnu::always_inline]] inline const std::string& TROStreamSerializer::HeaderOf(KeptClass& aKept) {
  if (aKept.header.empty()) [[unlikely]]
    EncodeStructHeader(aKept);
  return aKept.header;
}

void TROStreamSerializer::WriteStruct(std::string_view, TObject* aRef, const TClass*, int32_t) {
  if (!aRef) {
    const uint8_t absent = 0;
    Put(&absent, 1);
    return;
  }
  const TClass* cls = aRef->ClassType();
  KeptClass& kept = Kept(cls);
  // Any structure class, arrays included.
  if (kept.kind != ClassKind::Struct && kept.kind != ClassKind::Array) {
    throw EROException::CreateFmt("Class \"%s\" is not a structure", cls->ClassName());
  }
  if (kept.direct && kept.kind == ClassKind::Struct) {
    // The header goes first in the fields' run (read before any nested value can replace it).
    WriteFieldsByPlan(aRef, kept.plan, HeaderOf(kept));
    return;
  }
  const std::string& header = HeaderOf(kept);
  Put(header.data(), static_cast<int64_t>(header.size()));
  if (kept.direct) {
    WriteArrayBody(*static_cast<TROArray*>(aRef), kept.plan);
    return;
  }
  HandOff handOff(*this, aRef, kept.plan);
  static_cast<TROComplexType*>(aRef)->WriteFields(*this);
}

void TROStreamSerializer::EncodeStructHeader(KeptClass& aKept) {
  const std::string_view name = aKept.cls->ClassName();
  const std::string utf8 = IsAscii(name) ? std::string(name) : AnsiToUtf8(name);
  uint8_t length[4];
  StoreLE32(length, static_cast<uint32_t>(CheckedLength(utf8.size())));
  aKept.header.assign(1, '\1');
  aKept.header.append(reinterpret_cast<const char*>(length), 4);
  aKept.header += utf8;
}

void TROStreamSerializer::ReadStruct(std::string_view, TObject*& aRef, const TClass* aClass, int32_t) {
  uint8_t present;
  Get(&present, 1);
  if (!present) {
    aRef = nullptr;
    return;
  }
  char buffer[256];
  const int32_t length = ReadStringLength(256, 1);
  Get(buffer, length);
  std::string_view name(buffer, static_cast<std::size_t>(length));
  std::string converted;
  if (!IsAscii(name)) {
    converted = Utf8ToAnsi(name);
    name = converted;
  }
  const TClass* found = FindComplexTypeClass(name);
  if (!found) throw EROException::CreateFmt("Unknown class \"%s\" found in stream.", name);
  if (aClass && !found->InheritsFrom(aClass)) {
    throw EROException::CreateFmt("Unexpected class found in stream; class \"%s\" does not descend from \"%s\".", name,
                                  aClass->ClassName());
  }
  std::unique_ptr<TROComplexType> structure = found->Create<TROComplexType>();
  structure->ReadFields(*this);
  aRef = structure.release();
}

[[gnu::always_inline]] inline bool TROStreamSerializer::WritesAsBlock(const TTypeInfo& anElementType,
                                                                      int32_t anElementSize) {
  // A descendant may encode a kind differently: it writes value by value.
  return std::endian::native == std::endian::little && Exact() && anElementSize > 0 &&
         PlainEncodedSize(anElementType) == anElementSize;
}

void TROStreamSerializer::WritePlainElements(std::string_view aName, const TTypeInfo* aTypeInfo, const void* aData,
                                             int32_t anElementSize, int32_t aCount) {
  if (!WritesAsBlock(*aTypeInfo, anElementSize)) {
    TROSerializer::WritePlainElements(aName, aTypeInfo, aData, anElementSize, aCount);
    return;
  }
  // One write for the block.
  Put(aData, int64_t{aCount} * anElementSize);
}

void TROStreamSerializer::WriteArrayFields(TROArray& anArray) {
  if (!Exact()) {
    TROSerializer::WriteArrayFields(anArray);
    return;
  }
  WriteArrayBody(anArray, PlanOf(&anArray));
}

void TROStreamSerializer::WriteArrayBody(TROArray& anArray, std::span<const FieldStep> aPlan) {
  if (!aPlan.empty()) WriteFieldsByPlan(&anArray, aPlan);
  // Plain numbers straight to the block writer (no virtual hops: this is exactly this class).
  int32_t elementSize = 0;
  if (const void* plain = anArray.PlainElements(elementSize)) {
    TROStreamSerializer::WritePlainElements(TROStreamSerializer::ElementName(), anArray.ElementType(), plain,
                                            elementSize, anArray.ElementCount());
    return;
  }
  WriteArrayElements(anArray);
}

void TROStreamSerializer::WriteArray(std::string_view, TObject* aRef, const TClass*, int32_t) {
  if (!aRef) {
    const uint8_t absent = 0;
    Put(&absent, 1);
    return;
  }
  const TClass* cls = aRef->ClassType();
  const KeptClass& kept = Kept(cls);
  if (kept.kind != ClassKind::Array) throw EROException::CreateFmt("Class \"%s\" is not an array", cls->ClassName());
  if (kept.direct && TryPutPlainArray(aRef)) return;
  auto* array = static_cast<TROArray*>(aRef);
  uint8_t head[5] = {1};  // presence, then the element count
  StoreLE32(head + 1, static_cast<uint32_t>(array->ElementCount()));
  Put(head, 5);
  if (kept.direct) {
    WriteArrayBody(*array, kept.plan);
    return;
  }
  HandOff handOff(*this, aRef, kept.plan);
  array->WriteFields(*this);
}

void TROStreamSerializer::ReadArray(std::string_view, TObject*& aRef, const TClass* aClass, int32_t) {
  uint8_t present;
  Get(&present, 1);
  if (!present) {
    aRef = nullptr;
    return;
  }
  std::unique_ptr<TROArray> created;
  TROArray* array = aRef ? aRef->As<TROArray>() : nullptr;
  if (aRef && !array) throw EROException::CreateFmt("Class \"%s\" is not an array", aRef->ClassName());
  if (!array) {
    if (!aClass) throw EROException("No array class to read into");
    created = aClass->Create<TROArray>();
    array = created.get();
  }
  const int32_t count = GetInt32();
  if (count < 0 || int64_t{count} * MinEncodedSize(array->ElementType()) > Remaining()) InvalidArrayLength(count);
  array->SetElementCount(count);
  array->ReadFields(*this);
  if (created) aRef = created.release();
}

void TROStreamSerializer::WriteException(std::string_view, Exception* aRef, int32_t) {
  if (!aRef) return;
  if (auto* ro = aRef->As<EROException>()) {
    ro->WriteException(*this);
  } else {
    WriteObject(aRef);
  }
}

void TROStreamSerializer::ReadException(std::string_view, Exception*& aRef, const TClass* aClass, int32_t) {
  std::unique_ptr<Exception> created;
  if (!aRef) {
    if (!aClass) return;
    created = aClass->Create<Exception>();
    aRef = created.get();
  }
  try {
    if (auto* ro = aRef->As<EROException>()) {
      ro->ReadException(*this);
    } else {
      ReadObject(aRef);
    }
  } catch (...) {
    if (created) aRef = nullptr;
    throw;
  }
  created.release();
}

// ---- variants ----

void TROStreamSerializer::WriteVariant(std::string_view, const Variant& aRef, int32_t) {
  WriteVariantValue(aRef, false);
}

void TROStreamSerializer::ReadVariant(std::string_view, Variant& aRef, int32_t) {
  aRef = ReadVariantValue(false);
}

void TROStreamSerializer::WriteVariantValue(const Variant& v, bool elementForm) {
  const TVarType vt = v.VarType();
  uint8_t b[8];
  if (v.IsArray()) {
    NestingGuard nesting(*this);
    if (v.ArrayDimCount() != 1) {
      throw EROBinaryConversionException::CreateFmt("Variant Array DimCount must be 1 but is %d", v.ArrayDimCount());
    }
    const int32_t low = v.ArrayLowBound();
    const int32_t high = v.ArrayHighBound();
    if ((vt & varTypeMask) == varByte) {
      PutInt32(kByteArrayCode);
      const std::vector<uint8_t> bytes = v.ToBytes();
      PutInt32(CheckedLength(bytes.size()));
      Put(bytes.data(), static_cast<int64_t>(bytes.size()));
      return;
    }
    // An array of a type no reader takes (Empty, Null, IDispatch...) is refused before any byte
    // is written, with the reader's text, rather than sent to fail at the other side.
    if (!IsArrayElementCode(vt & varTypeMask)) UnsupportedVariant(vt, elementForm);
    PutInt32(vt);
    PutInt32(low);
    PutInt32(high);
    // Each element goes out under the array's element type (a varVariant array: under its own).
    const TVarType elementType = vt & varTypeMask;
    for (const Variant& element : v.Elements()) {
      if (elementType == varVariant || element.VarType() == elementType) {
        WriteVariantValue(element, true);
      } else {
        WriteVariantValue(element.AsType(elementType), true);
      }
    }
    return;
  }
  switch (vt) {
    case varEmpty:
    case varNull:
    case varError:
      PutInt32(vt);
      return;
    case varSmallint:
      PutInt32(vt);
      StoreLE16(b, static_cast<uint16_t>(v.AsInt64()));
      Put(b, 2);
      return;
    case varInteger:
    case varLongWord:
      PutInt32(vt);
      StoreLE32(b, static_cast<uint32_t>(v.AsInt64()));
      Put(b, 4);
      return;
    case varSingle:
      PutInt32(vt);
      StoreLE32(b, FloatBits(static_cast<float>(v.AsDouble())));
      Put(b, 4);
      return;
    case varDouble:
    case varDate:
      PutInt32(vt);
      StoreLE64(b, DoubleBits(v.AsDouble()));
      Put(b, 8);
      return;
    case varCurrency:
      PutInt32(vt);
      StoreLE64(b, static_cast<uint64_t>(v.AsCurrency().Scaled));
      Put(b, 8);
      return;
    case varOleStr:
    case varUString:
      PutInt32(vt);
      PutBytesString(Utf16ToUtf8(v.ToWideString()));
      return;
    case varBoolean:
      PutInt32(vt);
      if (elementForm) {
        b[0] = v.AsBoolean() ? 1 : 0;
        Put(b, 1);
      } else {
        PutInt32(v.AsBoolean() ? 1 : 0);
      }
      return;
    case varShortInt:
    case varByte:
      PutInt32(vt);
      b[0] = static_cast<uint8_t>(v.AsInt64());
      Put(b, 1);
      return;
    case varWord:
      PutInt32(vt);
      StoreLE16(b, static_cast<uint16_t>(v.AsInt64()));
      Put(b, 2);
      return;
    case varInt64:
      PutInt32(vt);
      StoreLE64(b, static_cast<uint64_t>(v.AsInt64()));
      Put(b, 8);
      return;
    case varString:
      PutInt32(vt);
      PutBytesString(v.ToString());
      return;
    case varDispatch:
      DispatchVariant(vt, elementForm);
    default:
      UnsupportedVariant(vt, elementForm);
  }
}

Variant TROStreamSerializer::ReadVariantValue(bool elementForm, int32_t* wireCode) {
  const int32_t code = GetInt32();
  if (wireCode) *wireCode = code;
  uint8_t b[8];
  if (code >= 0 && (code & varArray) != 0 && (code & ~0x2FFF) == 0) {
    NestingGuard nesting(*this);
    if (code == kByteArrayCode) {
      const int32_t count = GetInt32();
      if (count < 0 || count > Remaining()) InvalidArrayLength(count);
      std::vector<uint8_t> bytes(static_cast<std::size_t>(count));
      Get(bytes.data(), count);
      return Variant::FromBytes(bytes.data(), bytes.size());
    }
    const int32_t elementType = code & varTypeMask;
    if (!IsArrayElementCode(elementType)) UnsupportedVariant(code, elementForm);
    const int32_t low = GetInt32();
    const int32_t high = GetInt32();
    const int64_t count = int64_t{high} - low + 1;
    // Every element carries at least its Int32 type code.
    if (count < 0 || count * 4 > Remaining()) {
      throw EROException::CreateFmt("Stream read error: Invalid variant array bounds \"%d\" to \"%d\"", low, high);
    }
    Variant array = Variant::CreateArray(low, high, static_cast<TVarType>(elementType));
    // Elements become values of the array's element type. A 16-bit unsigned element reads back
    // signed on its own; in an array of its type it keeps its value.
    for (int64_t i = 0; i < count; ++i) {
      int32_t elementCode = 0;
      Variant element = ReadVariantValue(true, &elementCode);
      if (elementType == varWord && elementCode == varWord) {
        element = Variant(static_cast<uint16_t>(element.AsInt64()));
      }
      array.PutElement(static_cast<int32_t>(low + i), std::move(element));
    }
    return array;
  }
  switch (code) {
    case varEmpty:
      return Variant();
    case varNull:
      return Variant::Null();
    case varSmallint:
      Get(b, 2);
      return Variant(static_cast<int16_t>(LoadLE16(b)));
    case varInteger:
      Get(b, 4);
      return Variant(static_cast<int32_t>(LoadLE32(b)));
    case varSingle:
      Get(b, 4);
      return Variant(BitsToFloat(LoadLE32(b)));
    case varDouble:
      Get(b, 8);
      return Variant(BitsToDouble(LoadLE64(b)));
    case varCurrency:
      Get(b, 8);
      return Variant(Currency::FromScaled(static_cast<int64_t>(LoadLE64(b))));
    case varDate:
      Get(b, 8);
      return Variant(TDateTime(BitsToDouble(LoadLE64(b))));
    case varOleStr:
    case varUString: {
      std::string text;
      ReadUTF8String({}, text, -1, -1);
      return Variant(Utf8ToUtf16(text));
    }
    case varError:
      return Variant::Error(DISP_E_PARAMNOTFOUND_CODE);
    case varBoolean:
      if (elementForm) {
        Get(b, 1);
      } else {
        Get(b, 4);
      }
      return Variant(b[0] != 0);
    case varShortInt:
      Get(b, 1);
      return Variant(static_cast<int8_t>(b[0]));
    case varByte:
      Get(b, 1);
      return Variant(static_cast<uint8_t>(b[0]));
    case varWord:
      Get(b, 2);
      return Variant(static_cast<int16_t>(LoadLE16(b)));
    case varLongWord:
      Get(b, 4);
      return Variant(static_cast<uint32_t>(LoadLE32(b)));
    case varInt64:
      Get(b, 8);
      return Variant(static_cast<int64_t>(LoadLE64(b)));
    case varString: {
      std::string text;
      ReadAnsiString({}, text, -1, -1);
      return Variant(std::move(text));
    }
    case varDispatch:
      DispatchVariant(code, elementForm);
    default:
      UnsupportedVariant(code, elementForm);
  }
}

}  // namespace vor
