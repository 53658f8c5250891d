// Server locators: the enabled rule, display text, assignment and the one search behind failover
// and load balancing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vor/channels/http_channel.h"
#include "vor/channels/server_locator.h"

namespace {

using namespace vor;

TEST(ServerLocator, EnabledNeedsAHostAndReportsRealChanges) {
  TROServerLocatorCollection list(nullptr);
  TROServerLocator* l = list.Add();
  int changes = 0;
  l->OnEnabledChanged = [&](TROServerLocator* sender) {
    EXPECT_EQ(sender, l);
    ++changes;
  };
  EXPECT_FALSE(l->Enabled());  // no host
  l->SetHost("  srv  ");
  EXPECT_EQ(l->Host(), "srv");
  EXPECT_TRUE(l->Enabled());
  l->SetEnabled(true);
  EXPECT_EQ(changes, 0);
  l->SetEnabled(false);
  l->SetEnabled(false);
  EXPECT_EQ(changes, 1);
  l->SetEnabled(true);
  EXPECT_EQ(changes, 2);
  l->SetHost(" ");
  EXPECT_FALSE(l->Enabled());

  // Switched off while it has no host: it stays off once a host arrives, and nothing fired
  // because what Enabled reads did not change.
  TROServerLocator* bare = list.Add();
  int bareChanges = 0;
  bare->OnEnabledChanged = [&](TROServerLocator*) { ++bareChanges; };
  bare->SetEnabled(false);
  bare->SetHost("srv");
  EXPECT_FALSE(bare->Enabled());
  EXPECT_EQ(bareChanges, 0);
  bare->SetEnabled(true);
  EXPECT_TRUE(bare->Enabled());
  EXPECT_EQ(bareChanges, 1);

  l->SetPort(80);
  l->SetPort(-1);
  EXPECT_EQ(l->Port(), 80);
  l->SetHTTPDispatcher(" /bin ");
  EXPECT_EQ(l->HTTPDispatcher(), "/bin");
}

TEST(ServerLocator, DisplayText) {
  struct Case {
    std::string host;
    int port;
    bool enabled, lbs, disableOnFailure;
    TROProbingOptions options;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"a.example", 8090, true, true, true, kAllProbingOptions,
       "a.example:8090 LBS, Disable On Failure, "
       "poProbeWhenEnabled,poProbeWhenDisabled,poEnableIfProbeSucceeded,poDisableIfProbeFailed"},
      {"b", 0, false, false, false, {}, "(Disabled) b non-LBS,, "},
      {"",
       5,
       true,
       true,
       false,
       {poProbeWhenDisabled, poDisableIfProbeFailed},
       "(Disabled) !!Empty!!:5 LBS,, poProbeWhenDisabled,poDisableIfProbeFailed"},
  };
  TROServerLocatorCollection list(nullptr);
  for (const Case& c : cases) {
    TROServerLocator* l = list.Add(c.host, c.port);
    l->SetEnabled(c.enabled);
    l->LoadBalancingServer = c.lbs;
    l->DisableOnFailure = c.disableOnFailure;
    l->ProbingOptions = c.options;
    EXPECT_EQ(l->DisplayText(), c.expected);
    EXPECT_EQ(l->DisplayName(), c.expected);
  }
}

TEST(ServerLocator, AssignCopiesEverythingAndADisabledSourceStaysDisabled) {
  TROServerLocatorCollection list(nullptr);
  TROServerLocator* src = list.Add("h", 9, "n");
  src->SetHTTPDispatcher("d");
  src->SetEnabled(false);
  src->LoadBalancingServer = false;
  src->DisableOnFailure = false;
  src->ProbingOptions = {poProbeWhenDisabled};
  int fired = 0;
  src->OnEnabledChanged = [&](TROServerLocator*) { ++fired; };
  TROServerLocator* dst = list.Add();
  dst->Assign(src);
  EXPECT_EQ(dst->Host(), "h");
  EXPECT_EQ(dst->Port(), 9);
  EXPECT_EQ(dst->Name(), "n");
  EXPECT_EQ(dst->HTTPDispatcher(), "d");
  EXPECT_FALSE(dst->Enabled());
  EXPECT_FALSE(dst->LoadBalancingServer);
  EXPECT_FALSE(dst->DisableOnFailure);
  EXPECT_EQ(dst->ProbingOptions, TROProbingOptions{poProbeWhenDisabled});
  dst->SetEnabled(true);
  EXPECT_EQ(fired, 1);  // the handler came along
}

TEST(ServerLocator, NamePathStartsWithTheChannel) {
  TROHTTPChannel channel;
  channel.SetName("Web");
  TROServerLocator* l = channel.ServerLocators()->Add("h", 1, "Primary");
  EXPECT_EQ(l->GetNamePath(), "Web.Primary");
}

TEST(ServerLocator, FindNextServer) {
  // Items: 0 A, 1 B (disabled), 2 C (not balancing), 3 D.
  TROServerLocatorCollection list(nullptr);
  list.Add("a", 1, "A");
  list.Add("b", 1, "B")->SetEnabled(false);
  list.Add("c", 1, "C")->LoadBalancingServer = false;
  list.Add("d", 1, "D");
  struct Case {
    int current, stop;
    bool balanced;
    std::string found;  // "" = none
    int currentAfter, stopAfter;
  };
  const std::vector<Case> cases = {
      {-1, -1, false, "A", 0, 0},                            // nothing used yet: index 0 first
      {0, 0, false, "C", 2, 0},                              // B is disabled
      {0, 0, true, "D", 3, 0},                               // C does not balance
      {3, 3, false, "A", 0, 3},                              // wraps around
      {2, 0, false, "D", 3, 0},   {3, 0, false, "", 3, 0},   // the stop index comes first
      {-1, 2, true, "A", 0, 2},   {7, 2, false, "A", 0, 2},  // an index past the end (locators deleted) restarts at 0
      {1, 9, false, "C", 2, 9},
  };
  for (const Case& c : cases) {
    int current = c.current, stop = c.stop;
    TROServerLocator* found = nullptr;
    const bool ok = list.FindNextServer(found, current, stop, c.balanced);
    const std::string label = std::to_string(c.current) + "/" + std::to_string(c.stop);
    EXPECT_EQ(ok, !c.found.empty()) << label;
    EXPECT_EQ(found ? found->Name() : std::string(), c.found) << label;
    EXPECT_EQ(current, c.currentAfter) << label;
    EXPECT_EQ(stop, c.stopAfter) << label;
  }

  // A stop index that can never be reached still ends the search.
  TROServerLocatorCollection none(nullptr);
  none.Add("x", 1)->SetEnabled(false);
  int current = 0, stop = 5;
  TROServerLocator* found = nullptr;
  EXPECT_FALSE(none.FindNextServer(found, current, stop, false));
  EXPECT_FALSE(TROServerLocatorCollection(nullptr).FindNextServer(found, current, stop, false));

  // The same variable as current and stop index: load balancing's rotation.
  int balance = -1;
  std::vector<std::string> rotation;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(list.FindNextServer(found, balance, balance, true));
    rotation.push_back(found->Name());
  }
  EXPECT_EQ(rotation, (std::vector<std::string>{"A", "D", "A", "D"}));
  // With a single balancing locator in use, there is no other one.
  TROServerLocatorCollection single(nullptr);
  single.Add("s", 1);
  balance = 0;
  EXPECT_FALSE(single.FindNextServer(found, balance, balance, true));
}

}  // namespace
