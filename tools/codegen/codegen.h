// Typed C++ from a service description: the code generator behind `vor codegen` and the build's
// vor_add_service (cmake/VorService.cmake).
//
// For a library L it makes L.h and L.cpp holding, in one namespace: the enumerations (VOR_ENUM),
// structures (TROComplexType descendants), arrays (TROArray descendants) and exceptions (EROException
// descendants) the description declares; for each service S an interface IS (its IID is the
// service's UID, an ancestor service is its base interface) and a proxy class TS_Proxy; with
// Invoker set, for each service an abstract implementation class TS_Impl and TS_Invoker, the server
// side that reads a request's parameters, calls the implementation and writes the reply; then
// kLibraryName, ServiceDescription(), RegisterClasses() and UnregisterClasses().
//
// Contract:
// - Generate checks the whole description first and raises vor::ERODLError naming the element for
//   an unknown data type or ancestor, a name declared twice, a missing UID of a service, a service,
//   structure or exception that is its own ancestor, an array that contains itself, an operation with
//   two results or an enumeration without values; nothing is produced then. A Namespace that is not
//   identifiers separated by "::" (or names a keyword) raises vor::EConvertError.
// - The output depends on nothing but the description and the options: the same input gives the
//   same bytes.
// - Names the description gives are kept where they travel on the wire (class names, field and
//   parameter names, operation and service names); the C++ identifiers follow MangleIdentifier.
#pragma once

#include <string>
#include <string_view>

namespace vor {
class TRODLLibrary;
}

namespace vorcodegen {

struct Options {
  std::string Namespace;    // empty: the library's name (mangled); "a::b" nests
  bool Invoker = false;     // also the server side
  std::string Source;       // named in the files' head comment
  std::string Description;  // the description text the code answers "RODL" with; empty: rewritten from the library
};

struct Output {
  std::string BaseName;  // the files' name without extension: the library's name
  std::string Header;
  std::string Source;
};

// A C++ identifier for a name from a description: every character other than an ASCII letter, digit
// or underscore becomes an underscore, a name that then starts with a digit (or is empty) gets "N"
// in front, and a C++ keyword or a name reserved by the generated code gets an underscore after it.
std::string MangleIdentifier(std::string_view name);

Output Generate(const vor::TRODLLibrary& library, const Options& options);

// Writes BaseName.h and BaseName.cpp into `directory` (created when missing). A file whose content
// is already the same is left untouched. Raises vor::EInOutError when a file cannot be written.
void WriteOutput(const Output& output, const std::string& directory);

}  // namespace vorcodegen
