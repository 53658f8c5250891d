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

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vor/core/interfaces.h"
#include "vor/core/object.h"
#include "vor/core/typeinfo.h"
#include "vor/core/types.h"

namespace vor {

class Exception;
class TStream;
class Variant;
class TROBinaryMemoryStream;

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

class TROSerializer : public TROBaseSerializer {
  VOR_CLASS(TROSerializer, TROBaseSerializer)
  static constexpr int kMaxNestingDepth = 256;

  void ReadObject(TObject* anObject) override;
  void WriteObject(TObject* anObject) override;
  // False: the field walk sorts properties by name.
  virtual bool KeepsDeclaredOrder() const { return false; }

  virtual void WriteInteger(std::string_view aName, TOrdType anOrdType, const void* aRef, int32_t anArrayElementId) = 0;
  virtual void WriteInt64(std::string_view aName, const void* aRef, int32_t anArrayElementId) = 0;
  virtual void WriteEnumerated(std::string_view aName, const TTypeInfo* anEnumTypeInfo, const void* aRef,
                               int32_t anArrayElementId) = 0;
  virtual void WriteUTF8String(std::string_view aName, const std::string& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteAnsiString(std::string_view aName, const std::string& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteWideString(std::string_view aName, const WideString& aRef, int32_t anArrayElementId) = 0;
  // A second wide-string writer with the same encoding; the dispatch does not use it.
  virtual void WriteUnicodeString(std::string_view aName, const WideString& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteDateTime(std::string_view aName, const TDateTime& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteDouble(std::string_view aName, TFloatType aFloatType, const void* aRef,
                           int32_t anArrayElementId) = 0;
  virtual void WriteVariant(std::string_view aName, const Variant& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteXml(std::string_view aName, const ComPtr<IXMLNode>& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteGuid(std::string_view aName, const std::string& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteDecimal(std::string_view aName, const Variant& aRef, int32_t anArrayElementId) = 0;
  virtual void WriteBinary(std::string_view aName, TStream* aRef, int32_t anArrayElementId) = 0;
  virtual void WriteStruct(std::string_view aName, TObject* aRef, const TClass* aClass, int32_t anArrayElementId) = 0;
  virtual void WriteArray(std::string_view aName, TObject* aRef, const TClass* aClass, int32_t anArrayElementId) = 0;
  virtual void WriteException(std::string_view aName, Exception* aRef, int32_t anArrayElementId) = 0;

  virtual void ReadInteger(std::string_view aName, TOrdType anOrdType, void* aRef, int32_t anArrayElementId) = 0;
  virtual void ReadInt64(std::string_view aName, void* aRef, int32_t anArrayElementId) = 0;
  virtual void ReadEnumerated(std::string_view aName, const TTypeInfo* anEnumTypeInfo, void* aRef,
                              int32_t anArrayElementId) = 0;
  virtual void ReadUTF8String(std::string_view aName, std::string& aRef, int32_t anArrayElementId,
                              int32_t aMaxLength) = 0;
  virtual void ReadAnsiString(std::string_view aName, std::string& aRef, int32_t anArrayElementId,
                              int32_t aMaxLength) = 0;
  virtual void ReadWideString(std::string_view aName, WideString& aRef, int32_t anArrayElementId,
                              int32_t aMaxLength) = 0;
  virtual void ReadUnicodeString(std::string_view aName, WideString& aRef, int32_t anArrayElementId,
                                 int32_t aMaxLength) = 0;
  virtual void ReadDateTime(std::string_view aName, TDateTime& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadDouble(std::string_view aName, TFloatType aFloatType, void* aRef, int32_t anArrayElementId) = 0;
  virtual void ReadVariant(std::string_view aName, Variant& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadXml(std::string_view aName, ComPtr<IXMLNode>& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadGuid(std::string_view aName, std::string& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadDecimal(std::string_view aName, Variant& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadBinary(std::string_view aName, TROBinaryMemoryStream*& aRef, int32_t anArrayElementId) = 0;
  virtual void ReadStruct(std::string_view aName, TObject*& aRef, const TClass* aClass, int32_t anArrayElementId) = 0;
  virtual void ReadArray(std::string_view aName, TObject*& aRef, const TClass* aClass, int32_t anArrayElementId) = 0;
  // Fills the published properties of aRef; with none, an instance of aClass is created first.
  virtual void ReadException(std::string_view aName, Exception*& aRef, const TClass* aClass,
                             int32_t anArrayElementId) = 0;

  // The name under which array elements are written.
  virtual std::string_view ElementName() const { return "item"; }

  // The dispatch: chooses the typed writer or reader from the descriptor.
  void Write(std::string_view aName, const TTypeInfo* aTypeInfo, const void* DataRef, int32_t anArrayElementId = -1);
  void Read(std::string_view aName, const TTypeInfo* aTypeInfo, void* DataRef, int32_t anArrayElementId = -1);
  // The class branch of the dispatch for a value held as an object pointer (array elements).
  // ReadClassValue replaces or fills anObject as Read does; on failure a new object is freed and
  // anObject is left as it was.
  void WriteClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject* anObject, int32_t anArrayElementId);
  void ReadClassValue(std::string_view aName, const TTypeInfo* aTypeInfo, TObject*& anObject, int32_t anArrayElementId);

 protected:
  // Guards one level of nesting (an object or a variant array) against kMaxNestingDepth.
  class NestingGuard {
   public:
    explicit NestingGuard(TROSerializer& s);
    ~NestingGuard() { --s_.depth_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

   private:
    TROSerializer& s_;
  };

 private:
  // The published properties of a class in walk order (cached per class).
  std::span<const TPropInfo* const> WalkOrder(const TClass* aClass);
  int depth_ = 0;
};

}  // namespace vor
