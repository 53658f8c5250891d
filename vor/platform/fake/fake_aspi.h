// A scripted ASPI library for tests: adapters with their highest target, units with device types
// and INQUIRY data, statuses that complete at once, after a pause, or never, and a log of every
// request block as it was sent.
//
// Completion model: a request scripted as pending is answered with status 0 (SS_PENDING) and
// completes when the caller pauses (Sleep) or, for SC_EXEC_SCSI_CMD, when it waits on the
// request's event; a request scripted as never completing stays pending (its event wait times
// out at once, without waiting).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "vor/platform/aspi.h"

namespace vor::platform {

class FakeAspi : public AspiService {
 public:
  enum class Completion { Immediate, AfterPause, Never };

  struct Adapter {
    uint8_t HighestTarget = 0;  // HA_Unique byte 3
    uint8_t InquiryStatus = 1;
    Completion InquiryCompletion = Completion::Immediate;
  };
  struct Unit {
    uint8_t DeviceType = 0;
    uint8_t DevTypeStatus = 1;  // SC_GET_DEV_TYPE
    Completion DevTypeCompletion = Completion::Immediate;
    uint8_t ExecStatus = 1;  // SC_EXEC_SCSI_CMD
    Completion ExecCompletion = Completion::Immediate;
    std::vector<uint8_t> Inquiry;
  };

  bool LibraryPresent = true;
  bool ExportsSupportInfo = true;
  bool ExportsSendCommand = true;
  bool EventCreationFails = false;
  // GetASPI32SupportInfo; by default SS_COMP and the number of adapters.
  std::optional<uint32_t> SupportInfo;
  std::vector<Adapter> Adapters;
  // Status of SC_GET_DEV_TYPE for an address without a unit.
  uint8_t AbsentUnitStatus = 0x82;

  void AddUnit(uint8_t ha, uint8_t target, uint8_t lun, Unit unit) { units_[{ha, target, lun}] = std::move(unit); }

  // Every request block as it was sent, in order.
  const std::vector<std::vector<uint8_t>>& Blocks() const { return blocks_; }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
  int LoadCalls() const { return loadCalls_; }
  int EventsCreated() const { return eventsCreated_; }
  int EventsAlive() const { return *eventsAlive_; }

  uintptr_t LoadLibrary(std::string_view name) override;
  GetASPI32SupportInfoProc FindSupportInfo(uintptr_t module, std::string_view name) override;
  SendASPI32CommandProc FindSendCommand(uintptr_t module, std::string_view name) override;
  std::unique_ptr<AspiEvent> CreateEvent() override;
  void Sleep(uint32_t ms) override;

 private:
  class Event;
  uint32_t Send(AspiRequest& request);
  // Answers a block now, later or never, by its scripted completion.
  uint32_t Answer(AspiRequest& request, Completion completion, std::function<void()> complete);

  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, Unit> units_;
  std::vector<std::vector<uint8_t>> blocks_;
  std::vector<std::function<void()>> pendingUntilPause_;
  std::vector<uint32_t> sleeps_;
  int loadCalls_ = 0;
  int eventsCreated_ = 0;
  std::shared_ptr<int> eventsAlive_ = std::make_shared<int>(0);
};

}  // namespace vor::platform
