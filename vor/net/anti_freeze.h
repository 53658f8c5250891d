// TIdAntiFreeze: keeps the host's message loop running while a network call blocks the host's
// main thread.
//
// The most recently created instance is the process-wide one; destroying it clears that. It is in
// use when it exists, is Active and the caller is the host's main thread (vor/platform/
// main_thread.h); waits of the connection are then cut into slices of IdleTimeOut ms and between
// slices the host's pending messages are processed through the platform's process-messages hook
// (after an idle slice always, after a busy one only when OnlyWhenIdle is False). Other threads
// are never affected.
#pragma once

#include <cstdint>

#include "vor/net/base_component.h"

namespace vor {

class TIdAntiFreezeBase : public TIdBaseComponent {
  VOR_CLASS(TIdAntiFreezeBase, TIdBaseComponent)
  explicit TIdAntiFreezeBase(TComponent* owner = nullptr);
  ~TIdAntiFreezeBase() override;

  bool Active = true;
  bool ApplicationHasPriority = true;
  int32_t IdleTimeOut = 250;
  bool OnlyWhenIdle = true;
  VOR_PUBLISHED(VOR_FIELD(Active, true), VOR_FIELD(ApplicationHasPriority, true), VOR_FIELD(IdleTimeOut, 250),
                VOR_FIELD(OnlyWhenIdle, true))

  // The process-wide instance, or nullptr.
  static TIdAntiFreezeBase* Instance();
  // Whether the calling thread should let the anti-freeze run.
  static bool ShouldUse();
  // Lets the anti-freeze run after a wait (`idle`: nothing arrived).
  static void DoProcess(bool idle = true);
  // The instance's IdleTimeOut, or `fallback` when none is in use.
  static int IdleTimeOutOr(int fallback);

  // Processes the host's pending messages.
  virtual void Process() = 0;
};

class TIdAntiFreeze : public TIdAntiFreezeBase {
  VOR_CLASS(TIdAntiFreeze, TIdAntiFreezeBase)
  explicit TIdAntiFreeze(TComponent* owner = nullptr) : TIdAntiFreezeBase(owner) {}
  void Process() override;
};

}  // namespace vor
