// The serializer: turns typed values into an encoding and back, driven by type descriptors.
//
// TROSerializer holds what every encoding shares: the dispatch from a type descriptor to a typed
// writer or reader (Write/Read), and the field walk over an object's published properties
// (WriteObject/ReadObject) that structures, arrays and transported exceptions use. The typed
// writers and readers are the encoding; TROStreamSerializer (stream_serializer.h) is the binary
// one.
//
// Contract:
// - Names are passed to every operation but an encoding may ignore them (the binary one does):
//   values must then be read in the order and with the types they were written.
// - A DataRef is the address of a value of the described type. For class kinds the value is an
//   object pointer; readers replace a held structure or binary with a new object (the old one is
//   not freed: it belongs to whoever held it; a std::unique_ptr property frees it when the new one
//   is stored) and refill a held array in place.
// - The field walk takes every published property of the object's class and its ancestors, in
//   the byte-wise order of ByteWiseNameLess unless KeepsDeclaredOrder answers true. Property
//   values are reached in place where the property has direct storage (no copy, no allocation).
// - Nested objects and variant arrays deeper than kMaxNestingDepth fail with EROException, so a
//   hostile message cannot exhaust the stack.
// - Failures: an unsupported descriptor raises "Type \"%s\" not supported" with the kind's name
//   (EROUnknownType from Write, and from Read for classes and interfaces; EROException from Read
//   for other kinds; the field walk raises EROUnknownType when reading and EROException when
//   writing).
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vor/core/interfaces.h"
#include "vor/core/object.h"
#include "vor/core/stream.h"
#include "vor/core/typeinfo.h"
#include "vor/core/types.h"
#include "vor/remoting/value_kinds.h"

namespace vor {

class Exception;
class TStream;
class Variant;
class TROBinaryMemoryStream;
class TROArray;

class TROBaseSerializer : public TObject {
  VOR_CLASS(TROBaseSerializer, TObject)
  virtual void ReadObject(TObject* anObject) = 0;
  virtual void WriteObject(TObject* anObject) = 0;
};

// Drops what the serializers remember about aClass (its field walk order). A class built at run
// time calls it before it is destroyed, so that a later class at the same address is not walked
// in the order of the old one.
void ForgetSerializerClass(const TClass* aClass);

// Compares two property names byte by byte with bit 5 of every byte cleared (ASCII letters then
// compare without case; digits sort before letters); a prefix sorts first.
bool ByteWiseNameLess(std::string_view a, std::string_view b);

namespace detail {
// The walk plans' generation (TROSerializer::PlanGeneration; serializer.cpp moves it on).
extern constinit std::atomic<uint64_t> serializerPlanGeneration;
}  // namespace detail

class TROSerializer : public TROBaseSerializer {
  VOR_CLASS(TROSerializer, TROBaseSerializer)
  static constexpr int kMaxNestingDepth = 256;

  void ReadObject(TObject* anObject) override;
  void WriteObject(TObject* anObject) override;
  // False: the field walk sorts properties by name.
  virtual bool KeepsDeclaredOrder() const { return false; }

  // The typed writers, then the readers: the encoding. Their signatures and order are those of the
  // list in vor/remoting/value_kinds.h.
  VOR_SERIALIZER_VALUE_KINDS(VOR_VALUE_KIND_PURE_WRITER)
  VOR_SERIALIZER_VALUE_KINDS(VOR_VALUE_KIND_PURE_READER)

  // The name under which array elements are written.
  virtual std::string_view ElementName() const { return "item"; }

