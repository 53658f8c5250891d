/*
 * Answers ASPI calls from scripted adapters and units and records each load, each block sent, each
 * pause and the events created and alive. Send dispatches on a block's command byte. Answer then
 * writes the reply into the block and data buffer at once, when the request's event is waited on,
 * at the next Sleep, or never. Returned procedures hold the FakeAspi, and deferred completions
 * hold the block and buffer spans, so all must outlive them.
 */
#include "vor/platform/fake/fake_aspi.h"

#include <algorithm>

namespace vor::platform {

class FakeAspi::Event : public AspiEvent {
 public:
  // The shared counter tracks live events: raised on creation, lowered on destruction.
  explicit Event(std::shared_ptr<int> alive) : alive_(std::move(alive)) { ++*alive_; }
  ~Event() override { --*alive_; }
  void Reset() override { signalled_ = false; }
  // Never blocks: a pending completion runs once on the first call and signals; the timeout is
  // ignored and the answer is the signalled state.
  bool Wait(uint32_t) override {
    if (completion_) {
      auto complete = std::move(completion_);
      completion_ = nullptr;
      complete();
      signalled_ = true;
    }
    return signalled_;
  }
  void Signal() { signalled_ = true; }
  void CompleteOnWait(std::function<void()> complete) { completion_ = std::move(complete); }

 private:
  std::shared_ptr<int> alive_;
  bool signalled_ = false;
  std::function<void()> completion_;
};

uintptr_t FakeAspi::LoadLibrary(std::string_view name) {
  ++loadCalls_;
  return LibraryPresent && name == "WNASPI32.DLL" ? 0x10000000u : 0;
}

GetASPI32SupportInfoProc FakeAspi::FindSupportInfo(uintptr_t module, std::string_view name) {
  if (module == 0 || !ExportsSupportInfo || name != "GetASPI32SupportInfo") return {};
  // Without a scripted SupportInfo the answer is 0x0100 with the adapter count in the low byte:
  // two adapters give 0x0102.
  return [this] { return SupportInfo.value_or(0x0100u | static_cast<uint32_t>(Adapters.size() & 0xFF)); };
}

SendASPI32CommandProc FakeAspi::FindSendCommand(uintptr_t module, std::string_view name) {
  if (module == 0 || !ExportsSendCommand || name != "SendASPI32Command") return {};
  return [this](AspiRequest& r) { return Send(r); };
}

std::unique_ptr<AspiEvent> FakeAspi::CreateEvent() {
  if (EventCreationFails) return nullptr;
  ++eventsCreated_;
  return std::make_unique<Event>(eventsAlive_);
}

void FakeAspi::Sleep(uint32_t ms) {
  sleeps_.push_back(ms);
  // Completions are moved out and cleared first, so each runs once, at the first pause after its
  // request.
  auto pending = std::move(pendingUntilPause_);
  pendingUntilPause_.clear();
  for (auto& complete : pending) complete();
}

uint32_t FakeAspi::Answer(AspiRequest& request, Completion completion, std::function<void()> complete) {
  switch (completion) {
    case Completion::Immediate:
      complete();
      // The cast needs an event made by this FakeAspi's CreateEvent; the value returned is the
      // status the completion wrote.
      if (request.Event != nullptr) static_cast<Event*>(request.Event)->Signal();
      return request.Block[1];
    case Completion::AfterPause:
      // Status 0 leaves the block pending: with an event the completion runs on Wait, without one
      // at the next Sleep.
      request.Block[1] = 0;
      if (request.Event != nullptr) {
        static_cast<Event*>(request.Event)->CompleteOnWait(std::move(complete));
      } else {
        pendingUntilPause_.push_back(std::move(complete));
      }
      return 0;
    case Completion::Never:
      request.Block[1] = 0;
      return 0;
  }
  return 0;
}

uint32_t FakeAspi::Send(AspiRequest& request) {
  std::span<uint8_t> b = request.Block;
  // A copy of the block as it arrived, before any reply is written into it.
  blocks_.emplace_back(b.begin(), b.end());
  const uint8_t ha = b[2];
  switch (b[0]) {
    case 0: {  // SC_HA_INQUIRY
      if (ha >= Adapters.size()) {
        b[1] = 0x81;  // SS_INVALID_HA
        return b[1];
      }
      const Adapter& a = Adapters[ha];
      // The lambda captures a copy of the adapter, so later edits to Adapters do not reach a
      // deferred reply.
      return Answer(request, a.InquiryCompletion, [b, a, count = Adapters.size()] {
        b[1] = a.InquiryStatus;
        b[8] = static_cast<uint8_t>(count);
        b[9] = 7;
        std::copy_n("FAKE ASPI", 9, &b[10]);
        b[45] = a.HighestTarget;
      });
    }
    case 1: {  // SC_GET_DEV_TYPE
      const auto it = units_.find({ha, b[8], b[9]});
      if (it == units_.end()) {
        b[1] = AbsentUnitStatus;
        return b[1];
      }
      const Unit& u = it->second;
      return Answer(request, u.DevTypeCompletion, [b, u] {
        b[1] = u.DevTypeStatus;
        b[10] = u.DeviceType;
      });
    }
    case 2: {  // SC_EXEC_SCSI_CMD
      const auto it = units_.find({ha, b[8], b[9]});
      if (it == units_.end()) {
        b[1] = 0x82;
        return b[1];
      }
      const Unit& u = it->second;
      std::span<uint8_t> data = request.Data;
      return Answer(request, u.ExecCompletion, [b, data, u] {
        // The unit's Inquiry bytes are copied whatever the command, cut at the data buffer's size.
        std::copy_n(u.Inquiry.begin(), std::min(u.Inquiry.size(), data.size()), data.begin());
        b[1] = u.ExecStatus;
      });
    }
    default:
      b[1] = 0x80;  // SS_INVALID_CMD
      return b[1];
  }
}

}  // namespace vor::platform
