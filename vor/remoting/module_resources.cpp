/*
 * Keeps named blobs in one process-wide name registry, keyed by a tag type private to this file,
 * so registering, removing and finding all act on the same map.
 */
#include "vor/remoting/module_resources.h"

#include <utility>

#include "vor/core/registry.h"

namespace vor {
namespace {

struct TModuleResourceTag;
TNameRegistry<std::string>& Resources() {
  return ProcessRegistry<TModuleResourceTag, std::string>();
}

}  // namespace

void RegisterModuleResource(std::string_view aName, std::string aData) {
  Resources().Put(aName, std::move(aData));
}

void UnregisterModuleResource(std::string_view aName) {
  Resources().RemoveName(aName);
}

std::optional<std::string> FindModuleResource(std::string_view aName) {
  return Resources().Find(aName);
}

}  // namespace vor