  // The dispatch: chooses the typed writer or reader from the descriptor. A 4-byte integer goes
  // straight into the plain sink when the encoding has one (SetPlainSink).
  [[gnu::always_inline]] void Write(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                                    int32_t anArrayElementId = -1) {
    if (aTypeInfo->Kind == tkInteger) {
      if (plainSink_ && aTypeInfo->OrdType >= otSLong && plainSink_->TryWriteInPlace(DataRef, 4)) return;
      WriteInteger(aName, aTypeInfo->OrdType, DataRef, anArrayElementId);
      return;
    }
    WriteOtherKind(aName, aTypeInfo, DataRef, anArrayElementId);
  }
  void Read(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef, int32_t anArrayElementId = -1);
  // The class branch of the dispatch for a value held as an object pointer (array elements).
  // ReadClassValue replaces or fills anObject as Read does; on failure a new object is freed and
  // anObject is left as it was.
  void WriteClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject* anObject, int32_t anArrayElementId);
  // Array elements of a plain fixed-size type (TROArray::PlainElements): aCount values of
  // anElementSize bytes one after another at aData. Written as Write writes each of them with its
  // index; an encoding may write the block at once where that gives the same bytes.
  virtual void WritePlainElements(std::string_view aName, const TTypeInfo* aTypeInfo, const void* aData,
                                  int32_t anElementSize, int32_t aCount);
  void ReadClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject*& anObject, int32_t anArrayElementId);
  // What TROArray::WriteFields writes: the array's own published properties (the field walk),
  // then its elements in index order, plain numbers through WritePlainElements, objects through
  // WriteClassValue, other values through Write.
  virtual void WriteArrayFields(TROArray& anArray);

 protected:
  // An encoding whose 4-byte integers are their little-endian memory form, written to a memory
  // stream, names that stream here (null: none); Write then stores such integers itself. The
  // stream is not owned.
  void SetPlainSink(TMemoryStream* aStream) {
    plainSink_ = std::endian::native == std::endian::little ? aStream : nullptr;
  }

  // What the field walk does with one published property, decided once per class.
  enum class FieldOp : uint8_t {
    Integer,
    Enumerated,
    Float,
    DateTime,
    Utf8String,
    GuidText,
    Class,
    WideString,
    Decimal,
    Variant,
    Xml,
    Int64,
    Unsupported,
  };
  // What a class-kind value is, from its declared class (the dispatch of WriteClassValue).
  enum class ClassKind : uint8_t { Array, Struct, Binary, Exception, Other };
  static ClassKind ClassKindOf(const TClass* aClass);
  // ClassKindOf, remembered for the class asked last (valid while PlanGeneration is unchanged).
  ClassKind KindOfClass(const TClass* aClass);
  struct FieldStep {
    const TPropInfo* Prop;
    FieldOp Op;
    ClassKind Kind;  // for FieldOp::Class
    // The value's size when it is a plain fixed-size number (an integer of 1, 2 or 4 bytes by
    // its width code, Int64, single, double, date-time): its memory form is the number; 0 for the
    // other values.
    uint8_t PlainSize = 0;
  };
  // The walk plan of a class: its published properties in walk order with their steps. Built on
  // first use and kept (per thread, a lookup without a lock).
  std::span<const FieldStep> WalkPlan(const TClass* aClass);
  friend void ForgetSerializerClass(const TClass* aClass);
  // One step of the generic walk, through the typed writers and readers.
  void WriteStep(TObject* anObject, const FieldStep& aStep);
  // The elements part of WriteArrayFields.
  void WriteArrayElements(TROArray& anArray);
  void ReadStep(TObject* anObject, const FieldStep& aStep);

  // Moves on whenever a class's walk plan is dropped: what is remembered per class (plans, encoded
  // class names) is valid while it is unchanged.
  static uint64_t PlanGeneration() { return detail::serializerPlanGeneration.load(std::memory_order_acquire); }

  // Guards one level of nesting (an object or a variant array) against kMaxNestingDepth.
  class NestingGuard {
   public:
    explicit NestingGuard(TROSerializer& s) : s_(s) {
      if (++s_.depth_ > kMaxNestingDepth) TooDeep();
    }
    ~NestingGuard() { --s_.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    [[noreturn]] void TooDeep();
    TROSerializer& s_;
  };

 private:
  void WriteOtherKind(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef,
                      int32_t anArrayElementId);

  TMemoryStream* plainSink_ = nullptr;
  int depth_ = 0;
  ClassKind kindOfLast_ = ClassKind::Other;
  const TClass* kindClass_ = nullptr;
  uint64_t kindGeneration_ = 0;
};

}  // namespace vor
