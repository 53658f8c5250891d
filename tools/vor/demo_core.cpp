// Demo section: the object model. A component with a sub-component and a collection is saved to
// its text form, loaded back into a new instance, and compared.
#include <ostream>

#include "tools/vor/commands.h"
#include "vor/core/component.h"
#include "vor/core/streaming.h"

namespace vortool {
namespace {

// The second argument of each VOR_FIELD here repeats the member's initializer: dcRed for Color, 0
// for Port, true for Enabled, 5000 for Timeout.
VOR_ENUM(TDemoColor, uint8_t, dcRed, dcGreen, dcBlue)

class TDemoServer : public vor::TCollectionItem {
  VOR_CLASS(TDemoServer, vor::TCollectionItem)
  using vor::TCollectionItem::TCollectionItem;
  std::string Host;
  int32_t Port = 0;
  bool Enabled = true;
  VOR_PUBLISHED(VOR_FIELD(Host), VOR_FIELD(Port, 0), VOR_FIELD(Enabled, true))
};

class TDemoSettings : public vor::TComponent {
  VOR_CLASS(TDemoSettings, vor::TComponent)
  explicit TDemoSettings(vor::TComponent* owner = nullptr) : vor::TComponent(owner) {}
  int32_t Timeout = 5000;
  VOR_PUBLISHED(VOR_FIELD(Timeout, 5000))
};

class TDemoClient : public vor::TComponent {
  VOR_CLASS(TDemoClient, vor::TComponent)
  explicit TDemoClient(vor::TComponent* owner = nullptr)
      : vor::TComponent(owner), servers_(this, &TDemoServer::StaticClass()) {
    // The settings component is created in the constructor. A copy made from text therefore
    // already has it, named "Settings" and marked as a sub-component, before any properties are
    // applied.
    settings_ = new TDemoSettings(this);
    settings_->SetName("Settings");
    settings_->SetSubComponent(true);
  }
  std::string Title;
  TDemoColor Color = dcRed;
  // Servers and Settings are published read-only, so they have no setter. The check at 511 expects
  // both objects of the new instance to carry the saved values.
  vor::TOwnedCollection* Servers() const { return const_cast<vor::TOwnedCollection*>(&servers_); }
  TDemoSettings* Settings() const { return settings_; }
  int LoadedCalls = 0;
  // The base Loaded runs first. LoadedCalls then lets the check at 511 demand exactly one call
  // after loading.
  void Loaded() override {
    vor::TComponent::Loaded();
    ++LoadedCalls;
  }
  VOR_PUBLISHED(VOR_FIELD(Title), VOR_FIELD(Color, dcRed), VOR_READONLY(Servers, Servers),
                VOR_READONLY(Settings, Settings))

 private:
  vor::TOwnedCollection servers_;
  TDemoSettings* settings_;
};

}  // namespace

bool DemoCore(std::ostream& out) {
  // The class is registered only for the duration of this demo and is unregistered at 516.
  vor::RegisterClass(&TDemoClient::StaticClass());
  TDemoClient original;
  original.SetName("Client1");
  original.Title = "Demo's client";
  original.Color = dcBlue;
  // Timeout 1500, Color dcBlue and the second server's Enabled=false all differ from their
  // defaults, so a round trip that dropped them would fail the comparison.
  original.Settings()->Timeout = 1500;
  auto* a = static_cast<TDemoServer*>(original.Servers()->Add());
  a->Host = "alpha.example";
  a->Port = 8090;
  auto* b = static_cast<TDemoServer*>(original.Servers()->Add());
  b->Host = "beta.example";
  b->Enabled = false;

  const std::string text = vor::ComponentToText(original);
  out << "  saved as text:\n";
  // Each line of the saved text is printed indented behind a bar.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t nl = text.find('\n', start);
    out << "    | " << text.substr(start, nl - start) << "\n";
    start = nl + 1;
  }
  auto loaded = vor::CreateComponentFromText(text);
  // As<TDemoClient> is checked for null by `copy &&` on the next line, so a loaded object of
  // another class reports MISMATCH.
  auto* copy = loaded->As<TDemoClient>();
  const bool same = copy && copy->Title == original.Title && copy->Color == original.Color &&
                    copy->Settings()->Timeout == 1500 && copy->Servers()->Count() == 2 &&
                    copy->Servers()->ItemAs<TDemoServer>(1)->Enabled == false && copy->LoadedCalls == 1;
  out << "  loaded back into a new " << loaded->ClassName() << ": "
      << (same ? "identical settings, Loaded() called once" : "MISMATCH") << "\n";
  vor::UnRegisterClass(&TDemoClient::StaticClass());
  return same;
}

}  // namespace vortool
