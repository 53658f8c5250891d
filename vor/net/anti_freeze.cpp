/*
 * Tracks the newest anti-freeze as a process-wide atomic pointer. The static helpers read that
 * pointer to decide whether the calling main thread pumps messages between waits, and how long
 * each wait slice lasts.
 */
#include "vor/net/anti_freeze.h"

#include <atomic>

#include "vor/platform/main_thread.h"

namespace vor {

namespace {
std::atomic<TIdAntiFreezeBase*> instance{nullptr};
}  // namespace

TIdAntiFreezeBase::TIdAntiFreezeBase(TComponent* owner) : TIdBaseComponent(owner) {
  instance = this;
}

TIdAntiFreezeBase::~TIdAntiFreezeBase() {
  TIdAntiFreezeBase* self = this;
  // Clears the pointer only if it still names this object, so destroying an older instance leaves
  // a newer one registered.
  instance.compare_exchange_strong(self, nullptr);
}

TIdAntiFreezeBase* TIdAntiFreezeBase::Instance() {
  return instance.load();
}

bool TIdAntiFreezeBase::ShouldUse() {
  TIdAntiFreezeBase* a = instance.load();
  return a != nullptr && a->Active && platform::IsMainThread();
}

void TIdAntiFreezeBase::DoProcess(bool idle) {
  if (!ShouldUse()) return;
  TIdAntiFreezeBase* a = instance.load();
  if (a && (idle || !a->OnlyWhenIdle)) a->Process();
}

int TIdAntiFreezeBase::IdleTimeOutOr(int fallback) {
  if (!ShouldUse()) return fallback;
  TIdAntiFreezeBase* a = instance.load();
  return a && a->IdleTimeOut > 0 ? a->IdleTimeOut : fallback;
}

void TIdAntiFreeze::Process() {
  platform::ProcessMessages();
}

}  // namespace vor
