// The sample service's server side: turns one request payload (already deciphered) into its reply.
//
// "PROBE" is answered with "PROBEDOK", "RODL" with the service description, anything else is
// parsed as a binary message and dispatched to the operation it names; results travel back in a
// binary response, failures (including unreadable requests and unknown operations) as an
// exception reply.
//
// Contract: Handle never throws for bad input; it is safe to call from several threads at once
// (each call uses its own messages).
#pragma once

#include <atomic>
#include <cstdint>

#include "vor/core/stream.h"

namespace vorsample {

enum class TReplyKind { Plain, Message, ExceptionMessage };

class TSampleService {
 public:
  // Writes the reply for `request` (from its start) into `reply`.
  TReplyKind Handle(vor::TStream& request, vor::TStream& reply);
  int64_t CallCount() const { return calls_; }

 private:
  std::atomic<int64_t> calls_{0};
};

}  // namespace vorsample
