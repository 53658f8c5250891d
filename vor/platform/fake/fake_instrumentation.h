// Scripted instrumentation for tests: per class and drive number, the instances a query yields
// (each a property list in delivery order), with failures to inject, and a log of the connect
// arguments and query texts received.
//
// A query is matched by its class (the word after FROM, any letter case) and the drive number
// that ends its text before the closing quote; anything else yields an empty set.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vor/platform/instrumentation.h"

namespace vor::platform {

class FakeInstrumentation : public Instrumentation {
 public:
  struct Query {
    std::string Text, Language;
    int32_t Flags = 0;
  };
  struct Connect {
    std::string Server, NameSpace, User, Password, Locale, Authority;
    int32_t SecurityFlags = 0;
  };

  // Instances of `className` (e.g. "Win32_DiskDrive") for drive `n`.
  void SetInstances(const std::string& className, int n, std::vector<std::vector<WbemProperty>> instances);
  bool ConnectFails = false;
  bool QueryFails = false;
  // Next on the enumerator of this class's sets does not return success ("*": every class).
  std::string FailingEnumeration;

  const std::vector<Query>& Queries() const { return queries_; }
  const std::vector<Connect>& Connects() const { return connects_; }
  int LocatorsAlive() const { return *locatorsAlive_; }

  std::unique_ptr<WbemLocator> CreateLocator() override;

 private:
  class Locator;
  class Services;
  class ObjectSet;
  std::map<std::pair<std::string, int>, std::vector<std::vector<WbemProperty>>> instances_;
  std::vector<Query> queries_;
  std::vector<Connect> connects_;
  std::shared_ptr<int> locatorsAlive_ = std::make_shared<int>(0);
};

}  // namespace vor::platform
