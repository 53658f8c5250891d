// The service-description model: a library of services (with their interfaces, operations and
// parameters), structures, arrays, enumerations and exceptions, read from the description document
// a server returns for the "RODL" request.
//
// Document shape (UTF-8 XML):
//
//   <Library Name="SampleLibrary" UID="{...}">
//     <Services><Service Name="S" UID="{...}" Ancestor="BaseService">
//       <Interfaces><Interface Name="Default" UID="{...}"><Operations>
//         <Operation Name="Sum" UID="{...}"><Parameters>
//           <Parameter Name="A" DataType="Integer" Flag="In"/> ... Flag In|Out|InOut|Result
//         </Parameters></Operation>
//       </Operations></Interface></Interfaces>
//     </Service></Services>
//     <Structs><Struct Name="Person" UID="{...}" [Ancestor="..."]><Elements>
//       <Element Name="Name" DataType="Utf8String"/></Elements></Struct></Structs>
//     <Arrays><Array Name="IntegerArray" UID="{...}"><ElementType DataType="Integer"/></Array></Arrays>
//     <Enums><Enum Name="Color" UID="{...}"><EnumValues><EnumValue Name="Red"/></EnumValues></Enum></Enums>
//     <Exceptions><Exception Name="ESample" UID="{...}"><Elements>...</Elements></Exception></Exceptions>
//   </Library>
//
// Contract:
// - Reading validates the shape: a missing Name or DataType, an unknown Flag, a malformed UID, or a
//   root that is not <Library> raise ERODLError naming the element; XML syntax errors raise
//   EXmlError. Missing optional sections are empty.
// - Names are looked up without regard to ASCII case. Data types are kept as written; BuiltinDataType
//   tells the built-in ones (Integer, Int64, Double, Currency, DateTime, AnsiString, Utf8String,
//   WideString, Boolean, Variant, Xml, Guid, Decimal, Binary) from declared ones.
// - WriteRODLLibrary produces a document that reads back equal.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/guid.h"
#include "vor/core/object.h"

namespace vor {

class TStream;

VOR_DECLARE_EXCEPTION(ERODLError, Exception);

enum class TRODLParamFlag { In, Out, InOut, Result };

struct TRODLParameter {
  std::string Name;
  std::string DataType;
  TRODLParamFlag Flag = TRODLParamFlag::In;
};

struct TRODLOperation {
  std::string Name;
  TGUID UID;
  std::vector<TRODLParameter> Parameters;  // in declaration order; the result, if any, among them
  const TRODLParameter* Result() const;
};

struct TRODLInterface {
  std::string Name;
  TGUID UID;
  std::vector<TRODLOperation> Operations;
  const TRODLOperation* FindOperation(std::string_view name) const;
};

struct TRODLService {
  std::string Name;
  TGUID UID;
  std::string Ancestor;  // empty: none
  std::vector<TRODLInterface> Interfaces;
  // The interface named "Default", else the first one, else nullptr.
  const TRODLInterface* DefaultInterface() const;
};

struct TRODLElement {
  std::string Name;
  std::string DataType;
};

struct TRODLStruct {
  std::string Name;
  TGUID UID;
  std::string Ancestor;
  std::vector<TRODLElement> Elements;
};

struct TRODLArray {
  std::string Name;
  TGUID UID;
  std::string ElementType;
};

struct TRODLEnum {
  std::string Name;
  TGUID UID;
  std::vector<std::string> Values;
};

struct TRODLException {
  std::string Name;
  TGUID UID;
  std::string Ancestor;
  std::vector<TRODLElement> Elements;
};

class TRODLLibrary : public TObject {
  VOR_CLASS(TRODLLibrary, TObject)
  std::string Name;
  TGUID UID;
  std::vector<TRODLService> Services;
  std::vector<TRODLStruct> Structs;
  std::vector<TRODLArray> Arrays;
  std::vector<TRODLEnum> Enums;
  std::vector<TRODLException> Exceptions;

  const TRODLService* FindService(std::string_view name) const;
  const TRODLStruct* FindStruct(std::string_view name) const;
  const TRODLArray* FindArray(std::string_view name) const;
  const TRODLEnum* FindEnum(std::string_view name) const;
  const TRODLException* FindException(std::string_view name) const;
  // The operation names of a service and of its ancestors (followed by name, cycles cut), in
  // that order; unsorted.
  std::vector<std::string> ServiceOperationNames(std::string_view serviceName) const;
};

// True for the built-in data type names (case-insensitive).
bool BuiltinDataType(std::string_view dataType);

std::unique_ptr<TRODLLibrary> ReadRODLLibrary(std::string_view utf8Xml);
std::unique_ptr<TRODLLibrary> ReadRODLLibrary(TStream& stream);  // the whole stream
std::string WriteRODLLibrary(const TRODLLibrary& library);

}  // namespace vor
