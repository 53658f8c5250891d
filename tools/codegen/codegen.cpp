#include "tools/codegen/codegen.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"
#include "vor/remoting/rodl_library.h"

namespace vorcodegen {
namespace {

using vor::ERODLError;
using vor::LowerCase;
using vor::SameText;
using vor::TRODLArray;
using vor::TRODLElement;
using vor::TRODLEnum;
using vor::TRODLException;
using vor::TRODLLibrary;
using vor::TRODLOperation;
using vor::TRODLParameter;
using vor::TRODLParamFlag;
using vor::TRODLService;
using vor::TRODLStruct;

// C++ keywords and alternative tokens, and the names of the namespaces the generated code uses.
const std::set<std::string, std::less<>>& Keywords() {
  static const std::set<std::string, std::less<>> names = {
      "alignas",     "alignof",   "and",        "and_eq",    "asm",      "auto",         "bitand",
      "bitor",       "bool",      "break",      "case",      "catch",    "char",         "char8_t",
      "char16_t",    "char32_t",  "class",      "compl",     "concept",  "const",        "consteval",
      "constexpr",   "constinit", "const_cast", "continue",  "co_await", "co_return",    "co_yield",
      "decltype",    "default",   "delete",     "do",        "double",   "dynamic_cast", "else",
      "enum",        "explicit",  "export",     "extern",    "false",    "float",        "for",
      "friend",      "goto",      "if",         "inline",    "int",      "long",         "mutable",
      "namespace",   "new",       "noexcept",   "not",       "not_eq",   "nullptr",      "operator",
      "or",          "or_eq",     "private",    "protected", "public",   "register",     "reinterpret_cast",
      "requires",    "return",    "short",      "signed",    "sizeof",   "static",       "static_assert",
      "static_cast", "struct",    "switch",     "template",  "this",     "thread_local", "throw",
      "true",        "try",       "typedef",    "typeid",    "typename", "union",        "unsigned",
      "using",       "virtual",   "void",       "volatile",  "wchar_t",  "while",        "xor",
      "xor_eq",      "final",     "override",   "import",    "module",   "vor",          "std"};
  return names;
}

// The keywords, and names the generated code itself gives a meaning to inside the classes and
// functions it writes.
bool Reserved(const std::string& name) {
  static const std::set<std::string, std::less<>> generated = {"NULL",
                                                               "errno",
                                                               "assert",
                                                               "vor",
                                                               "std",
                                                               "int32_t",
                                                               "int64_t",
                                                               "uint8_t",
                                                               "uint16_t",
                                                               "uint32_t",
                                                               "kLibraryName",
                                                               "RegisterClasses",
                                                               "UnregisterClasses",
                                                               "ServiceDescription",
                                                               "Self",
                                                               "Inherited",
                                                               "StaticClass",
                                                               "ClassType",
                                                               "IID",
                                                               "InterfaceName",
                                                               "GetInterfaceName",
                                                               "QueryInterface",
                                                               "_AddRef",
                                                               "_Release",
                                                               "Assign",
                                                               "RemoteCall",
                                                               "Message",
                                                               "TransportChannel",
                                                               "Raise",
                                                               "Clone",
                                                               "CreateFmt",
                                                               "VorOwnProps",
                                                               "VorPublishedOwner",
                                                               "FreeFieldObjects",
                                                               "ReadFields",
                                                               "WriteFields",
                                                               "ReadException",
                                                               "WriteException",
                                                               "aMessage",
                                                               "aResult",
                                                               "aImpl",
                                                               "aRequest",
                                                               "aResponse",
                                                               "aOperation",
                                                               "aIn",
                                                               "aOut",
                                                               "aOther",
                                                               "aSource",
                                                               "aValue",
                                                               "ServiceName",
                                                               "CopyOf",
                                                               "ReadObject",
                                                               "IROMessage",
                                                               "ReadParam",
                                                               "WriteParam",
                                                               "RegistrationLock",
                                                               "registered",
                                                               "other",
                                                               "value",
                                                               "copy",
                                                               "text",
                                                               "guard",
                                                               "fail",
                                                               "service"};
  return Keywords().count(name) || generated.count(name);
}

bool IsAsciiAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string CppString(std::string_view s) {
  std::string r = "\"";
  for (char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      r += '\\';
      r += c;
    } else if (c == '\n') {
      r += "\\n";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\t') {
      r += "\\t";
    } else if (u < 0x20 || u == 0x7f || c == '?') {
      // Octal escapes of three digits end where they should; '?' never starts a trigraph.
      const char digits[] = {'\\', static_cast<char>('0' + (u >> 6)), static_cast<char>('0' + ((u >> 3) & 7)),
                             static_cast<char>('0' + (u & 7)), 0};
      r += digits;
    } else {
      r += c;
    }
  }
  return r + "\"";
}

std::string Quoted(std::string_view element, std::string_view name) {
  return "<" + std::string(element) + " Name=\"" + std::string(name) + "\">";
}

// ---- types ----

enum class Pass { Value, ConstRef, Object };

struct TypeInfo {
  std::string Cpp;  // the C++ type; for objects the class
  Pass Passing = Pass::Value;
  std::string Init;  // initializer of a value member: " = 0", "{}" ...
  bool Binary = false;
  const TRODLStruct* Struct = nullptr;
  const TRODLArray* Array = nullptr;
};

struct Builtin {
  const char* Name;
  const char* Cpp;
  Pass Passing;
  const char* Init;
};

const Builtin kBuiltins[] = {
    {"Integer", "int32_t", Pass::Value, " = 0"},
    {"Int64", "int64_t", Pass::Value, " = 0"},
    {"Double", "double", Pass::Value, " = 0"},
    {"Currency", "vor::Currency", Pass::Value, ""},
    {"DateTime", "vor::TDateTime", Pass::Value, ""},
    {"AnsiString", "std::string", Pass::ConstRef, ""},
    {"Utf8String", "vor::UTF8String", Pass::ConstRef, ""},
    {"WideString", "vor::WideString", Pass::ConstRef, ""},
    {"Boolean", "bool", Pass::Value, " = false"},
    {"Variant", "vor::Variant", Pass::ConstRef, ""},
    {"Xml", "vor::ComPtr<vor::IXMLNode>", Pass::ConstRef, ""},
    {"Guid", "vor::Guid", Pass::ConstRef, ""},
    {"Decimal", "vor::Decimal", Pass::ConstRef, ""},
    {"Binary", "vor::TROBinaryMemoryStream", Pass::Object, ""},
};

class Generator {
 public:
  Generator(const TRODLLibrary& lib, const Options& options) : lib_(lib), options_(options) {}

