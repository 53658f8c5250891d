// Event properties and named event handlers.
//
// An event is a std::function member (`TROExceptionEvent OnFailure;`); VOR_EVENT in a class's
// VOR_PUBLISHED list publishes it as a property of kind tkMethod. The component text form stores an
// event by the name of its handler (`OnFailure = ChannelFailure`), so a handler that is to be
// stored or loaded is registered under a name with the root component being loaded or saved:
//
//   root.RegisterHandler("ChannelFailure", [&](TROTransportChannel*, Exception& e, bool& retry) {...});
//   TextToComponent(text, root);                        // "OnFailure = ChannelFailure" resolves
//   channel.OnFailure = root.Handlers().Get<TROExceptionEvent>("ChannelFailure");   // in code
//
// Contract:
// - A handler is any callable of the event's type. Register<Event>(name, callable) converts the
//   callable to Event; without Event the type is the callable's own signature (a function, a
//   function pointer, a std::function, a lambda or object with one non-template call operator),
//   and an event property takes the handler only when that signature is exactly its event's.
// - A name is an identifier (letters, digits, '_', not starting with a digit), matched without
//   regard to ASCII case; registering a name again replaces its handler. Other names raise
//   EComponentError "'%s' is not a valid handler name".
// - A handler taken from a registry (Get, or a load) carries its name: copies of the event keep
//   it, and saving writes it. A handler set in code without a name cannot be written; saving it
//   raises EWriteError naming the property (a text is never written that cannot load again).
// - Loading resolves a name in the registry of the root component being loaded, then in those of
//   its owners; an unknown name, or a handler of another type, raises EParserError naming the
//   line, the handler and the property. `nil` empties the event.
// - A registry is not locked: register handlers before loading, from the thread that loads.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "vor/core/typeinfo.h"

namespace vor {

// What component streaming needs of an event type (TTypeInfo::Event).
struct TEventInfo {
  // The name the handler in `storage` was registered under; empty when it has none. `assigned`
  // tells whether a handler is set at all.
  std::string_view (*HandlerName)(const void* storage, bool& assigned) = nullptr;
};

namespace detail {

// A registered handler: forwards the call and carries the name it was registered under.
template <class Sig>
struct NamedHandlerCall;
template <class R, class... A>
struct NamedHandlerCall<R(A...)> {
  std::shared_ptr<const std::string> Name;
  std::shared_ptr<const std::function<R(A...)>> Target;
  R operator()(A... args) const { return (*Target)(std::forward<A>(args)...); }
};

template <class F>
struct CallSignature : CallSignature<decltype(&F::operator())> {};
template <class R, class... A>
struct CallSignature<R(A...)> {
  using Type = R(A...);
};
template <class R, class... A>
struct CallSignature<R (*)(A...)> {
  using Type = R(A...);
};
template <class R, class... A>
struct CallSignature<std::function<R(A...)>> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...)> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...) const> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...) noexcept> {
  using Type = R(A...);
};
template <class C, class R, class... A>
struct CallSignature<R (C::*)(A...) const noexcept> {
  using Type = R(A...);
};

// The event type a handler is registered as: the one given, or the callable's own signature.
template <class Event, class F>
struct HandlerEventType {
  using Type = Event;
};
template <class F>
struct HandlerEventType<void, F> {
  using Type = std::function<typename CallSignature<F>::Type>;
};

template <class Sig>
std::string_view HandlerNameOf(const void* storage, bool& assigned) {
  const auto& f = *static_cast<const std::function<Sig>*>(storage);
  assigned = static_cast<bool>(f);
  const auto* named = f.template target<NamedHandlerCall<Sig>>();
  return named ? std::string_view(*named->Name) : std::string_view();
}

TTypeInfo* MakeEventTypeInfo(const TEventInfo* event, TValueOps ops);

template <class Sig>
const TTypeInfo* EventTypeInfo(std::function<Sig>*) {
  static const TTypeInfo* info = [] {
    static const TEventInfo event{&HandlerNameOf<Sig>};
    return MakeEventTypeInfo(&event, OpsFor<std::function<Sig>>());
  }();
  return info;
}

}  // namespace detail

template <class E>
const TTypeInfo* detail::EventTypeOf() {
  return EventTypeInfo(static_cast<E*>(nullptr));
}

// The name a handler was registered under, or an empty view (no handler, or one set in code).
template <class Sig>
std::string_view HandlerName(const std::function<Sig>& event) {
  bool assigned;
  return detail::HandlerNameOf<Sig>(&event, assigned);
}

class TEventHandlers {
 public:
  template <class Event = void, class F>
  void Register(std::string_view name, F&& handler) {
    using E = typename detail::HandlerEventType<Event, std::decay_t<F>>::Type;
    Add(name, TypeInfoOf<E>(), [&](const std::shared_ptr<const std::string>& n) {
      return std::make_shared<const E>(Named<E>(n, E(std::forward<F>(handler))));
    });
  }
  // Removes a name; nothing happens when it is not registered.
  void Unregister(std::string_view name);
  bool Contains(std::string_view name) const { return FindEntry(name) != nullptr; }
  // The handler registered under `name`, carrying its name; EComponentError when there is none or
  // it is of another type.
  template <class Event>
  Event Get(std::string_view name) const {
    return *static_cast<const Event*>(Handler(name, TypeInfoOf<Event>()));
  }
  // Type-erased: the stored event value (of `type`) registered under `name`; nullptr when absent.
  // `wrongType` is set when the name exists with a handler of another type.
  const void* Find(std::string_view name, const TTypeInfo* type, bool& wrongType) const;

 private:
  struct Entry {
    std::shared_ptr<const std::string> Name;
    const TTypeInfo* Type;
    std::shared_ptr<const void> Value;  // the event value, already carrying its name
  };

  template <class E, class Sig = typename detail::CallSignature<E>::Type>
  static E Named(const std::shared_ptr<const std::string>& name, E handler) {
    if (!handler) return E();
    return E(detail::NamedHandlerCall<Sig>{name, std::make_shared<const E>(std::move(handler))});
  }

  void Add(std::string_view name, const TTypeInfo* type,
           const std::function<std::shared_ptr<const void>(const std::shared_ptr<const std::string>&)>& make);
  const Entry* FindEntry(std::string_view name) const;
  const void* Handler(std::string_view name, const TTypeInfo* type) const;

  std::vector<Entry> entries_;
};

}  // namespace vor
