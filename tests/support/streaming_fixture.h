// Component classes with published properties of every kind, sub-objects, a collection and owned
// child components: the fixture of the component text form's tests and of its fuzz target.
// Include it from one source file only (everything is in an unnamed namespace).
#pragma once

#include <cstdint>
#include <string>

#include "vor/core/component.h"
#include "vor/core/variant.h"

namespace vor {
namespace {

VOR_ENUM(TMode, uint8_t, mdOff, mdSlow, mdFast)
VOR_ENUM(TFlag, uint8_t, flA, flB, flC)
using TFlags = TSet<TFlag>;

class TEndpoint : public TCollectionItem {
  VOR_CLASS(TEndpoint, TCollectionItem)
  using TCollectionItem::TCollectionItem;
  std::string Host;
  int32_t Port = 0;
  bool Enabled = true;
  VOR_PUBLISHED(VOR_FIELD(Host), VOR_FIELD(Port, 0), VOR_FIELD(Enabled, true))
};

class TSettings : public TPersistent {
  VOR_CLASS(TSettings, TPersistent)
  TMode Mode = mdOff;
  std::string Key;
  VOR_PUBLISHED(VOR_FIELD(Mode, mdOff), VOR_FIELD(Key))
};

class TClientPart : public TComponent {
  VOR_CLASS(TClientPart, TComponent)
  using TComponent::TComponent;
  int32_t Timeout = 0;
  std::string Agent = "agent";
  VOR_PUBLISHED(VOR_FIELD(Timeout, 0), VOR_FIELD(Agent))
};

class TConfigured : public TComponent {
  VOR_CLASS(TConfigured, TComponent)
  explicit TConfigured(TComponent* owner = nullptr) : TComponent(owner), endpoints_(this, &TEndpoint::StaticClass()) {
    client_ = new TClientPart(this);
    client_->SetName("InternalClient");
    client_->SetSubComponent(true);
  }
  TMode Mode = mdSlow;
  TFlags Flags{flA, flC};
  int32_t Count = 3;
  int64_t Big = 0;
  double Ratio = 0;
  Currency Money;
  Comp Whole;
  std::string Title;
  WideString Wide;
  Variant Extra;
  TComponent* Peer = nullptr;
  bool StateWasLoading = false;
  int LoadedCalls = 0;

  TOwnedCollection* Endpoints() const { return const_cast<TOwnedCollection*>(&endpoints_); }
  TClientPart* Client() const { return client_; }
  TSettings* Settings() const { return const_cast<TSettings*>(&settings_); }
  void SetTitle(const std::string& t) {
    Title = t;
    StateWasLoading = ComponentState().Contains(csLoading);
  }
  const std::string& GetTitle() const { return Title; }
  void Loaded() override {
    TComponent::Loaded();
    ++LoadedCalls;
  }

  VOR_PUBLISHED(VOR_FIELD(Mode, mdSlow), VOR_FIELD(Flags, TFlags{flA, flC}), VOR_FIELD(Count, 3), VOR_FIELD(Big),
                VOR_FIELD(Ratio), VOR_FIELD(Money), VOR_FIELD(Whole), VOR_PROPERTY(Title, GetTitle, SetTitle),
                VOR_FIELD(Wide), VOR_FIELD(Extra), VOR_FIELD(Peer), VOR_READONLY(Endpoints, Endpoints),
                VOR_READONLY(Client, Client), VOR_READONLY(Settings, Settings))

 private:
  TOwnedCollection endpoints_;
  TClientPart* client_;
  TSettings settings_;
};

}  // namespace
}  // namespace vor
