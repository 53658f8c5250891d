/*
 * Runs the reader's hooks around ProduceDescription and copies the hooks between readers.
 */
#include "vor/remoting/rodl_reader.h"

namespace vor {

void TROCustomRODLReader::CopyDescription(TStream& aStream) {
  if (OnBeforeReadRODL) OnBeforeReadRODL(this, aStream);
  ProduceDescription(aStream);
  if (OnAfterReadRODL) OnAfterReadRODL(this, aStream);
}

void TROCustomRODLReader::Assign(const TPersistent* source) {
  // Only another TROCustomRODLReader has its hooks copied; a null or other source goes to
  // TROComponent::Assign.
  if (const auto* other = source ? source->As<TROCustomRODLReader>() : nullptr) {
    OnBeforeReadRODL = other->OnBeforeReadRODL;
    OnAfterReadRODL = other->OnAfterReadRODL;
    return;
  }
  TROComponent::Assign(source);
}

}  // namespace vor
