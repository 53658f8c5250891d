// TROStreamSerializer: the binary value encoding, written to and read from one stream at its
// current position.
//
// Encodings (all integers little-endian; "Int32" is a 32-bit two's complement integer; a presence
// byte is 1 for a value and 0 for none):
//   integer      1, 2 or 4 bytes by width code;  Int64: 8 bytes;  enumeration: Int32 ordinal
//   floats       single 4, double 8, extended 10 (x87 form), comp 8, currency 8 (value x 10000);
//                date-time 8 (binary64 day count)
//   strings      Int32 byte length, then the bytes as stored; wide: Int32 count of UTF-16 code
//                units, then the units little-endian
//   Guid         16 bytes, memory form; Decimal: 16 bytes (96-bit magnitude, flags word)
//   binary       presence byte, Int32 count, the bytes;  XML node: its XML text as a UTF-8 string
//   variant      Int32 type code, then the payload (see the .cpp for the table)
//   structure    presence byte, class name (Int32 length, UTF-8), the fields
//   array        presence byte, Int32 element count, the array's own properties, the elements
//   exception    its published properties
//
// Contract on reading (the bytes are untrusted):
// - Every length, count and bound is checked against the bytes that remain before anything is
//   allocated or resized; a string or binary too long for the stream raises
//   "Stream read error: Invalid string length \"%d\"", an array or variant-array count the
//   remaining bytes cannot hold raises an EROException naming the count, before resizing.
// - A short fixed-size read raises EReadError "Stream read error"; GUIDs and decimals raise
//   EROException "Unexpected end of stream.".
// - A failure leaves the stream after the bytes consumed so far.
// Contract on writing: values go straight into the stream; the hot paths (integers, floats,
// strings, structures) allocate nothing per value.
#pragma once

#include "vor/remoting/serializer.h"
#include "vor/remoting/value_kinds.h"

namespace vor {

class TMemoryStream;

class TROStreamSerializer : public TROSerializer {
  VOR_CLASS(TROStreamSerializer, TROSerializer)
  explicit TROStreamSerializer(TStream* aStream = nullptr);

  // The stream is not owned and can be replaced at any time.
  TStream* Stream() const { return stream_; }
  void SetStream(TStream* aStream);

  // The field walk, with the fixed-size values, strings and dates of properties that have storage
  // written and read straight from the walk plan (the other steps go through the generic walk).
  void WriteObject(TObject* anObject) override;
  void ReadObject(TObject* anObject) override;
  // An array's plain numbers go out as one block, after its own fields (when it publishes any).
  void WriteArrayFields(TROArray& anArray) override;
  // Integers and floats whose encoding is their little-endian memory form go out as one block.
  void WritePlainElements(std::string_view aName, const TTypeInfo* aTypeInfo, const void* aData, int32_t anElementSize,
                          int32_t aCount) override;

  // The writers and readers of vor/remoting/value_kinds.h (stream_serializer.cpp).
  VOR_SERIALIZER_VALUE_KINDS(VOR_VALUE_KIND_OVERRIDE_WRITER)
  VOR_SERIALIZER_VALUE_KINDS(VOR_VALUE_KIND_OVERRIDE_READER)

  // Reads an Int32 length and checks it as the string readers do; answers the length (0 for a
  // length of 0 or less). Used by readers that place the bytes themselves.
  int32_t ReadStringLength(int32_t aMaxLength, int32_t aUnitSize);
  // Bytes between the stream's position and its end.
  int64_t Remaining() const;

