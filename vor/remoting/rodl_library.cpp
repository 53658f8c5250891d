/*
 * Reads a service-description XML document into a TRODLLibrary and writes one back as text.
 * Reading walks the sections in a fixed order (services, structs, arrays, enums, exceptions) and
 * fills plain vectors in document order. Small helpers enforce required attributes, UIDs and
 * flags, raising ERODLError that names the element at fault. Writing emits the same sections with
 * escaped attribute values, so the reader accepts its output. Lookups scan the vectors linearly
 * and compare names without regard to case.
 */
#include "vor/remoting/rodl_library.h"

#include <set>

#include "vor/core/stream.h"
#include "vor/core/strings.h"
#include "vor/platform/xml.h"

namespace vor {
namespace {

using platform::XmlDocument;
using platform::XmlElement;

// Returns the first match, so with duplicate names the earlier item wins; the pointer is valid
// only while the vector is unchanged.
template <class T>
const T* FindByName(const std::vector<T>& items, std::string_view name) {
  for (const T& i : items) {
    if (SameText(i.Name, name)) return &i;
  }
  return nullptr;
}

// An attribute that is present but empty counts as missing. The error adds the element's Name when
// it has one: a Parameter with Name="A" and no DataType gives '<Parameter Name="A"> has no
// DataType'.
std::string Required(const XmlElement& e, std::string_view attr) {
  auto v = e.Attribute(attr);
  if (!v || v->empty()) {
    const auto name = e.Attribute("Name");
    throw ERODLError::CreateFmt("<%s%s> has no %s", e.Name(), name ? " Name=\"" + *name + "\"" : std::string(), attr);
  }
  return *v;
}

// Absent and empty both give an empty string, so callers cannot tell the two apart.
std::string Optional(const XmlElement& e, std::string_view attr) {
  auto v = e.Attribute(attr);
  return v ? *v : std::string();
}

// A missing or empty UID yields a default TGUID; only a present value that does not parse is an
// error.
TGUID ReadUID(const XmlElement& e) {
  const auto v = e.Attribute("UID");
  if (!v || v->empty()) return TGUID{};
  TGUID g;
  if (!TGUID::TryParse(*v, g)) {
    throw ERODLError::CreateFmt("<%s Name=\"%s\"> has a malformed UID \"%s\"", e.Name(), Optional(e, "Name"), *v);
  }
  return g;
}

// No Flag means In, and matching ignores case, so Flag="inout" reads as InOut; the writer always
// spells the canonical form.
TRODLParamFlag ReadFlag(const XmlElement& e) {
  const std::string f = Optional(e, "Flag");
  if (f.empty() || SameText(f, "In")) return TRODLParamFlag::In;
  if (SameText(f, "Out")) return TRODLParamFlag::Out;
  if (SameText(f, "InOut")) return TRODLParamFlag::InOut;
  if (SameText(f, "Result")) return TRODLParamFlag::Result;
  throw ERODLError::CreateFmt("<Parameter Name=\"%s\"> has an unknown Flag \"%s\"", Optional(e, "Name"), f);
}

std::vector<TRODLElement> ReadElements(const XmlElement& parent) {
  std::vector<TRODLElement> out;
  // A struct or exception without an <Elements> section gets an empty list.
  for (const XmlElement& el : parent.Child("Elements").Children("Element")) {
    out.push_back({Required(el, "Name"), Required(el, "DataType")});
  }
  return out;
}

// Escapes the characters that could end a double-quoted attribute or open or close a tag;
// apostrophes pass through because every attribute is written in double quotes.
std::string Escape(std::string_view s) {
  std::string r;
  for (char c : s) {
    switch (c) {
      case '&':
        r += "&amp;";
        break;
      case '<':
        r += "&lt;";
        break;
      case '>':
        r += "&gt;";
        break;
      case '"':
        r += "&quot;";
        break;
      default:
        r += c;
    }
  }
  return r;
}

std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + Escape(value) + "\"";
}

// An empty UID writes no attribute, which ReadUID reads back as a default TGUID.
std::string UidAttr(const TGUID& g) {
  return g.IsEmpty() ? std::string() : Attr("UID", g.ToString());
}

const char* FlagName(TRODLParamFlag f) {
  switch (f) {
    case TRODLParamFlag::In:
      return "In";
    case TRODLParamFlag::Out:
      return "Out";
    case TRODLParamFlag::InOut:
      return "InOut";
    case TRODLParamFlag::Result:
      return "Result";
  }
  // Reached only for a value outside the four enumerators, which is then written as In.
  return "In";
}

void WriteElements(std::string& out, const std::vector<TRODLElement>& elements, const std::string& indent) {
  out += indent + "<Elements>\n";
  for (const auto& e : elements)
    out += indent + "  <Element" + Attr("Name", e.Name) + Attr("DataType", e.DataType) + "/>\n";
  out += indent + "</Elements>\n";
}

}  // namespace

