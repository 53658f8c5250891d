#include "vor/remoting/module_resources.h"

#include <map>
#include <mutex>

#include "vor/core/strings.h"

namespace vor {
namespace {

struct Resources {
  std::mutex mutex;
  std::map<std::string, std::string> blobs;  // keyed by the upper-case name
};

Resources& Registry() {
  static Resources r;
  return r;
}

}  // namespace

void RegisterModuleResource(std::string_view aName, std::string aData) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.blobs[UpperCase(aName)] = std::move(aData);
}

void UnregisterModuleResource(std::string_view aName) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  r.blobs.erase(UpperCase(aName));
}

std::optional<std::string> FindModuleResource(std::string_view aName) {
  auto& r = Registry();
  std::lock_guard<std::mutex> g(r.mutex);
  const auto it = r.blobs.find(UpperCase(aName));
  if (it == r.blobs.end()) return std::nullopt;
  return it->second;
}

}  // namespace vor
