// The exception family of the remote-call layer and the exception-class registry.
//
// Exceptions travel in exception replies as their class name, their text and, for EROException
// descendants, their published properties. The registry turns a class name found in a reply back
// into a class, so a client that registers a class receives the server's exception as that class;
// any other name arrives as EROUnregisteredServerException.
//
// Contract:
// - Exception classes must stay copyable (they are thrown by value and cloned). Published fields
//   of a class type must own their object (std::unique_ptr) and the class must then define its
//   own copy; the reply reader stores a new object into such a field.
// - The registry is filled by RegisterRemotingTypes() and by units that declare exception
//   classes; lookups ignore ASCII case and answer the first class added under a name. Duplicates
//   are allowed: registering twice and removing once leaves the class findable.
#pragma once

#include <string_view>

#include "vor/core/exceptions.h"

namespace vor {

class TROSerializer;

class EROException : public Exception {
  VOR_EXCEPTION(EROException, Exception)
  using Exception::Exception;

  // The published properties of this object, read or written through the serializer's field walk.
  virtual void ReadException(TROSerializer& aSerializer);
  virtual void WriteException(TROSerializer& aSerializer);
};

VOR_DECLARE_EXCEPTION(EROServerException, EROException);
// An exception reply whose class is not registered on this side.
VOR_DECLARE_EXCEPTION(EROUnregisteredServerException, EROServerException);
// An unreadable message header.
VOR_DECLARE_EXCEPTION(EROInvalidStream, EROException);
VOR_DECLARE_EXCEPTION(EROUnknownItem, EROException);
// A type the serializer cannot carry.
VOR_DECLARE_EXCEPTION(EROUnknownType, EROUnknownItem);
VOR_DECLARE_EXCEPTION(EROCircularReference, EROException);
// A channel asked to dispatch while it is busy.
VOR_DECLARE_EXCEPTION(EROChannelBusy, EROException);
VOR_DECLARE_EXCEPTION(EROMessageTooLarge, EROException);
VOR_DECLARE_EXCEPTION(EROSessionNotFound, EROException);
VOR_DECLARE_EXCEPTION(EROSessionExpired, EROSessionNotFound);
VOR_DECLARE_EXCEPTION(SessionNotFoundException, EROSessionNotFound);
VOR_DECLARE_EXCEPTION(SessionDoesNotHaveRequiredRolesException, EROException);
// A variant the binary format cannot carry inside a variant array.
VOR_DECLARE_EXCEPTION(EROBinaryConversionException, EROException);

// The exception-class registry. AddExceptionClass raises EROException when aClass does not
// descend from Exception.
void AddExceptionClass(const TClass* aClass);
void RemoveExceptionClass(const TClass* aClass);
const TClass* FindExceptionClass(std::string_view aName);
void ClearExceptionClasses();

}  // namespace vor