  Output Run() {
    Check();
    Name();
    Output out;
    out.BaseName = FileName(lib_.Name);
    out.Header = Header();
    out.Source = Source(out.BaseName);
    return out;
  }

 private:
  // ---- checks ----

  void Check() {
    if (lib_.Name.empty()) throw ERODLError("<Library> has no Name");
    // One name space for every declared type, exception and service (names ignore case).
    std::map<std::string, std::string> declared;
    auto declare = [&](std::string_view element, const std::string& name) {
      const std::string key = LowerCase(name);
      const auto it = declared.find(key);
      if (it != declared.end()) {
        throw ERODLError::CreateFmt("%s is declared twice (also as %s)", Quoted(element, name), it->second);
      }
      if (vor::BuiltinDataType(name)) {
        throw ERODLError::CreateFmt("%s has the name of a built-in data type", Quoted(element, name));
      }
      declared.emplace(key, Quoted(element, name));
    };
    for (const auto& s : lib_.Structs) declare("Struct", s.Name);
    for (const auto& a : lib_.Arrays) declare("Array", a.Name);
    for (const auto& e : lib_.Enums) declare("Enum", e.Name);
    for (const auto& e : lib_.Exceptions) declare("Exception", e.Name);
    for (const auto& s : lib_.Services) declare("Service", s.Name);

    for (const auto& e : lib_.Enums) {
      if (e.Values.empty()) throw ERODLError::CreateFmt("%s has no EnumValue", Quoted("Enum", e.Name));
      Unique(e.Values, [&](const std::string& v) { return Quoted("EnumValue", v) + " of " + Quoted("Enum", e.Name); });
    }
    for (const auto& s : lib_.Structs) {
      const std::string where = Quoted("Struct", s.Name);
      CheckAncestors<TRODLStruct>(s, "Struct", [&](std::string_view n) { return lib_.FindStruct(n); });
      CheckElements(s.Elements, where, AncestorElements(s));
    }
    for (const auto& e : lib_.Exceptions) {
      const std::string where = Quoted("Exception", e.Name);
      CheckAncestors<TRODLException>(e, "Exception", [&](std::string_view n) { return lib_.FindException(n); });
      CheckElements(e.Elements, where, AncestorElements(e));
    }
    for (const auto& a : lib_.Arrays) {
      CheckType(a.ElementType, Quoted("Array", a.Name) + "'s ElementType");
      // An array whose elements are (through other arrays) itself has no finite C++ class.
      std::set<std::string> seen{LowerCase(a.Name)};
      for (const TRODLArray* e = lib_.FindArray(a.ElementType); e; e = lib_.FindArray(e->ElementType)) {
        if (!seen.insert(LowerCase(e->Name)).second) {
          throw ERODLError::CreateFmt("%s contains itself through its element type", Quoted("Array", a.Name));
        }
      }
    }
    for (const auto& s : lib_.Services) {
      const std::string where = Quoted("Service", s.Name);
      if (s.UID == vor::TGUID{}) throw ERODLError::CreateFmt("%s has no UID", where);
      CheckAncestors<TRODLService>(s, "Service", [&](std::string_view n) { return lib_.FindService(n); });
      std::vector<std::string> ops;
      for (const TRODLService* a = &s; a; a = a->Ancestor.empty() ? nullptr : lib_.FindService(a->Ancestor)) {
        for (const TRODLOperation* op : Operations(*a)) ops.push_back(op->Name);
      }
      Unique(ops, [&](const std::string& n) { return Quoted("Operation", n) + " of " + where + " or its ancestors"; });
      for (const TRODLOperation* op : Operations(s)) {
        const std::string opWhere = Quoted("Operation", op->Name) + " of " + where;
        std::vector<std::string> names;
        int results = 0;
        for (const auto& p : op->Parameters) {
          names.push_back(p.Name);
          if (p.Flag == TRODLParamFlag::Result) ++results;
          CheckType(p.DataType, Quoted("Parameter", p.Name) + " of " + opWhere);
        }
        if (results > 1) throw ERODLError::CreateFmt("%s has more than one Result parameter", opWhere);
        Unique(names, [&](const std::string& n) { return Quoted("Parameter", n) + " of " + opWhere; });
      }
    }
  }

  template <class F>
  static void Unique(const std::vector<std::string>& names, F where) {
    std::set<std::string> seen;
    for (const auto& n : names) {
      if (!seen.insert(LowerCase(n)).second) throw ERODLError::CreateFmt("%s is declared twice", where(n));
    }
  }

  template <class T, class Find>
  void CheckAncestors(const T& item, std::string_view element, Find find) const {
    std::vector<std::string> chain{item.Name};
    std::set<std::string> seen{LowerCase(item.Name)};
    const T* current = &item;
    while (!current->Ancestor.empty()) {
      const T* next = find(current->Ancestor);
      if (!next) {
        throw ERODLError::CreateFmt("%s has an unknown Ancestor \"%s\"", Quoted(element, current->Name),
                                    current->Ancestor);
      }
      chain.push_back(next->Name);
      if (!seen.insert(LowerCase(next->Name)).second) {
        std::string path;
        for (const auto& c : chain) path += (path.empty() ? "" : " -> ") + c;
        throw ERODLError::CreateFmt("%s is its own ancestor (%s)", Quoted(element, item.Name), path);
      }
      current = next;
    }
  }

  template <class T>
  std::vector<std::string> AncestorElements(const T& item) const {
    std::vector<std::string> names;
    const T* a = item.Ancestor.empty() ? nullptr : Find<T>(item.Ancestor);
    for (; a; a = a->Ancestor.empty() ? nullptr : Find<T>(a->Ancestor)) {
      for (const auto& e : a->Elements) names.push_back(e.Name);
    }
    return names;
  }