// The first parameter flagged Result; any later ones are not seen by this lookup.
const TRODLParameter* TRODLOperation::Result() const {
  for (const auto& p : Parameters) {
    if (p.Flag == TRODLParamFlag::Result) return &p;
  }
  return nullptr;
}

const TRODLOperation* TRODLInterface::FindOperation(std::string_view name) const {
  return FindByName(Operations, name);
}

// The match on "Default" ignores case and wins even when that interface is not first.
const TRODLInterface* TRODLService::DefaultInterface() const {
  if (const auto* d = FindByName(Interfaces, "Default")) return d;
  return Interfaces.empty() ? nullptr : &Interfaces.front();
}

const TRODLService* TRODLLibrary::FindService(std::string_view name) const {
  return FindByName(Services, name);
}
const TRODLStruct* TRODLLibrary::FindStruct(std::string_view name) const {
  return FindByName(Structs, name);
}
const TRODLArray* TRODLLibrary::FindArray(std::string_view name) const {
  return FindByName(Arrays, name);
}
const TRODLEnum* TRODLLibrary::FindEnum(std::string_view name) const {
  return FindByName(Enums, name);
}
const TRODLException* TRODLLibrary::FindException(std::string_view name) const {
  return FindByName(Exceptions, name);
}

// Follows the ancestor chain by name. The visited set holds lower-cased names, so a cycle such as
// A to B to A stops when A comes round again. An ancestor missing from the library ends the walk.
// Duplicate operation names across interfaces or ancestors are kept.
std::vector<std::string> TRODLLibrary::ServiceOperationNames(std::string_view serviceName) const {
  std::vector<std::string> names;
  std::set<std::string> visited;
  const TRODLService* s = FindService(serviceName);
  while (s && visited.insert(LowerCase(s->Name)).second) {
    for (const auto& i : s->Interfaces) {
      for (const auto& op : i.Operations) names.push_back(op.Name);
    }
    s = s->Ancestor.empty() ? nullptr : FindService(s->Ancestor);
  }
  return names;
}

// Compares with SameText against a fixed list, so "integer" counts as built in.
bool BuiltinDataType(std::string_view t) {
  static const char* const kBuiltins[] = {"Integer",    "Int64",      "Double",     "Currency", "DateTime",
                                          "AnsiString", "Utf8String", "WideString", "Boolean",  "Variant",
                                          "Xml",        "Guid",       "Decimal",    "Binary"};
  for (const char* b : kBuiltins) {
    if (SameText(b, t)) return true;
  }
  return false;
}

std::unique_ptr<TRODLLibrary> ReadRODLLibrary(std::string_view utf8Xml) {
  const XmlDocument doc = CallPlatform([&] { return XmlDocument::Parse(utf8Xml); });
  const XmlElement root = doc.DocumentElement();
  // An empty document, or a root with any other name, is rejected; the message shows the actual
  // root name, empty when there is none.
  if (!root || root.Name() != "Library") {
    throw ERODLError::CreateFmt("Not a service description: the root element is <%s>, not <Library>",
                                root ? root.Name() : std::string());
  }
  auto lib = std::make_unique<TRODLLibrary>();
  lib->Name = Optional(root, "Name");
  lib->UID = ReadUID(root);
  // Each service is built in a local value and moved in only once all its parts have been read; on
  // a throw, lib is destroyed and nothing is returned.
  for (const XmlElement& s : root.Child("Services").Children("Service")) {
    TRODLService svc;
    svc.Name = Required(s, "Name");
    svc.UID = ReadUID(s);
    svc.Ancestor = Optional(s, "Ancestor");
    for (const XmlElement& i : s.Child("Interfaces").Children("Interface")) {
      TRODLInterface intf;
      intf.Name = Required(i, "Name");
      intf.UID = ReadUID(i);
      for (const XmlElement& o : i.Child("Operations").Children("Operation")) {
        TRODLOperation op;
        op.Name = Required(o, "Name");
        op.UID = ReadUID(o);
        for (const XmlElement& p : o.Child("Parameters").Children("Parameter")) {
          // Parameters keep document order; a Result parameter stays where it appears and is not
          // moved to the end.
          op.Parameters.push_back({Required(p, "Name"), Required(p, "DataType"), ReadFlag(p)});
        }
        intf.Operations.push_back(std::move(op));
      }
      svc.Interfaces.push_back(std::move(intf));
    }
    lib->Services.push_back(std::move(svc));
  }
  for (const XmlElement& s : root.Child("Structs").Children("Struct")) {
    lib->Structs.push_back({Required(s, "Name"), ReadUID(s), Optional(s, "Ancestor"), ReadElements(s)});
  }
  for (const XmlElement& a : root.Child("Arrays").Children("Array")) {
    const XmlElement et = a.Child("ElementType");
    // ElementType is a required child element, not an attribute, so its absence is checked before
    // its DataType is read.
    if (!et) throw ERODLError::CreateFmt("<Array Name=\"%s\"> has no ElementType", Optional(a, "Name"));
    lib->Arrays.push_back({Required(a, "Name"), ReadUID(a), Required(et, "DataType")});
  }
  for (const XmlElement& e : root.Child("Enums").Children("Enum")) {
    TRODLEnum en{Required(e, "Name"), ReadUID(e), {}};
    // Values are kept as names in document order; no ordinal is stored.
    for (const XmlElement& v : e.Child("EnumValues").Children("EnumValue")) en.Values.push_back(Required(v, "Name"));
    lib->Enums.push_back(std::move(en));
  }
  for (const XmlElement& e : root.Child("Exceptions").Children("Exception")) {
    lib->Exceptions.push_back({Required(e, "Name"), ReadUID(e), Optional(e, "Ancestor"), ReadElements(e)});
  }
  return lib;
}

