// TROCustomRODLReader: a component that supplies a service description document (the type of
// TROMessage::RODLReader). Concrete readers implement ProduceDescription.
#pragma once

#include <functional>

#include "vor/core/stream.h"
#include "vor/remoting/ro_component.h"

namespace vor {

class TROCustomRODLReader;

using TROReadRODLEvent = std::function<void(TROCustomRODLReader* aRODLReader, TStream& aStream)>;

class TROCustomRODLReader : public TROComponent {
  VOR_CLASS(TROCustomRODLReader, TROComponent)
  using TROComponent::TROComponent;

  // Writes the description document into aStream at its position.
  virtual void ProduceDescription(TStream& aStream) = 0;
  // OnBeforeReadRODL, ProduceDescription, OnAfterReadRODL.
  void CopyDescription(TStream& aStream);
  // Copies the two events from another reader.
  void Assign(const TPersistent* source) override;

  TROReadRODLEvent OnBeforeReadRODL;
  TROReadRODLEvent OnAfterReadRODL;
  VOR_PUBLISHED(VOR_EVENT(OnBeforeReadRODL), VOR_EVENT(OnAfterReadRODL))
};

}  // namespace vor