  template <class T>
  const T* Find(std::string_view name) const {
    if constexpr (std::is_same_v<T, TRODLStruct>) {
      return lib_.FindStruct(name);
    } else {
      return lib_.FindException(name);
    }
  }

  void CheckElements(const std::vector<TRODLElement>& elements, const std::string& where,
                     std::vector<std::string> inherited) const {
    for (const auto& e : elements) {
      CheckType(e.DataType, Quoted("Element", e.Name) + " of " + where);
      inherited.push_back(e.Name);
    }
    Unique(inherited,
           [&](const std::string& n) { return Quoted("Element", n) + " of " + where + " or its ancestors"; });
  }

  void CheckType(const std::string& dataType, const std::string& where) const {
    if (vor::BuiltinDataType(dataType) || lib_.FindStruct(dataType) || lib_.FindArray(dataType) ||
        lib_.FindEnum(dataType)) {
      return;
    }
    throw ERODLError::CreateFmt("%s has an unknown DataType \"%s\"", where, dataType);
  }

  static std::vector<const TRODLOperation*> Operations(const TRODLService& s) {
    std::vector<const TRODLOperation*> ops;
    if (const auto* i = s.DefaultInterface()) {
      for (const auto& op : i->Operations) ops.push_back(&op);
    }
    return ops;
  }

  // ---- names ----

  std::string UniqueName(std::string base, std::set<std::string>& taken) {
    while (!taken.insert(base).second) base += '_';
    return base;
  }

  void Name() {
    namespace_ = options_.Namespace.empty() ? MangleIdentifier(lib_.Name) : options_.Namespace;
    // A given namespace is used as it is: identifiers separated by "::".
    std::size_t from = 0;
    for (;;) {
      const std::size_t sep = namespace_.find("::", from);
      const std::string part = namespace_.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
      const std::string id = MangleIdentifier(part);
      const bool keyword = id == part + "_" && Keywords().count(part);
      if (part.empty() || (id != part && (id != part + "_" || keyword))) {
        throw vor::EConvertError::CreateFmt("\"%s\" is not a C++ namespace name", namespace_);
      }
      if (sep == std::string::npos) break;
      from = sep + 2;
    }
    std::set<std::string> taken;
    for (const auto& e : lib_.Enums) typeNames_[LowerCase(e.Name)] = UniqueName(MangleIdentifier(e.Name), taken);
    for (const auto& s : lib_.Structs) typeNames_[LowerCase(s.Name)] = UniqueName(MangleIdentifier(s.Name), taken);
    for (const auto& a : lib_.Arrays) typeNames_[LowerCase(a.Name)] = UniqueName(MangleIdentifier(a.Name), taken);
    for (const auto& e : lib_.Exceptions) {
      typeNames_[LowerCase(e.Name)] = UniqueName(MangleIdentifier(e.Name), taken);
    }
    for (const auto& s : lib_.Services) {
      const std::string id = MangleIdentifier(s.Name);
      ServiceNames& n = serviceNames_[LowerCase(s.Name)];
      n.Interface = UniqueName("I" + id, taken);
      n.Proxy = UniqueName("T" + id + "_Proxy", taken);
      n.Impl = UniqueName("T" + id + "_Impl", taken);
      n.Invoker = UniqueName("T" + id + "_Invoker", taken);
    }
    for (const auto& s : lib_.Structs) {
      for (const auto& e : s.Elements) memberIds_.insert(MangleIdentifier(e.Name));
    }
    for (const auto& x : lib_.Exceptions) {
      for (const auto& e : x.Elements) memberIds_.insert(MangleIdentifier(e.Name));
    }
    for (const auto& s : lib_.Services) {
      for (const TRODLOperation* op : Operations(s)) {
        memberIds_.insert(MangleIdentifier(op->Name));
        for (const auto& p : op->Parameters) memberIds_.insert(MangleIdentifier(p.Name));
      }
    }
    // Enumerators share the namespace: a value named like anything else there is prefixed with
    // its enumeration's name.
    for (const auto& e : lib_.Enums) {
      for (const auto& v : e.Values) {
        std::string id = MangleIdentifier(v);
        if (taken.count(id)) id = typeNames_[LowerCase(e.Name)] + "_" + id;
        enumValues_[LowerCase(e.Name)].push_back(UniqueName(id, taken));
      }
    }
  }

  const std::string& TypeName(std::string_view name) const { return typeNames_.at(LowerCase(name)); }

  TypeInfo Type(const std::string& dataType) const {
    TypeInfo t;
    for (const Builtin& b : kBuiltins) {
      if (SameText(b.Name, dataType)) {
        t.Cpp = b.Cpp;
        t.Passing = b.Passing;
        t.Init = b.Init;
        t.Binary = t.Passing == Pass::Object;
        return t;
      }
    }
    // Inside a class or a parameter list a member or parameter of the same name would hide the
    // type, so such a type is named with its namespace.
    t.Cpp = TypeName(dataType);
    if (memberIds_.count(t.Cpp)) t.Cpp = "::" + namespace_ + "::" + t.Cpp;
    if (const TRODLEnum* e = lib_.FindEnum(dataType)) {
      t.Init = " = " + t.Cpp + "::" + enumValues_.at(LowerCase(e->Name)).front();
      return t;
    }
    t.Passing = Pass::Object;
    t.Struct = lib_.FindStruct(dataType);
    t.Array = lib_.FindArray(dataType);
    return t;
  }

  // The C++ name of a field, parameter or operation (kept unique within its scope).
  static std::vector<std::string> MemberNames(const std::vector<std::string>& names, const std::string& owner = {}) {
    // A member may not share its class's name.
    std::set<std::string> taken{owner};
    std::vector<std::string> out;
    for (const auto& n : names) {
      std::string id = MangleIdentifier(n);
      while (!taken.insert(id).second) id += '_';
      out.push_back(id);
    }
    return out;
  }

  // ---- the header ----

  std::string HeadComment() const {
    std::string source = options_.Source.empty() ? "a service description" : options_.Source;
    return "// " + FileName(lib_.Name) + ": generated by `vor codegen` from " + source +
           ".\n// Do not edit: the next generation overwrites every change.\n";
  }

