// The message of the exception a piece of code raises, for tests that compare failure texts.
#pragma once

#include <string>

#include "vor/core/exceptions.h"

namespace vortest {

// Runs `fn` and answers the message of the vor::Exception it raised ("" when it returned).
template <class F>
std::string MessageOf(F&& fn) {
  try {
    fn();
  } catch (const vor::Exception& e) {
    return e.Message();
  }
  return "";
}

}  // namespace vortest
