/*
 * Carries one operation of a service description through an IROMessage and an IROChannel, with
 * parameter types resolved at run time. The constructor finds the service, then the operation in
 * it or its ancestors, and resolves each parameter's type. It sorts the parameters into inputs (in
 * and in-out) and outputs (the result first, then out and in-out). Invoke checks the caller's
 * named values, converts them into a fresh TCallStorage, writes and dispatches the request, reads
 * the outputs back into the same slots and turns them into dynamic values. ReadRequest and
 * WriteResponse do the server's two halves with the same lists, and each call's storage deletes
 * the objects its slots held once it goes.
 */
#include "vor/remoting/dynamic_call.h"

#include <algorithm>
#include <memory>
#include <set>

#include "vor/core/exceptions.h"
#include "vor/core/strings.h"
#include "vor/core/typeinfo.h"

namespace vor {

namespace {

// The operation in the service or in its ancestors (followed by name, cycles cut).
const TRODLOperation* FindInService(const TRODLLibrary& lib, const TRODLService* service, std::string_view name) {
  // Services already visited: when the Ancestor chain returns to one of them the loop stops and
  // the lookup yields nullptr.
  std::vector<const TRODLService*> seen;
  while (service && std::find(seen.begin(), seen.end(), service) == seen.end()) {
    seen.push_back(service);
    // A service's own interfaces are searched before its ancestor's, so its own operation of a
    // name comes before an inherited one.
    for (const TRODLInterface& i : service->Interfaces) {
      if (const TRODLOperation* op = i.FindOperation(name)) return op;
    }
    // An empty Ancestor ends the walk after this service.
    service = service->Ancestor.empty() ? nullptr : lib.FindService(service->Ancestor);
  }
  return nullptr;
}

// Storage for the parameters of one call. Class-typed parameters hold objects made for the call
// or read from the reply; all of them are freed with the storage, also after a failure.
class TCallStorage {
 public:
  TCallStorage() = default;
  TCallStorage(const TCallStorage&) = delete;
  TCallStorage& operator=(const TCallStorage&) = delete;
  // Collects what the slots hold now, then deletes; the set means each object is deleted once even
  // if it was collected more than once.
  ~TCallStorage() {
    KeepObjects();
    for (TObject* o : objects_) delete o;
  }

  // The storage of a parameter (an in-out parameter has one for both directions).
  void* Slot(const TRODynamicCall::TParameter& p) {
    // Slots are found by declared parameter, so an in-out parameter converted as an input is read
    // back into that same slot as an output.
    for (auto& [declared, value] : slots_) {
      if (declared == p.Declared) return value->Data();
    }
    // Each value sits behind its own unique_ptr, so a Data() pointer handed out stays valid when
    // later slots make the vector grow.
    slots_.emplace_back(p.Declared, std::make_unique<TTypedValue>(p.Type));
    return slots_.back().second->Data();
  }

  // Takes over the objects the slots hold now: reading a reply may replace them.
  void KeepObjects() {
    // Called after every conversion or read: a read may replace the pointer in a slot, and the
    // object held before must already be in the set to be freed. Only class-kind slots are looked
    // at, and null pointers are skipped.
    for (auto& [declared, value] : slots_) {
      const TTypeInfo* t = value->Type();
      if (t->Kind == tkClass) {
        if (TObject* o = t->Ops.GetObject(value->Data())) objects_.insert(o);
      }
    }
  }

