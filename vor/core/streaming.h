// Component streaming: the process-wide class registry and the readable text form of components.
//
// Text form (one component per "object" block; owned components nest inside their owner):
//
//   object Channel1: TROTCPChannel
//     Port = 8091
//     DispatchOptions = [doFaultTolerant, doLoadBalanced]
//     Encryption.EncryptionMethod = tetRijndael      <- a persistent held by a property
//     NetClient.ReadTimeout = 5000                   <- a sub-component's property
//     ServerLocators = <                             <- a collection, item by item
//       item
//         Host = 'a.example'
//       end>
//     object Child1: TSomething
//     end
//   end
//
// Values: integers, floats ('.' separator), strings in single quotes ('' for a quote, #n for a
// control character, parts joined by '+'), enumeration value names, True/False, sets in brackets,
// component references by name, nil.
//
// Contract:
// - Saving writes the published, stored properties that differ from their defaults (ordinals with
//   a default equal to it, empty strings and variants, zero floats, empty collections and nil
//   references are left out); owned components that are not sub-components follow as nested
//   objects, in ownership order.
// - Loading sets csLoading on every component it loads (sub-components included) for the whole
//   load, resolves component references after the last line, and then calls Loaded() on each, in
//   loading order. Nested objects are created through the class registry with the enclosing
//   component as owner (an owned component of the same name and class is reused).
// - Events are written as the name their handler was registered under and read by resolving that
//   name in the handler registries of the root and its owners (vor/core/events.h); an event whose
//   handler has no name cannot be written (EWriteError naming the property).
// - An unknown class or property, a malformed value or text raises EParserError whose message
//   names the line and the class, component or property concerned; the loading state is cleared
//   on failure.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "vor/core/component.h"

namespace vor {

// Adds a class to the streaming registry; registering it again does nothing; another class under
// the same name raises EFilerError "A class named %s already exists".
void RegisterClass(const TClass* cls);
void UnRegisterClass(const TClass* cls);
// A registered class by name (ASCII case-insensitive), or nullptr.
const TClass* GetClass(std::string_view name);
// As GetClass, but raises EClassNotFound "Class %s not found".
const TClass* FindClass(std::string_view name);
// Empties the registry (library shutdown).
void ClearClassRegistry();

std::string ComponentToText(const TComponent& component);
// Loads `text` into an existing component; the text's class must be the component's class.
void TextToComponent(std::string_view text, TComponent& root);
// Creates the component the text describes (its class must be registered, the component has no
// owner) and loads it.
std::unique_ptr<TComponent> CreateComponentFromText(std::string_view text);
// As above, resolving handler names in `handlers` (the new component has none of its own yet).
std::unique_ptr<TComponent> CreateComponentFromText(std::string_view text, const TEventHandlers& handlers);

}  // namespace vor