  // Structures and arrays in an order where each class follows its ancestor and an array follows
  // its element class (structure fields hold pointers, so they need no order).
  std::vector<std::pair<const TRODLStruct*, const TRODLArray*>> ClassOrder() const {
    std::vector<std::pair<const TRODLStruct*, const TRODLArray*>> order;
    std::set<std::string> done;
    std::function<void(const std::string&)> visit = [&](const std::string& name) {
      const std::string key = LowerCase(name);
      if (done.count(key)) return;
      if (const TRODLStruct* s = lib_.FindStruct(name)) {
        done.insert(key);
        if (!s->Ancestor.empty()) visit(s->Ancestor);
        order.emplace_back(s, nullptr);
      } else if (const TRODLArray* a = lib_.FindArray(name)) {
        done.insert(key);
        visit(a->ElementType);
        order.emplace_back(nullptr, a);
      }
    };
    for (const auto& a : lib_.Arrays) visit(a.Name);
    for (const auto& s : lib_.Structs) visit(s.Name);
    // Keep the declaration order where nothing forces another: arrays and structures as declared,
    // each pulled ahead only by what it depends on.
    return order;
  }

  std::vector<const TRODLException*> ExceptionOrder() const {
    std::vector<const TRODLException*> order;
    std::set<std::string> done;
    std::function<void(const TRODLException&)> visit = [&](const TRODLException& e) {
      if (!done.insert(LowerCase(e.Name)).second) return;
      if (!e.Ancestor.empty()) visit(*lib_.FindException(e.Ancestor));
      order.push_back(&e);
    };
    for (const auto& e : lib_.Exceptions) visit(e);
    return order;
  }

  std::vector<const TRODLService*> ServiceOrder() const {
    std::vector<const TRODLService*> order;
    std::set<std::string> done;
    std::function<void(const TRODLService&)> visit = [&](const TRODLService& s) {
      if (!done.insert(LowerCase(s.Name)).second) return;
      if (!s.Ancestor.empty()) visit(*lib_.FindService(s.Ancestor));
      order.push_back(&s);
    };
    for (const auto& s : lib_.Services) visit(s);
    return order;
  }

  std::string FieldDeclarations(const std::string& owner, const std::vector<TRODLElement>& elements,
                                std::vector<std::string>& names, std::string& published, bool& hasObjects) const {
    std::vector<std::string> wire;
    for (const auto& e : elements) wire.push_back(e.Name);
    names = MemberNames(wire, TypeName(owner));
    std::ostringstream h;
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const TypeInfo t = Type(elements[i].DataType);
      if (t.Passing == Pass::Object) {
        hasObjects = true;
        h << "  std::unique_ptr<" << t.Cpp << "> " << names[i] << ";\n";
      } else {
        h << "  " << t.Cpp << " " << names[i] << t.Init << ";\n";
      }
      published += published.empty() ? "" : ",\n                ";
      if (names[i] == elements[i].Name) {
        published += "VOR_FIELD(" + names[i] + ")";
      } else {
        published += "VOR_FIELD_NAMED(" + names[i] + ", " + CppString(elements[i].Name) + ")";
      }
    }
    return h.str();
  }

  static std::string ClassMacro(const char* macro, const std::string& cpp, const std::string& parent,
                                const std::string& wire) {
    if (cpp == wire) return std::string("  ") + macro + "(" + cpp + ", " + parent + ")\n";
    return std::string("  ") + macro + "_NAMED(" + cpp + ", " + parent + ", " + CppString(wire) + ")\n";
  }

  std::string Header() {
    std::ostringstream h;
    h << HeadComment() << "//\n// Library " << lib_.Name
      << ". Call RegisterClasses() after vor::Startup(), before the first call, on either side;\n"
         "// UnregisterClasses() undoes it. Both may be called more than once.\n"
         "#pragma once\n\n#include <cstdint>\n#include <memory>\n#include <string>\n#include <string_view>\n\n"
         "#include \"vor/core/interfaces.h\"\n";
    if (options_.Invoker) h << "#include \"vor/core/stream.h\"\n";
    h << "#include \"vor/core/types.h\"\n#include \"vor/core/variant.h\"\n"
         "#include \"vor/remoting/binary_stream.h\"\n#include \"vor/remoting/complex_types.h\"\n"
         "#include \"vor/remoting/proxy.h\"\n#include \"vor/remoting/ro_exceptions.h\"\n"
         "#include \"vor/remoting/stream_serializer.h\"\n";
    h << "\nnamespace " << namespace_ << " {\n\n";
    h << "inline constexpr const char* kLibraryName = " << CppString(lib_.Name) << ";\n\n";

    for (const auto& e : lib_.Enums) {
      const auto& values = enumValues_.at(LowerCase(e.Name));
      const char* width = values.size() <= 256 ? "uint8_t" : values.size() <= 65536 ? "uint16_t" : "uint32_t";
      h << "VOR_ENUM(" << TypeName(e.Name) << ", " << width;
      for (const auto& v : values) h << ", " << v;
      h << ")\n";
    }
    if (!lib_.Enums.empty()) h << "\n";

    for (const auto& s : lib_.Structs) h << "class " << TypeName(s.Name) << ";\n";
    for (const auto& a : lib_.Arrays) h << "class " << TypeName(a.Name) << ";\n";
    if (!lib_.Structs.empty() || !lib_.Arrays.empty()) h << "\n";

    for (const auto& [s, a] : ClassOrder()) {
      if (a) {
        const std::string name = TypeName(a->Name);
        const TypeInfo t = Type(a->ElementType);
        const std::string base =
            t.Passing == Pass::Object ? "vor::TROObjectArrayOf<" + t.Cpp + ">" : "vor::TROArrayOf<" + t.Cpp + ">";
        h << "class " << name << " : public " << base << " {\n"
          << ClassMacro("VOR_CLASS", name, base, a->Name) << "  using " << base
          << "::" << base.substr(5, base.find('<') - 5) << ";\n  ~" << name
          << "() override;\n  void Assign(const vor::TPersistent* aSource) override;\n};\n\n";
        continue;
      }
      const std::string name = TypeName(s->Name);
      const std::string base = s->Ancestor.empty() ? "vor::TROComplexType" : TypeName(s->Ancestor);
      const std::string ctor = s->Ancestor.empty() ? "TROComplexType" : base;
      std::vector<std::string> names;
      std::string published;
      bool objects = false;
      h << "class " << name << " : public " << base << " {\n"
        << ClassMacro("VOR_CLASS", name, base, s->Name) << "  using " << base << "::" << ctor << ";\n  ~" << name
        << "() override;\n"
        << FieldDeclarations(s->Name, s->Elements, names, published, objects);
      if (!published.empty()) h << "  VOR_PUBLISHED(" << published << ")\n";
      h << "  void Assign(const vor::TPersistent* aSource) override;\n};\n\n";
    }

    for (const TRODLException* e : ExceptionOrder()) {
      const std::string name = TypeName(e->Name);
      const std::string base = e->Ancestor.empty() ? "vor::EROException" : TypeName(e->Ancestor);
      const std::string ctor = e->Ancestor.empty() ? "EROException" : base;
      std::vector<std::string> names;
      std::string published;
      bool objects = false;
      const std::string fields = FieldDeclarations(e->Name, e->Elements, names, published, objects);
      h << "class " << name << " : public " << base << " {\n"
        << ClassMacro("VOR_EXCEPTION", name, base, e->Name) << "  using " << base << "::" << ctor << ";\n";
      if (objects) {
        // Exceptions are copied when thrown: fields that own objects copy them.
        h << "  " << name << "() = default;\n  " << name << "(const " << name << "& aOther);\n  " << name
          << "& operator=(const " << name << "& aOther);\n";
      }
      h << fields;
      if (!published.empty()) h << "  VOR_PUBLISHED(" << published << ")\n";
      h << "};\n\n";
    }

    for (const TRODLService* s : ServiceOrder()) ServiceHeader(h, *s);

    h << "// The description document of " << lib_.Name << " (UTF-8 XML), what a server answers \"RODL\" with.\n"
      << "std::string_view ServiceDescription();\n\n"
      << "// Registers the structures, arrays and exceptions by their class names and the proxy classes\n"
         "// for their interfaces' IIDs.\nvoid RegisterClasses();\nvoid UnregisterClasses();\n\n}  // namespace "
      << namespace_ << "\n";
    return h.str();
  }