 private:
  std::vector<std::pair<const TRODLParameter*, std::unique_ptr<TTypedValue>>> slots_;
  std::set<TObject*> objects_;
};

bool IsInput(TRODLParamFlag f) {
  return f == TRODLParamFlag::In || f == TRODLParamFlag::InOut;
}

std::string WireName(const TRODLParameter& p) {
  // The result travels as "Result" whatever name the description gives it; the others travel under
  // their declared names.
  return p.Flag == TRODLParamFlag::Result ? "Result" : p.Name;
}

}  // namespace

TRODynamicCall::TRODynamicCall(std::shared_ptr<const TRODynamicTypes> aTypes, std::string_view aServiceName,
                               std::string_view anOperationName)
    : types_(std::move(aTypes)) {
  const TRODLLibrary& lib = types_->Library();
  service_ = lib.FindService(aServiceName);
  if (!service_) throw ERODLError::CreateFmt("Unknown service \"%s\"", aServiceName);
  operation_ = FindInService(lib, service_, anOperationName);
  if (!operation_) {
    throw ERODLError::CreateFmt("Service \"%s\" has no operation \"%s\"", service_->Name, anOperationName);
  }
  const TRODLParameter* result = nullptr;
  std::vector<TParameter> outs;
  for (const TRODLParameter& p : operation_->Parameters) {
    const TTypeInfo* type = nullptr;
    try {
      // Resolved here, so an unusable type fails construction instead of a later call.
      type = types_->TypeOf(p.DataType);
    } catch (Exception& e) {
      // The same exception object gets service, operation and parameter in front of its message
      // and is rethrown with its class kept, e.g. "AllTypes.UseBroken, parameter P: " followed by
      // TypeOf's text.
      e.SetMessage(Format("%s.%s, parameter %s: %s", service_->Name, operation_->Name, p.Name, e.Message()));
      throw;
    }
    // An in-out parameter falls into both this list and the outputs below.
    if (IsInput(p.Flag)) inputs_.push_back({&p, type});
    if (p.Flag == TRODLParamFlag::Result) {
      // A second result raises; the first goes to the front of the outputs wherever it is
      // declared.
      if (result) throw ERODLError::CreateFmt("Operation \"%s\" has two results", operation_->Name);
      result = &p;
      outputs_.insert(outputs_.begin(), TParameter{&p, type});
    } else if (p.Flag == TRODLParamFlag::Out || p.Flag == TRODLParamFlag::InOut) {
      outputs_.push_back({&p, type});
    }
  }
}

TRODynamicParams TRODynamicCall::Invoke(IROMessage& aMessage, IROChannel& aChannel,
                                        const TRODynamicParams& anInputs) const {
  // Every input is checked and converted before the request is started.
  for (const auto& input : anInputs) {
    const std::string& name = input.first;
    auto it = std::find_if(operation_->Parameters.begin(), operation_->Parameters.end(),
                           [&](const TRODLParameter& p) { return SameText(p.Name, name); });
    if (it == operation_->Parameters.end()) {
      throw ERODynamicValueError::CreateFmt("%s: operation %s has no such parameter", name, operation_->Name);
    }
    if (!IsInput(it->Flag)) {
      throw ERODynamicValueError::CreateFmt("%s: an out parameter of %s takes no value", name, operation_->Name);
    }
    int count = 0;
    // Each given name is counted against all given names, so {"Value", "value", "Twin"} counts
    // Value twice and is refused.
    for (const auto& other : anInputs) count += SameText(other.first, name) ? 1 : 0;
    if (count > 1) throw ERODynamicValueError::CreateFmt("%s: the parameter is given twice", name);
  }
  TCallStorage storage;
  // Converted in declaration order; collecting after each conversion means a later failure still
  // frees objects built for earlier parameters.
  for (const TParameter& p : inputs_) {
    const TRODynamicValue* value = FindDynamicParam(anInputs, p.Declared->Name);
    if (!value) throw ERODynamicValueError::CreateFmt("%s: the parameter is missing", p.Declared->Name);
    void* slot = storage.Slot(p);
    DynamicValueToData(*value, p.Type, slot, p.Declared->Name);
    storage.KeepObjects();
  }
  // Makes the slots of the result and out parameters before the request; for in-out parameters
  // this returns the slot already holding the input.
  for (const TParameter& p : outputs_) storage.Slot(p);

  IROTransport* transport = &aChannel;
  try {
    aMessage.InitializeRequest(transport, types_->Library().Name, service_->Name, operation_->Name);
    for (const TParameter& p : inputs_) aMessage.WriteParameter(p.Declared->Name, p.Type, storage.Slot(p), {});
    aMessage.Finalize();
    aChannel.Dispatch(&aMessage);
    for (const TParameter& p : outputs_) {
      // Read under wire names, the result first.
      aMessage.ReadParameter(WireName(*p.Declared), p.Type, storage.Slot(p), {});
      storage.KeepObjects();
    }
  } catch (...) {
    aMessage.CallCompleted(transport);
    aMessage.ReleaseBody();
    throw;
  }
  aMessage.CallCompleted(transport);
  aMessage.ReleaseBody();

  TRODynamicParams outputs;
  outputs.reserve(outputs_.size());
  for (const TParameter& p : outputs_) {
    // Values are built here, while storage still holds the objects it deletes on return.
    outputs.emplace_back(WireName(*p.Declared), types_->ValueFromData(p.Type, storage.Slot(p)));
  }
  return outputs;
}

TRODynamicParams TRODynamicCall::ReadRequest(IROMessage& aMessage) const {
  TCallStorage storage;
  TRODynamicParams inputs;
  // Every input is read first and converted after, under declared names in declaration order.
  for (const TParameter& p : inputs_) {
    aMessage.ReadParameter(p.Declared->Name, p.Type, storage.Slot(p), {});
    storage.KeepObjects();
  }
  for (const TParameter& p : inputs_) {
    inputs.emplace_back(p.Declared->Name, types_->ValueFromData(p.Type, storage.Slot(p)));
  }
  return inputs;
}

void TRODynamicCall::WriteResponse(IROMessage& aMessage, const TRODynamicParams& anOutputs) const {
  TCallStorage storage;
  // Each output is looked up by wire name and converted before any is written, so a missing or
  // unfitting one raises before the message gets a parameter; the result must be supplied as
  // "Result".
  for (const TParameter& p : outputs_) {
    const std::string name = WireName(*p.Declared);
    const TRODynamicValue* value = FindDynamicParam(anOutputs, name);
    if (!value) throw ERODynamicValueError::CreateFmt("%s: the parameter is missing", name);
    DynamicValueToData(*value, p.Type, storage.Slot(p), name);
    storage.KeepObjects();
  }
  for (const TParameter& p : outputs_) aMessage.WriteParameter(WireName(*p.Declared), p.Type, storage.Slot(p), {});
}

}  // namespace vor
