/*
 * Ties each TIdComponent's lifetime to the socket stack's usage count. It also turns status and
 * progress calls into the On* events, keeping a nesting level and a running count for each work
 * mode.
 */
#include "vor/net/base_component.h"

#include "vor/net/stack.h"
#include "vor/text/format.h"

namespace vor {

TIdComponent::TIdComponent(TComponent* owner) : TIdBaseComponent(owner) {
  TIdStack::IncUsage();
}

TIdComponent::~TIdComponent() {
  TIdStack::DecUsage();
}

std::string TIdComponent::StatusText(TIdStatus status, const std::string& arg) {
  switch (status) {
    case hsResolving:
      return Format("Resolving hostname %s.", arg);
    case hsConnecting:
      return Format("Connecting to %s.", arg);
    case hsConnected:
      return "Connected.";
    case hsDisconnecting:
      return "Disconnecting.";
    case hsDisconnected:
      return "Disconnected.";
    case hsStatusText:
      return arg;
    default:
      return arg;
  }
}

void TIdComponent::DoStatus(TIdStatus status, const std::string& arg) {
  if (OnStatus) OnStatus(this, status, StatusText(status, arg));
}

void TIdComponent::BeginWork(TWorkMode mode, int64_t size) {
  WorkInfo& w = work_[mode];
  // Only the outermost BeginWork resets the count and fires OnWorkBegin; nested calls just deepen
  // the level.
  if (++w.level == 1) {
    w.count = 0;
    if (OnWorkBegin) OnWorkBegin(this, mode, size);
  }
}

void TIdComponent::DoWork(TWorkMode mode, int64_t count) {
  WorkInfo& w = work_[mode];
  w.count += count;
  if (w.level >= 1 && OnWork) OnWork(this, mode, w.count);
}

void TIdComponent::EndWork(TWorkMode mode) {
  WorkInfo& w = work_[mode];
  // Fires OnWorkEnd only when level 1 closes; an unmatched EndWork at level 0 leaves the level at
  // 0 instead of going negative.
  if (w.level == 1 && OnWorkEnd) OnWorkEnd(this, mode);
  if (w.level > 0) --w.level;
}

}  // namespace vor
