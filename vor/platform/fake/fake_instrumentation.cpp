/*
 * Builds the fake's chain of objects. CreateLocator gives a Locator, whose ConnectServer logs its
 * arguments and gives a Services. Its ExecQuery logs the query text, turns it into a class and
 * drive-number key, and wraps the matching scripted instances in an ObjectSet. Each piece holds a
 * reference to the FakeInstrumentation, so it must not outlive it, and it reads the failure
 * switches at the moment of each call.
 */
#include "vor/platform/fake/fake_instrumentation.h"

#include <cctype>

#include "vor/platform/failure.h"
#include "vor/text/strings.h"

namespace vor::platform {

namespace {

class Object : public WbemObject {
 public:
  explicit Object(std::vector<WbemProperty> props) : props_(std::move(props)) {}
  std::vector<WbemProperty> Properties() override { return props_; }

 private:
  std::vector<WbemProperty> props_;
};

// The class after FROM and the number before the closing quote.
std::pair<std::string, int> QueryKey(std::string_view query) {
  const std::string lower = LowerCase(query);
  std::string cls;
  const std::size_t from = lower.find(" from ");
  if (from != std::string::npos) {
    // Starts right after the six characters of " from " and collects letters up to the next space
    // or the end of the text.
    std::size_t i = from + 6;
    while (i < lower.size() && lower[i] != ' ') cls += lower[i++];
  }
  std::size_t end = lower.size();
  // Drops one trailing quote so that the digits before it end the text. Without a quote, the
  // digits at the very end are taken.
  if (end > 0 && lower[end - 1] == '\'') --end;
  std::size_t begin = end;
  while (begin > 0 && std::isdigit(static_cast<unsigned char>(lower[begin - 1]))) --begin;
  int n = -1;
  // Only runs of one to five digits are read, which keeps stoi inside int; otherwise n stays -1.
  // For example, "SELECT * FROM Win32_DiskDrive WHERE Index='12'" gives the key
  // ("win32_diskdrive", 12).
  if (begin < end && end - begin < 6) n = std::stoi(lower.substr(begin, end - begin));
  return {cls, n};
}

}  // namespace

class FakeInstrumentation::ObjectSet : public WbemObjectSet {
 public:
  ObjectSet(FakeInstrumentation& owner, std::string cls, std::vector<std::vector<WbemProperty>> items)
      : owner_(owner), class_(std::move(cls)), items_(std::move(items)) {}
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  std::unique_ptr<WbemObject> FirstItem() override {
    const std::string& failing = owner_.FailingEnumeration;
    // The set fails for "*" or for its own class in any letter case, and yields nothing when it is
    // empty. Otherwise every call answers the first scripted item, as a fresh enumerator would.
    if (failing == "*" || SameText(failing, class_) || items_.empty()) return nullptr;
    return std::make_unique<Object>(items_.front());
  }

 private:
  FakeInstrumentation& owner_;
  std::string class_;
  std::vector<std::vector<WbemProperty>> items_;
};

class FakeInstrumentation::Services : public WbemServices {
 public:
  explicit Services(FakeInstrumentation& owner) : owner_(owner) {}
  std::unique_ptr<WbemObjectSet> ExecQuery(std::string_view query, std::string_view language, int32_t flags) override {
    // The query is logged before the QueryFails check, so failing queries are still recorded.
    owner_.queries_.push_back({std::string(query), std::string(language), flags});
    if (owner_.QueryFails) throw Failure(FailureKind::Service, "Invalid query");
    const auto key = QueryKey(query);
    const auto it = owner_.instances_.find(key);
    // A key with no scripted instances gives an empty set, not an error. The set keeps the
    // lower-cased class from the key.
    return std::make_unique<ObjectSet>(
        owner_, key.first, it == owner_.instances_.end() ? std::vector<std::vector<WbemProperty>>{} : it->second);
  }

 private:
  FakeInstrumentation& owner_;
};

class FakeInstrumentation::Locator : public WbemLocator {
 public:
  // The count lives behind a shared_ptr in the owner and goes up and down with each locator's
  // life, so LocatorsAlive shows whether every locator was released.
  explicit Locator(FakeInstrumentation& owner) : owner_(owner) { ++*owner_.locatorsAlive_; }
  ~Locator() override { --*owner_.locatorsAlive_; }
  std::unique_ptr<WbemServices> ConnectServer(std::string_view server, std::string_view nameSpace,
                                              std::string_view user, std::string_view password, std::string_view locale,
                                              std::string_view authority, int32_t securityFlags) override {
    // The connect is logged before the ConnectFails check, so a refused connect is still recorded.
    owner_.connects_.push_back({std::string(server), std::string(nameSpace), std::string(user), std::string(password),
                                std::string(locale), std::string(authority), securityFlags});
    if (owner_.ConnectFails) throw Failure(FailureKind::Service, "The RPC server is unavailable");
    return std::make_unique<Services>(owner_);
  }

 private:
  FakeInstrumentation& owner_;
};

void FakeInstrumentation::SetInstances(const std::string& className, int n,
                                       std::vector<std::vector<WbemProperty>> instances) {
  // Lower-cases the class to match the class that QueryKey takes from query texts.
  instances_[{LowerCase(className), n}] = std::move(instances);
}

std::unique_ptr<WbemLocator> FakeInstrumentation::CreateLocator() {
  return std::make_unique<Locator>(*this);
}

}  // namespace vor::platform
