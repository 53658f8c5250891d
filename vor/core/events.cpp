/*
 * Holds the non-template half of TEventHandlers: it checks handler names, keeps one entry per name
 * matched without ASCII case, and looks entries up by name and by the event's type info.
 */
#include "vor/core/events.h"

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"

namespace vor {
namespace {

bool IsHandlerName(std::string_view name) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !alpha(name[0])) return false;
  for (char c : name) {
    if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

}  // namespace

TTypeInfo* detail::MakeEventTypeInfo(const TEventInfo* event, TValueOps ops) {
  // EventTypeInfo keeps the returned pointer in a function-local static, one per signature.
  auto* info = new TTypeInfo;
  info->Kind = tkMethod;
  info->Name = "event";
  info->Event = event;
  info->Ops = ops;
  return info;
}

void TEventHandlers::Add(
    std::string_view name, const TTypeInfo* type,
    const std::function<std::shared_ptr<const void>(const std::shared_ptr<const std::string>&)>& make) {
  if (!IsHandlerName(name)) throw EComponentError::CreateFmt("'%s' is not a valid handler name", name);
  // Removing first makes a repeated name replace its handler instead of adding a second entry.
  Unregister(name);
  auto shared = std::make_shared<const std::string>(name);
  // The shared name goes to make, so the stored handler carries the same string the entry holds.
  entries_.push_back(Entry{shared, type, make(shared)});
}

void TEventHandlers::Unregister(std::string_view name) {
  std::erase_if(entries_, [&](const Entry& e) { return SameText(*e.Name, name); });
}

const TEventHandlers::Entry* TEventHandlers::FindEntry(std::string_view name) const {
  for (const Entry& e : entries_) {
    if (SameText(*e.Name, name)) return &e;
  }
  return nullptr;
}

const void* TEventHandlers::Find(std::string_view name, const TTypeInfo* type, bool& wrongType) const {
  wrongType = false;
  const Entry* e = FindEntry(name);
  if (!e) return nullptr;
  // Types are compared by pointer identity.
  if (e->Type != type) {
    wrongType = true;
    return nullptr;
  }
  return e->Value.get();
}

const void* TEventHandlers::Handler(std::string_view name, const TTypeInfo* type) const {
  bool wrongType;
  const void* v = Find(name, type, wrongType);
  // Checked before the null result so that a type mismatch gets its own message.
  if (wrongType) throw EComponentError::CreateFmt("Handler %s is of another event type", name);
  if (!v) throw EComponentError::CreateFmt("Handler %s is not registered", name);
  return v;
}

}  // namespace vor
