// Whether a registered class serves a structure of the description: the same fields in the
// serializer's order, with types of the same encoding and meaning.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vor/core/strings.h"
#include "vor/remoting/complex_types.h"
#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_types_internal.h"
#include "vor/remoting/serializer.h"

namespace vor {

namespace {

// The elements of a structure with those of its ancestors, ancestors first; an element declared
// again replaces the ancestor's in place (as published properties do).
std::vector<TRODLElement> AllElements(const TRODLLibrary& lib, const TRODLStruct& s) {
  std::vector<const TRODLStruct*> chain;
  // The ancestor walk stops at a cycle, at 64 levels, or at an ancestor name the library does not
  // know.
  for (const TRODLStruct* c = &s; c && chain.size() < 64;) {
    if (std::find(chain.begin(), chain.end(), c) != chain.end()) break;
    chain.push_back(c);
    c = c->Ancestor.empty() ? nullptr : lib.FindStruct(c->Ancestor);
  }
  std::vector<TRODLElement> out;
  // The chain is walked from the root down. When a base declares x and y, and a child redeclares y
  // and adds z, the result is x, the child's y, then z.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    for (const TRODLElement& e : (*it)->Elements) {
      auto same = std::find_if(out.begin(), out.end(), [&](const TRODLElement& o) { return SameText(o.Name, e.Name); });
      if (same != out.end()) {
        *same = e;
      } else {
        out.push_back(e);
      }
    }
  }
  return out;
}

}  // namespace

namespace dynamic_detail {

std::string TCompatibility::StructMismatch(const TClass* aClass, const TRODLStruct& s) {
  // Results are cached per class and lower-cased structure name, where an empty string means the
  // class fits.
  const auto key = std::make_pair(aClass, LowerCase(s.Name));
  auto [it, fresh] = results_.emplace(key, std::nullopt);
  // The key is stored as nullopt before comparing. A structure that reaches itself through its
  // fields therefore finds nullopt, is treated as fitting, and the recursion ends.
  if (!fresh) return it->second.value_or(std::string());  // a recursive use being checked fits so far
  std::string why = CompareFields(aClass, s);
  results_[key] = why;
  return why;
}

// Method-typed properties are left out. Both lists are sorted by ByteWiseNameLess, so equal
// positions must carry the same field. The checks then run in order: count, name, readability and
// writability, then type, and the first failure is returned. For example, 3 properties against 4
// elements yields "it has 3 fields, the description 4".
std::string TCompatibility::CompareFields(const TClass* aClass, const TRODLStruct& s) {
  std::vector<const TPropInfo*> props;
  for (const TPropInfo* p : aClass->Properties()) {
    if (p->PropType->Kind != tkMethod) props.push_back(p);
  }
  std::vector<TRODLElement> elements = AllElements(lib_, s);
  auto byName = [](std::string_view a, std::string_view b) { return ByteWiseNameLess(a, b); };
  std::stable_sort(props.begin(), props.end(),
                   [&](const TPropInfo* a, const TPropInfo* b) { return byName(a->Name, b->Name); });
  std::stable_sort(elements.begin(), elements.end(),
                   [&](const TRODLElement& a, const TRODLElement& b) { return byName(a.Name, b.Name); });
  if (props.size() != elements.size()) {
    return Format("it has %d fields, the description %d", static_cast<int64_t>(props.size()),
                  static_cast<int64_t>(elements.size()));
  }
  for (std::size_t i = 0; i < props.size(); ++i) {
    if (!SameText(props[i]->Name, elements[i].Name)) {
      return Format("its field %s stands where the description has %s", props[i]->Name, elements[i].Name);
    }
    // A field must have both a getter and a setter to take part.
    if (!props[i]->Set || !props[i]->Get) return Format("its field %s cannot be read and written", props[i]->Name);
    std::string why = TypeMismatch(props[i]->PropType, elements[i].DataType);
    if (!why.empty()) return Format("field %s: %s", elements[i].Name, why);
  }
  return {};
}

// The data type is looked up as a built-in type first, then as a structure, array and enumeration,
// and the first match decides. An empty result means the types agree.
std::string TCompatibility::TypeMismatch(const TTypeInfo* t, std::string_view dataType) {
  const std::string other = Format("%s where the description has %s", t->Name, dataType);
  if (const TBuiltin* b = FindBuiltin(dataType)) {
    if (b->Kind == dkBinary) return t->Kind == tkClass && IsBinaryClass(t->ClassType) ? std::string() : other;
    // Inside a structure both 8-bit string types travel alike.
    if (b->Kind == dkAnsiString || b->Kind == dkUtf8String) {
      return t == TypeInfoOf<AnsiString>() || t == TypeInfoOf<UTF8String>() ? std::string() : other;
    }
    // Any other built-in type must be the very same type info.
    return t == b->Type ? std::string() : other;
  }
  if (const TRODLStruct* s = lib_.FindStruct(dataType)) {
    if (t->Kind != tkClass || !IsStructClass(t->ClassType)) return other;
    // A structurally equal class is not enough; it must be the class registered under the
    // structure's name.
    if (FindComplexTypeClass(s->Name) != t->ClassType) {
      return Format("class %s is not the class registered for %s", t->ClassType->ClassName(), s->Name);
    }
    std::string why = StructMismatch(t->ClassType, *s);
    return why.empty() ? why : Format("%s: %s", t->ClassType->ClassName(), why);
  }
  if (const TRODLArray* a = lib_.FindArray(dataType)) {
    if (t->Kind != tkClass || !IsArrayClass(t->ClassType)) return other;
    // The check recurses on the array's element type, which is null only for abstract compiled
    // arrays.
    const TTypeInfo* element = DynamicArrayElementType(t->ClassType);
    if (!element) return Format("%s is abstract", t->Name);
    std::string why = TypeMismatch(element, a->ElementType);
    return why.empty() ? why : Format("elements of %s: %s", t->Name, why);
  }
  if (const TRODLEnum* e = lib_.FindEnum(dataType)) {
    // Boolean is an enumeration too but is refused here. The names are compared pairwise, so the
    // same names in another order do not match.
    if (t->Kind != tkEnumeration || t == TypeInfoOf<bool>() || !t->Enum) return other;
    const auto& names = t->Enum->Names;
    bool same = names.size() == e->Values.size();
    for (std::size_t i = 0; same && i < names.size(); ++i) same = SameEnumName(names[i], e->Values[i]);
    if (!same) return Format("the values of %s differ from those of %s", t->Name, e->Name);
    // When the description's enumeration resolves to a different type info, t is recorded as its
    // alias.
    if (const TTypeInfo* described = enumType_(e->Name); described && described != t) aliases_[t] = described;
    return {};
  }
  return Format("unknown data type \"%s\"", dataType);
}

}  // namespace dynamic_detail

}  // namespace vor
