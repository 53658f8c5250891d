// The bases of the network client's components.
//
// TIdBaseComponent: a plain component of the network client (the cookie manager, the
// anti-freeze). TIdComponent: a component that uses the socket stack. The first TIdComponent
// created in the process creates the process-wide stack, the last one destroyed frees it. It also
// carries the status and progress reports of its transfers:
// - status: OnStatus receives a TIdStatus and its text;
// - progress: per direction (wmRead, wmWrite) a nesting level and a running count. BeginWork at
//   level 0 resets the count and fires OnWorkBegin with the expected total (0: unknown); DoWork
//   adds to the count and fires OnWork with the running count while a level is open; EndWork
//   leaving the outermost level fires OnWorkEnd.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vor/core/component.h"

namespace vor {

class TIdBaseComponent : public TComponent {
  VOR_CLASS(TIdBaseComponent, TComponent)
  explicit TIdBaseComponent(TComponent* owner = nullptr) : TComponent(owner) {}
};

VOR_ENUM(TIdStatus, uint8_t, hsResolving, hsConnecting, hsConnected, hsDisconnecting, hsDisconnected, hsStatusText,
         ftpTransfer, ftpReady, ftpAborted)
VOR_ENUM(TWorkMode, uint8_t, wmRead, wmWrite)

using TIdStatusEvent = std::function<void(TObject* sender, TIdStatus status, const std::string& statusText)>;
using TWorkBeginEvent = std::function<void(TObject* sender, TWorkMode mode, int64_t workCountMax)>;
using TWorkEvent = std::function<void(TObject* sender, TWorkMode mode, int64_t workCount)>;
using TWorkEndEvent = std::function<void(TObject* sender, TWorkMode mode)>;
using TNotifyEvent = std::function<void(TObject* sender)>;

class TIdComponent : public TIdBaseComponent {
  VOR_CLASS(TIdComponent, TIdBaseComponent)
  explicit TIdComponent(TComponent* owner = nullptr);
  ~TIdComponent() override;

  TIdStatusEvent OnStatus;
  TWorkBeginEvent OnWorkBegin;
  TWorkEvent OnWork;
  TWorkEndEvent OnWorkEnd;

  // Reports `status` with its text ("%s" placeholders filled from `arg`).
  void DoStatus(TIdStatus status, const std::string& arg = std::string());
  void BeginWork(TWorkMode mode, int64_t size = 0);
  void DoWork(TWorkMode mode, int64_t count);
  void EndWork(TWorkMode mode);

  // The text of a status, with its placeholder filled.
  static std::string StatusText(TIdStatus status, const std::string& arg);

 private:
  struct WorkInfo {
    int level = 0;
    int64_t count = 0;
  };
  WorkInfo work_[2];
};

}  // namespace vor