  struct Param {
    const TRODLParameter* Declared;
    std::string Id;
    TypeInfo Type;
  };
  struct Signature {
    std::vector<Param> Params;  // without the result
    const TRODLParameter* Result = nullptr;
    TypeInfo ResultType;
    std::string Name;  // the method's identifier
  };

  Signature SignatureOf(const TRODLOperation& op) const {
    Signature sig;
    std::vector<std::string> wire;
    for (const auto& p : op.Parameters) {
      if (p.Flag != TRODLParamFlag::Result) wire.push_back(p.Name);
    }
    const std::vector<std::string> ids = MemberNames(wire);
    std::size_t k = 0;
    for (const auto& p : op.Parameters) {
      if (p.Flag == TRODLParamFlag::Result) {
        sig.Result = &p;
        sig.ResultType = Type(p.DataType);
      } else {
        sig.Params.push_back({&p, ids[k++], Type(p.DataType)});
      }
    }
    sig.Name = MangleIdentifier(op.Name);
    return sig;
  }

  static std::string ResultCpp(const Signature& sig) {
    if (!sig.Result) return "void";
    if (sig.ResultType.Passing == Pass::Object) return "std::unique_ptr<" + sig.ResultType.Cpp + ">";
    return sig.ResultType.Cpp;
  }

  static std::vector<std::string> ParamList(const Signature& sig) {
    std::vector<std::string> r;
    for (const Param& p : sig.Params) {
      const bool in = p.Declared->Flag == TRODLParamFlag::In;
      std::string decl;
      if (p.Type.Passing == Pass::Object) {
        decl = in ? p.Type.Cpp + "* " : "std::unique_ptr<" + p.Type.Cpp + ">& ";
      } else if (!in) {
        decl = p.Type.Cpp + "& ";
      } else if (p.Type.Passing == Pass::ConstRef) {
        decl = "const " + p.Type.Cpp + "& ";
      } else {
        decl = p.Type.Cpp + " ";
      }
      r.push_back(decl + p.Id);
    }
    return r;
  }

  // head + the items separated by ", " + tail, on one line when it fits in 120 columns, else one
  // item a line aligned after head (which holds no line break).
  static std::string Wrap(const std::string& head, const std::vector<std::string>& items, const std::string& tail) {
    std::string line = head;
    for (std::size_t i = 0; i < items.size(); ++i) line += (i ? ", " : "") + items[i];
    line += tail;
    if (line.size() - (line.back() == '\n' ? 1 : 0) <= 120 || items.size() < 2) return line;
    std::string r = head;
    for (std::size_t i = 0; i < items.size(); ++i) r += (i ? ",\n" + std::string(head.size(), ' ') : "") + items[i];
    return r + tail;
  }

  // Every operation of a service and its ancestors, ancestors' first.
  std::vector<const TRODLOperation*> AllOperations(const TRODLService& s) const {
    std::vector<const TRODLOperation*> ops;
    if (!s.Ancestor.empty()) ops = AllOperations(*lib_.FindService(s.Ancestor));
    for (const auto* op : Operations(s)) ops.push_back(op);
    return ops;
  }

  std::string InterfaceList(const TRODLService& s) const {
    std::string r;
    for (const TRODLService* a = &s; a; a = a->Ancestor.empty() ? nullptr : lib_.FindService(a->Ancestor)) {
      r += ", " + serviceNames_.at(LowerCase(a->Name)).Interface;
    }
    return r;
  }

