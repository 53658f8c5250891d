// TRODynamicCall: calls one operation of a service described by a service description, with
// values whose types are known only at run time.
//
//   auto types = TRODynamicTypes::Create(*ReadRODLLibrary(descriptionXml));
//   TRODynamicCall call(types, "SampleService", "Sum");
//   TRODynamicParams out = call.Invoke(message, channel,
//       {{"A", TRODynamicValue::FromInteger(1)}, {"B", TRODynamicValue::FromInteger(2)}});
//   out[0].first == "Result", out[0].second.AsInteger() == 3
//
// Contract:
// - The operation is looked up in the service and then in its ancestors (names without regard to
//   ASCII case); the request names the service the caller asked for, as a generated proxy of that
//   service does. An unknown service or operation raises ERODLError; a parameter whose type is
//   unusable raises what TRODynamicTypes::TypeOf raises, all at construction, before anything is
//   sent.
// - Invoke runs exactly the sequence of a generated proxy (TROProxy::RemoteCall): InitializeRequest
//   (the channel as transport, the library's name, the service name, the operation name), the in
//   and in-out parameters in declaration order through WriteParameter with the descriptors of
//   their declared types, Finalize, Dispatch, the result ("Result") and then the out and in-out
//   parameters in declaration order through ReadParameter, and always CallCompleted and
//   ReleaseBody. The bytes on the wire are those a compiled proxy writes for the same values.
// - Inputs: every in and in-out parameter must be given, by name (case-insensitive), and nothing
//   else. Values are converted to the declared types before the request is started (see
//   DynamicValueToData); a missing, unknown or unfitting input raises ERODynamicValueError naming
//   the parameter, and nothing is sent.
// - Outputs: "Result" first (when the operation has a result), then the out and in-out
//   parameters under their declared names, each a value of its declared type.
// - Failures of the exchange and server exceptions reach the caller unchanged, after
//   CallCompleted and ReleaseBody, as from a proxy. Objects made for the call are freed.
// - The serving side of the same operation: ReadRequest reads the in and in-out parameters from a
//   message that has parsed a request; WriteResponse writes the result and the out and in-out
//   parameters into a message the caller has started as a response.
// - A TRODynamicCall keeps its types alive and may be used for any number of calls; it holds no
//   per-call state (one call per message and channel at a time, as for proxies).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vor/remoting/dynamic_types.h"
#include "vor/remoting/dynamic_value.h"
#include "vor/remoting/interfaces.h"
#include "vor/remoting/rodl_library.h"

namespace vor {

class TRODynamicCall {
 public:
  struct TParameter {
    const TRODLParameter* Declared;
    const TTypeInfo* Type;
  };

  TRODynamicCall(std::shared_ptr<const TRODynamicTypes> aTypes, std::string_view aServiceName,
                 std::string_view anOperationName);

  const TRODynamicTypes& Types() const { return *types_; }
  const TRODLService& Service() const { return *service_; }
  const TRODLOperation& Operation() const { return *operation_; }
  // The in and in-out parameters, in declaration order.
  const std::vector<TParameter>& Inputs() const { return inputs_; }
  // The result (first, when there is one), then the out and in-out parameters in declaration order.
  const std::vector<TParameter>& Outputs() const { return outputs_; }

  TRODynamicParams Invoke(IROMessage& aMessage, IROChannel& aChannel, const TRODynamicParams& anInputs) const;

  TRODynamicParams ReadRequest(IROMessage& aMessage) const;
  void WriteResponse(IROMessage& aMessage, const TRODynamicParams& anOutputs) const;

 private:
  std::shared_ptr<const TRODynamicTypes> types_;
  const TRODLService* service_ = nullptr;
  const TRODLOperation* operation_ = nullptr;
  std::vector<TParameter> inputs_;
  std::vector<TParameter> outputs_;
};

}  // namespace vor