 private:
  TStream& Target() const;
  void AttachStream(TStream* aStream);  // SetStream without the plain sink
  // True when this object is exactly a TROStreamSerializer (not a descendant that may encode a
  // kind differently): the fast paths then apply.
  [[gnu::always_inline]] bool Exact() {
    if (exact_ < 0) exact_ = ClassType() == &TROStreamSerializer::StaticClass() ? 1 : 0;
    return exact_ != 0;
  }
  void Put(const void* data, int64_t count);
  // A plain number of aSize (1, 2, 4 or 8) bytes, as its memory form (little-endian machines).
  static void CopyPlain(uint8_t* anOut, const void* aRef, int aSize);
  // True when elements of anElementType stored anElementSize bytes apart go out as one block.
  bool WritesAsBlock(const TTypeInfo& anElementType, int32_t anElementSize);
  // What this serializer keeps of a class it wrote or read last: its walk plan and, once it was
  // written as a structure, its encoded header (presence byte and class name). The few kept are
  // valid for the plan generation they were found in.
  struct KeptClass {
    const TClass* cls = nullptr;
    std::span<const FieldStep> plan;
    std::string header;  // empty until the class is written as a structure
    ClassKind kind = ClassKind::Other;
    // A structure or array class that writes its fields as declared
    // (TROComplexType::kDeclaredWriteFields), kept by exactly this class: its fields are written
    // from the plan here, without the WriteFields hops (the same bytes).
    bool direct = false;
    // A direct array's element type seen last, and its PlainEncodedSize (the .cpp).
    const TTypeInfo* elementType = nullptr;
    int32_t elementBlockSize = 0;
  };
  KeptClass& Kept(const TClass* aClass);
  KeptClass& Keep(const TClass* aClass);  // Kept's miss
  // The walk plan of anObject's class; no lookup for the object handed off last (below).
  std::span<const FieldStep> PlanOf(const TObject* anObject);
  // WriteStruct and WriteArray hand the object and the plan they found to the WriteFields call
  // they make, for as long as it runs, so that its walk needs no second lookup.
  class HandOff;
  void WriteClassField(TObject* anObject, const FieldStep& aStep);
  // The field walk over aPlan (WriteObject's, once the plan is known), after aPrefix; and its
  // less frequent steps.
  void WriteFieldsByPlan(TObject* anObject, std::span<const FieldStep> aPlan, std::string_view aPrefix = {});
  void WriteFieldStep(TObject* anObject, const FieldStep& aStep);
  TObject* FieldObject(TObject* anObject, const FieldStep& aStep);
  // In-place room of the memory stream, filled through a local pointer (see the .cpp).
  struct Run;
  Run BeginRun();
  void Commit(Run& aRun);
  // The elements of a direct array of plain numbers as one block (null: another value), and
  // that block with presence and count in one claim (false: written nothing).
  const void* PlainBlock(TObject* aValue, int32_t& aCount, int64_t& aBytes);
  bool TryPutPlainArray(TObject* aValue);
  void StorePlainArray(Run& aRun, const void* aPlain, int32_t aCount, int64_t aBytes);
  // WriteArrayFields for exactly this class, once the plan is known.
  void WriteArrayBody(TROArray& anArray, std::span<const FieldStep> aPlan);
  // A structure's presence byte and the name of its class, as WriteStruct writes them (encoded
  // on first use).
  const std::string& HeaderOf(KeptClass& aKept);
  void EncodeStructHeader(KeptClass& aKept);  // fills aKept.header
  void Get(void* data, int64_t count);
  void PutInt32(int32_t v);
  void PutUInt64(uint64_t v);
  int32_t GetInt32();
  void PutBytesString(std::string_view bytes);
  void WriteVariantValue(const Variant& v, bool elementForm);
  // `wireCode`, when given, receives the type code read.
  Variant ReadVariantValue(bool elementForm, int32_t* wireCode = nullptr);

  TStream* stream_ = nullptr;
  TMemoryStream* memory_ = nullptr;  // stream_ when it is a memory stream: the fast path
  int8_t exact_ = -1;                // Exact(), decided on first use
  static constexpr int kKeptClasses = 4;
  KeptClass kept_[kKeptClasses];
  int keptNext_ = 0;
  const TObject* handedObject_ = nullptr;
  std::span<const FieldStep> handedPlan_;
  uint64_t keptGeneration_ = 0;
};

}  // namespace vor