  void ServiceHeader(std::ostringstream& h, const TRODLService& s) const {
    const ServiceNames& n = serviceNames_.at(LowerCase(s.Name));
    const std::string base = s.Ancestor.empty() ? "vor::IInterface" : serviceNames_.at(LowerCase(s.Ancestor)).Interface;
    h << "// Service " << s.Name << (s.Ancestor.empty() ? "" : " (descends from " + s.Ancestor + ")") << ".\n";
    h << "struct " << n.Interface << " : " << base << " {\n  VOR_IID(\"" << s.UID.ToString() << "\")\n"
      << "  static constexpr const char* InterfaceName() { return " << CppString(n.Interface) << "; }\n"
      << "  // The name calls carry (TRORemoteService::ServiceName).\n"
      << "  static constexpr const char* ServiceName() { return " << CppString(s.Name) << "; }\n\n";
    for (const TRODLOperation* op : Operations(s)) {
      const Signature sig = SignatureOf(*op);
      h << Wrap("  virtual " + ResultCpp(sig) + " " + sig.Name + "(", ParamList(sig), ") = 0;\n");
    }
    h << "\n protected:\n  ~" << n.Interface << "() = default;\n};\n\n";

    h << "class " << n.Proxy << " : public vor::TROProxy, public " << n.Interface << " {\n  VOR_CLASS(" << n.Proxy
      << ", vor::TROProxy)\n  using vor::TROProxy::TROProxy;\n\n"
      << "  vor::HResult QueryInterface(const vor::TGUID& iid, void** obj) override {\n"
      << "    return vor::QueryInterfaceFor<" << n.Proxy << InterfaceList(s) << ">(this, iid, obj);\n  }\n"
      << "  int32_t _AddRef() override { return vor::TROProxy::_AddRef(); }\n"
      << "  int32_t _Release() override { return vor::TROProxy::_Release(); }\n"
      << "  std::string GetInterfaceName() const override { return " << CppString(s.Name) << "; }\n\n";
    for (const TRODLOperation* op : AllOperations(s)) {
      const Signature sig = SignatureOf(*op);
      h << Wrap("  " + ResultCpp(sig) + " " + sig.Name + "(", ParamList(sig), ") override;\n");
    }
    h << "};\n\n";

    if (!options_.Invoker) return;
    h << "// The server side of " << s.Name
      << ": implement the operations in a descendant of the _Impl class; the invoker\n"
         "// reads a request's parameters, calls the implementation and writes the reply.\n";
    h << "class " << n.Impl << " : public " << n.Interface << " {\n public:\n  virtual ~" << n.Impl << "() = default;\n"
      << "  vor::HResult QueryInterface(const vor::TGUID& iid, void** obj) override {\n"
      << "    return vor::QueryInterfaceFor<" << n.Impl << InterfaceList(s) << ">(this, iid, obj);\n  }\n"
      << "  // Not reference-counted: its owner frees it.\n"
      << "  int32_t _AddRef() override { return -1; }\n  int32_t _Release() override { return -1; }\n};\n\n";
    h << "class " << n.Invoker << " {\n public:\n"
      << "  // True for " << CppString(s.Name) << " and the names of its ancestors (any case).\n"
      << "  static bool ServesInterface(std::string_view aName);\n"
      << "  // Reads the parameters of aRequest's operation, calls it on aImpl and writes the result and\n"
         "  // the out and in-out parameters into aResponse. Raises EROUnknownItem for an operation the\n"
         "  // service does not have; what the implementation raises passes through.\n"
      << "  static void Invoke(" << n.Interface << "& aImpl, vor::IROMessage& aRequest, vor::IROMessage& aResponse);\n"
      << "  // One whole request: reads the message from aIn (from its position), serves it and writes the\n"
         "  // response, or the exception reply when anything failed, to aOut. False for an exception reply.\n"
      << "  static bool Process(" << n.Interface
      << "& aImpl, vor::IROMessage& aRequest, vor::IROMessage& aResponse, vor::TStream& aIn,\n"
         "                      vor::TStream& aOut);\n};\n\n";
  }

  // ---- the source ----

  std::string Source(const std::string& baseName) const {
    std::ostringstream c;
    c << HeadComment() << "#include \"" << baseName << ".h\"\n\n#include <exception>\n#include <mutex>\n\n"
      << "#include \"vor/channels/remote_service.h\"\n#include \"vor/core/strings.h\"\n\n"
      << "namespace " << namespace_ << " {\nnamespace {\n\n"
      << "using vor::IROMessage;\nusing vor::ReadParam;\nusing vor::WriteParam;\n\n"
      << "template <class T>\n[[maybe_unused]] std::unique_ptr<T> CopyOf(const T* aValue) {\n"
      << "  if (!aValue) return nullptr;\n  auto copy = std::make_unique<T>();\n  copy->Assign(aValue);\n"
      << "  return copy;\n}\n\n"
      << "[[maybe_unused]] std::unique_ptr<vor::TROBinaryMemoryStream> CopyOf(const vor::TROBinaryMemoryStream* "
         "aValue) {\n"
      << "  return aValue ? std::make_unique<vor::TROBinaryMemoryStream>(aValue->ToString()) : nullptr;\n}\n\n"
      << "// Reads an object parameter; the caller owns what arrives.\n"
      << "template <class T>\n[[maybe_unused]] void ReadObject(IROMessage& aMessage, std::string_view aName, "
         "std::unique_ptr<T>& aValue) {\n"
      << "  T* value = nullptr;\n  ReadParam(aMessage, aName, value);\n  aValue.reset(value);\n}\n\n"
      << "}  // namespace\n\n";

    for (const auto& [s, a] : ClassOrder()) {
      if (a) {
        const std::string name = TypeName(a->Name);
        const TypeInfo t = Type(a->ElementType);
        c << name << "::~" << name << "() = default;\n\nvoid " << name
          << "::Assign(const vor::TPersistent* aSource) {\n  const auto* other = aSource ? aSource->As<" << name
          << ">() : nullptr;\n  if (!other) {\n    Inherited::Assign(aSource);\n    return;\n  }\n"
          << "  RemoveAll();\n  for (int32_t i = 0; i < other->ElementCount(); ++i) ";
        c << (t.Passing == Pass::Object ? "Add(CopyOf((*other)[i]));\n" : "Add((*other)[i]);\n");
        c << "}\n\n";
        continue;
      }
      const std::string name = TypeName(s->Name);
      std::vector<std::string> names;
      std::string published;
      bool objects = false;
      FieldDeclarations(s->Name, s->Elements, names, published, objects);
      c << name << "::~" << name << "() = default;\n\nvoid " << name
        << "::Assign(const vor::TPersistent* aSource) {\n  Inherited::Assign(aSource);\n";
      if (!s->Elements.empty()) {
        c << "  const auto* other = aSource ? aSource->As<" << name << ">() : nullptr;\n  if (!other) return;\n";
        CopyFields(c, s->Elements, names, "other->");
      }
      c << "}\n\n";
    }

    for (const TRODLException* e : ExceptionOrder()) {
      std::vector<std::string> names;
      std::string published;
      bool objects = false;
      FieldDeclarations(e->Name, e->Elements, names, published, objects);
      if (!objects) continue;
      const std::string name = TypeName(e->Name);
      c << name << "::" << name << "(const " << name << "& aOther) : Inherited(aOther) {\n";
      CopyFields(c, e->Elements, names, "aOther.");
      c << "}\n\n"
        << name << "& " << name << "::operator=(const " << name << "& aOther) {\n  if (this == &aOther) return *this;\n"
        << "  Inherited::operator=(aOther);\n";
      CopyFields(c, e->Elements, names, "aOther.");
      c << "  return *this;\n}\n\n";
    }

    for (const TRODLService* s : ServiceOrder()) ServiceSource(c, *s);

    const std::string text = options_.Description.empty() ? vor::WriteRODLLibrary(lib_) : options_.Description;
    c << "std::string_view ServiceDescription() {\n  static const std::string text =\n";
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      end = end == std::string::npos ? text.size() : end + 1;
      c << "      " << CppString(std::string_view(text).substr(pos, end - pos)) << "\n";
      pos = end;
    }
    if (text.empty()) c << "      \"\"\n";
    c << "      ;\n  return text;\n}\n\n";

