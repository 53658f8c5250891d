// Run-time types of a service description: type descriptors for its structures, arrays and
// enumerations, built from the description so that the serializer walks them exactly as it walks
// the compiled types of a generated proxy.
//
// What is built:
// - A structure becomes a class created at run time, deriving from TROComplexType (or from the
//   class of its Ancestor), whose elements are published properties of the elements' types. The
//   serializer therefore writes the structure's name as the class name and its fields in its name
//   order, nested structures and arrays included, with the encodings of compiled fields.
// - An array becomes a run-time class deriving from TROArray whose elements are values of the
//   element type (objects for structures, arrays and binaries).
// - An enumeration becomes an enumeration descriptor carrying the description's value names;
//   values are held in 4 bytes (every enumeration travels as an Int32 ordinal).
// - Built-in data types map to the types a generated proxy declares: Integer int32_t, Int64
//   int64_t, Double double, Currency, DateTime TDateTime, AnsiString, Utf8String UTF8String,
//   WideString, Boolean bool, Variant, Xml ComPtr<IXMLNode>, Guid, Decimal, Binary
//   TROBinaryMemoryStream*.
//
// The complex-type registry (a reply names its structures by class name, and the reader must
// find the class):
// - The structure classes built here are registered while the TRODynamicTypes lives and removed
//   when it is destroyed. Keep the shared_ptr from Create as long as calls use the types.
// - A structure whose name is already registered is served by the registered class when that
//   class is compatible: the same fields in the serializer's order (names compared without ASCII
//   case) with types of the same encoding and meaning, a nested structure being served by the
//   class registered under its name, an enumeration having the same values (a compiled value
//   name may carry a lower-case prefix: scRed for Red; ValueFromData shows the description's). Compiled classes of a
//   host are thus used as they are, and so are the classes of another live TRODynamicTypes (which is then kept alive as
//   long as this one). A registered class that is not compatible leaves the structure unusable: TypeOf, and every type
//   or operation that uses it, raises EROException naming the class and the first difference. Other types of the
//   description are not affected. The same holds for a name that component streaming already gives to a class, and for
//   a structure deriving from one served by a compiled class (a run-time class cannot derive from it).
// - Exceptions declared in the description are not built: a server exception arrives through the
//   exception-class registry as usual (an unregistered class as EROUnregisteredServerException).
//
// Threads: Create and destruction are serialized by a process-wide lock; a built TRODynamicTypes
// does not change and may be used from several threads.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vor/core/object.h"
#include "vor/core/typeinfo.h"
#include "vor/remoting/dynamic_value.h"
#include "vor/remoting/rodl_library.h"

namespace vor {

class TRODynamicTypes : public std::enable_shared_from_this<TRODynamicTypes> {
 public:
  // Builds the types of every structure, array and enumeration of aLibrary (which is copied).
  static std::shared_ptr<const TRODynamicTypes> Create(const TRODLLibrary& aLibrary);
  ~TRODynamicTypes();
  TRODynamicTypes(const TRODynamicTypes&) = delete;
  TRODynamicTypes& operator=(const TRODynamicTypes&) = delete;

  const TRODLLibrary& Library() const;
  // The descriptor of a data type (built-in or declared; ASCII case-insensitive). An unknown name
  // raises ERODLError "Unknown data type \"%s\""; an unusable declared type EROException with the
  // reason (see above).
  const TTypeInfo* TypeOf(std::string_view aDataType) const;
  // DynamicValueFromData (below), with the description's value names for the enumerations of
  // registered compiled classes that serve its structures.
  TRODynamicValue ValueFromData(const TTypeInfo* aType, const void* aData) const;

 private:
  explicit TRODynamicTypes(const TRODLLibrary& aLibrary);
  // Owners of registered classes that Build() looked at but did not borrow land in `unused`, to be
  // dropped after the build lock is released (dropping the last one destroys those types, which
  // takes the same lock).
  void Build(std::vector<std::shared_ptr<const TRODynamicTypes>>& unused);
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};

// True for the classes built by a TRODynamicTypes.
bool IsDynamicClass(const TClass* aClass);
// The element type of an array class, compiled or built at run time (nullptr for an abstract one).
const TTypeInfo* DynamicArrayElementType(const TClass* anArrayClass);

// The value kind of a descriptor: the built-in types above (an AnsiString also as std::string),
// enumerations, structures (TROComplexType), arrays (TROArray) and binaries. Other descriptors
// raise ERODynamicValueError.
TRODynamicKind DynamicKindOf(const TTypeInfo* aType);
// The description's name of a descriptor's type: "Integer" ... "Binary", or the enumeration's,
// structure's or array's name.
std::string DynamicTypeName(const TTypeInfo* aType);
// The ordinal of an enumeration's value name (ASCII case-insensitive), or -1. Names that differ
// by a lower-case prefix match too ("scRed" and "Red"), whichever side carries it.
int DynamicEnumIndex(const TTypeInfo* anEnum, std::string_view aName);

// The value held in aData, storage of aType. Objects are read, not taken over.
TRODynamicValue DynamicValueFromData(const TTypeInfo* aType, const void* aData);
// Stores aValue into aData, storage of aType. Numbers convert when the value fits exactly, the
// string kinds into one another, scalars into a Variant; names an enumeration's value by name or
// ordinal; a structure may name a registered descendant class of the declared one. For class
// kinds a new object is stored that the caller owns; the pointer held before is overwritten, not
// freed. A value that does not fit raises ERODynamicValueError starting with aPath.
void DynamicValueToData(const TRODynamicValue& aValue, const TTypeInfo* aType, void* aData, std::string_view aPath);

}  // namespace vor