std::unique_ptr<TRODLLibrary> ReadRODLLibrary(TStream& stream) {
  // Takes the whole content from the start, as the header states, and then parses it like the
  // string overload.
  return ReadRODLLibrary(stream.ReadAllFromStart());
}

// Every section is written even when empty. UID and Ancestor attributes appear only when set,
// while Name, DataType and Flag are always written, so In parameters carry Flag="In" explicitly.
std::string WriteRODLLibrary(const TRODLLibrary& lib) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out += "<Library" + Attr("Name", lib.Name) + UidAttr(lib.UID) + ">\n";
  out += "  <Services>\n";
  for (const auto& s : lib.Services) {
    out += "    <Service" + Attr("Name", s.Name) + UidAttr(s.UID) +
           (s.Ancestor.empty() ? "" : Attr("Ancestor", s.Ancestor)) + ">\n      <Interfaces>\n";
    for (const auto& i : s.Interfaces) {
      out += "        <Interface" + Attr("Name", i.Name) + UidAttr(i.UID) + ">\n          <Operations>\n";
      for (const auto& o : i.Operations) {
        out += "            <Operation" + Attr("Name", o.Name) + UidAttr(o.UID) + ">\n              <Parameters>\n";
        for (const auto& p : o.Parameters) {
          out += "                <Parameter" + Attr("Name", p.Name) + Attr("DataType", p.DataType) +
                 Attr("Flag", FlagName(p.Flag)) + "/>\n";
        }
        out += "              </Parameters>\n            </Operation>\n";
      }
      out += "          </Operations>\n        </Interface>\n";
    }
    out += "      </Interfaces>\n    </Service>\n";
  }
  out += "  </Services>\n  <Structs>\n";
  for (const auto& s : lib.Structs) {
    out += "    <Struct" + Attr("Name", s.Name) + UidAttr(s.UID) +
           (s.Ancestor.empty() ? "" : Attr("Ancestor", s.Ancestor)) + ">\n";
    WriteElements(out, s.Elements, "      ");
    out += "    </Struct>\n";
  }
  out += "  </Structs>\n  <Arrays>\n";
  for (const auto& a : lib.Arrays) {
    out += "    <Array" + Attr("Name", a.Name) + UidAttr(a.UID) + ">\n      <ElementType" +
           Attr("DataType", a.ElementType) + "/>\n    </Array>\n";
  }
  out += "  </Arrays>\n  <Enums>\n";
  for (const auto& e : lib.Enums) {
    out += "    <Enum" + Attr("Name", e.Name) + UidAttr(e.UID) + ">\n      <EnumValues>\n";
    for (const auto& v : e.Values) out += "        <EnumValue" + Attr("Name", v) + "/>\n";
    out += "      </EnumValues>\n    </Enum>\n";
  }
  out += "  </Enums>\n  <Exceptions>\n";
  for (const auto& e : lib.Exceptions) {
    out += "    <Exception" + Attr("Name", e.Name) + UidAttr(e.UID) +
           (e.Ancestor.empty() ? "" : Attr("Ancestor", e.Ancestor)) + ">\n";
    WriteElements(out, e.Elements, "      ");
    out += "    </Exception>\n";
  }
  out += "  </Exceptions>\n</Library>\n";
  return out;
}

}  // namespace vor