    c << "namespace {\nstd::mutex& RegistrationLock() {\n  static std::mutex lock;\n  return lock;\n}\n"
         "bool registered = false;\n}  // namespace\n\n";
    c << "void RegisterClasses() {\n  std::lock_guard<std::mutex> guard(RegistrationLock());\n"
         "  if (registered) return;\n";
    for (const auto& [s, a] : ClassOrder()) {
      c << "  vor::AddComplexTypeClass(&" << TypeName(s ? s->Name : a->Name) << "::StaticClass());\n";
    }
    for (const TRODLException* e : ExceptionOrder()) {
      c << "  vor::AddExceptionClass(&" << TypeName(e->Name) << "::StaticClass());\n";
    }
    for (const TRODLService* s : ServiceOrder()) {
      const ServiceNames& n = serviceNames_.at(LowerCase(s->Name));
      c << "  vor::AddProxyClass<" << n.Proxy << ">(" << n.Interface << "::IID);\n";
    }
    c << "  registered = true;\n}\n\n";
    c << "void UnregisterClasses() {\n  std::lock_guard<std::mutex> guard(RegistrationLock());\n"
         "  if (!registered) return;\n";
    const auto services = ServiceOrder();
    for (auto it = services.rbegin(); it != services.rend(); ++it) {
      c << "  vor::RemoveProxyClass(" << serviceNames_.at(LowerCase((*it)->Name)).Interface << "::IID);\n";
    }
    const auto exceptions = ExceptionOrder();
    for (auto it = exceptions.rbegin(); it != exceptions.rend(); ++it) {
      c << "  vor::RemoveExceptionClass(&" << TypeName((*it)->Name) << "::StaticClass());\n";
    }
    const auto classes = ClassOrder();
    for (auto it = classes.rbegin(); it != classes.rend(); ++it) {
      c << "  vor::RemoveComplexTypeClass(&" << TypeName(it->first ? it->first->Name : it->second->Name)
        << "::StaticClass());\n";
    }
    c << "  registered = false;\n}\n\n}  // namespace " << namespace_ << "\n";
    return c.str();
  }

  void CopyFields(std::ostringstream& c, const std::vector<TRODLElement>& elements,
                  const std::vector<std::string>& names, const std::string& from) const {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const TypeInfo t = Type(elements[i].DataType);
      if (t.Passing == Pass::Object) {
        c << "  " << names[i] << " = CopyOf(" << from << names[i] << ".get());\n";
      } else {
        c << "  " << names[i] << " = " << from << names[i] << ";\n";
      }
    }
  }

  void ServiceSource(std::ostringstream& c, const TRODLService& s) const {
    const ServiceNames& n = serviceNames_.at(LowerCase(s.Name));
    c << "// ---- " << s.Name << " ----\n\n";
    for (const TRODLOperation* op : AllOperations(s)) {
      const Signature sig = SignatureOf(*op);
      const bool objectResult = sig.Result && sig.ResultType.Passing == Pass::Object;
      c << Wrap(ResultCpp(sig) + " " + n.Proxy + "::" + sig.Name + "(", ParamList(sig), ") {\n");
      if (sig.Result) c << "  " << ResultCpp(sig) << " aResult" << (objectResult ? "" : "{}") << ";\n";
      c << "  RemoteCall(\n      kLibraryName, " << CppString(op->Name) << ",\n";
      std::string writes, reads;
      for (const Param& p : sig.Params) {
        if (p.Declared->Flag == TRODLParamFlag::Out) continue;
        const std::string value = p.Type.Passing == Pass::Object && p.Declared->Flag != TRODLParamFlag::In
                                      ? "static_cast<" + p.Type.Cpp + "*>(" + p.Id + ".get())"
                                      : p.Id;
        writes += "        WriteParam(aMessage, " + CppString(p.Declared->Name) + ", " + value + ");\n";
      }
      if (sig.Result) reads += ReadLine(*sig.Result, sig.ResultType, "aResult");
      for (const Param& p : sig.Params) {
        if (p.Declared->Flag == TRODLParamFlag::In) continue;
        reads += ReadLine(*p.Declared, p.Type, p.Id);
      }
      c << (writes.empty() ? "      [](IROMessage&) {},\n"
                           : "      [&](IROMessage& aMessage) {\n" + writes + "      },\n");
      c << (reads.empty() ? "      [](IROMessage&) {});\n"
                          : "      [&](IROMessage& aMessage) {\n" + reads + "      });\n");
      if (sig.Result) c << "  return aResult;\n";
      c << "}\n\n";
    }

    if (!options_.Invoker) return;
    c << "bool " << n.Invoker << "::ServesInterface(std::string_view aName) {\n  return ";
    std::string names;
    for (const TRODLService* a = &s; a; a = a->Ancestor.empty() ? nullptr : lib_.FindService(a->Ancestor)) {
      names += (names.empty() ? "" : " || ") + std::string("vor::SameText(aName, ") + CppString(a->Name) + ")";
    }
    c << names << ";\n}\n\n";
    c << "void " << n.Invoker << "::Invoke(" << n.Interface
      << "& aImpl, IROMessage& aRequest, IROMessage& aResponse) {\n"
         "  const std::string aOperation = aRequest.GetMessageName();\n";
    for (const TRODLOperation* op : AllOperations(s)) {
      const Signature sig = SignatureOf(*op);
      const bool objectResult = sig.Result && sig.ResultType.Passing == Pass::Object;
      c << "  if (vor::SameText(aOperation, " << CppString(op->Name) << ")) {\n";
      std::vector<std::string> args;
      for (const Param& p : sig.Params) {
        if (p.Type.Passing == Pass::Object) {
          c << "    std::unique_ptr<" << p.Type.Cpp << "> " << p.Id << ";\n";
          if (p.Declared->Flag != TRODLParamFlag::Out) {
            c << "    ReadObject(aRequest, " << CppString(p.Declared->Name) << ", " << p.Id << ");\n";
          }
          args.push_back(p.Declared->Flag == TRODLParamFlag::In ? p.Id + ".get()" : p.Id);
        } else {
          c << "    " << p.Type.Cpp << " " << p.Id << "{};\n";
          if (p.Declared->Flag != TRODLParamFlag::Out) {
            c << "    ReadParam(aRequest, " << CppString(p.Declared->Name) << ", " << p.Id << ");\n";
          }
          args.push_back(p.Id);
        }
      }
      c << Wrap(
          "    " + (sig.Result ? "const " + ResultCpp(sig) + " aResult = " : std::string()) + "aImpl." + sig.Name + "(",
          args, ");\n");
      if (sig.Result) {
        c << "    WriteParam(aResponse, " << CppString(sig.Result->Name) << ", "
          << (objectResult ? "static_cast<" + sig.ResultType.Cpp + "*>(aResult.get())" : std::string("aResult"))
          << ");\n";
      }
      for (const Param& p : sig.Params) {
        if (p.Declared->Flag == TRODLParamFlag::In) continue;
        c << "    WriteParam(aResponse, " << CppString(p.Declared->Name) << ", "
          << (p.Type.Passing == Pass::Object ? "static_cast<" + p.Type.Cpp + "*>(" + p.Id + ".get())" : p.Id) << ");\n";
      }
      c << "    return;\n  }\n";
    }
    c << "  throw vor::EROUnknownItem::CreateFmt(\"Unknown operation \\\"%s\\\"\", aOperation);\n}\n\n";
    c << "bool " << n.Invoker << "::Process(" << n.Interface
      << "& aImpl, IROMessage& aRequest, IROMessage& aResponse, vor::TStream& aIn,\n"
      << std::string(n.Invoker.size() + 15, ' ') << "vor::TStream& aOut) {\n"
      << "  auto fail = [&](const vor::Exception& e) {\n    aOut.SetSize(0);\n    aOut.SetPosition(0);\n"
         "    aResponse.WriteException(aOut, e);\n    return false;\n  };\n"
      << "  try {\n    aRequest.ReadFromStream(aIn);\n    const std::string service = aRequest.GetInterfaceName();\n"
         "    if (!ServesInterface(service)) {\n"
         "      throw vor::EROUnknownItem::CreateFmt(\"Unknown service \\\"%s\\\"\", service);\n    }\n"
         "    aResponse.SetClientID(aRequest.GetClientID());\n"
         "    aResponse.InitializeResponse(nullptr, kLibraryName, service, aRequest.GetMessageName() + "
         "\"Response\");\n"
         "    Invoke(aImpl, aRequest, aResponse);\n    aResponse.WriteToStream(aOut);\n    return true;\n"
         "  } catch (const vor::Exception& e) {\n    return fail(e);\n  } catch (const std::exception& e) {\n"
         "    return fail(vor::Exception(e.what()));\n  }\n}\n\n";
  }

  static std::string ReadLine(const TRODLParameter& p, const TypeInfo& t, const std::string& target) {
    return std::string("        ") + (t.Passing == Pass::Object ? "ReadObject" : "ReadParam") + "(aMessage, " +
           CppString(p.Name) + ", " + target + ");\n";
  }

  static std::string FileName(const std::string& name) {
    std::string r;
    for (char c : name) r += IsAsciiAlpha(c) || IsDigit(c) || c == '_' || c == '-' || c == '.' ? c : '_';
    if (r.empty() || r[0] == '.') r = "_" + r;
    return r;
  }

  struct ServiceNames {
    std::string Interface, Proxy, Impl, Invoker;
  };

  const TRODLLibrary& lib_;
  const Options& options_;
  std::string namespace_;
  std::map<std::string, std::string> typeNames_;  // lower-case declared name -> C++ name
  std::map<std::string, std::vector<std::string>> enumValues_;
  std::map<std::string, ServiceNames> serviceNames_;
  std::set<std::string> memberIds_;  // identifiers of fields, operations and parameters
};

}  // namespace

std::string MangleIdentifier(std::string_view name) {
  std::string r;
  for (char c : name) r += IsAsciiAlpha(c) || IsDigit(c) || c == '_' ? c : '_';
  if (r.empty() || IsDigit(r[0])) r = "N" + r;
  if (Reserved(r)) r += '_';
  return r;
}

Output Generate(const TRODLLibrary& library, const Options& options) {
  return Generator(library, options).Run();
}

void WriteOutput(const Output& output, const std::string& directory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(fs::path(directory), ec);
  if (ec) throw vor::EInOutError::CreateFmt("Cannot create the folder \"%s\": %s", directory, ec.message());
  for (const auto& [ext, text] : {std::pair<const char*, const std::string*>{".h", &output.Header},
                                  std::pair<const char*, const std::string*>{".cpp", &output.Source}}) {
    const fs::path file = fs::path(directory) / (output.BaseName + ext);
    {
      std::ifstream in(file, std::ios::binary);
      if (in) {
        std::ostringstream old;
        old << in.rdbuf();
        if (old.str() == *text) continue;
      }
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << *text;
    out.close();
    if (!out) throw vor::EInOutError::CreateFmt("Cannot write \"%s\"", file.string());
  }
}

}  // namespace vorcodegen
