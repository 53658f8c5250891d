/*
 * Tests TNameRegistry and ProcessRegistry: ASCII case-insensitive lookup in which the earliest
 * entry of a name wins, the rules of Insert, Put and the removals, a long random comparison
 * against a plain list, sorted ByName registries, the Locked check-and-add across threads, and one
 * registry per tag.
 */
#include "vor/core/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace vor {
namespace {

using TStrings = std::vector<std::string>;

TEST(NameRegistry, NamesAreFoundWithoutRegardToAsciiCaseAndTheEarliestWins) {
  TNameRegistry<std::string> r;
  r.Append("Alpha", "first");
  r.Append("ALPHA", "second");
  EXPECT_EQ(r.Find("alpha"), "first");
  EXPECT_EQ(r.Find("beta"), std::nullopt);
  EXPECT_FALSE(r.Insert("alpha", "third"));  // a name that is there is left alone
  r.Put("aLpHa", "replaced");                // the earliest entry takes the value
  EXPECT_EQ(r.Values(), (TStrings{"replaced", "second"}));
  EXPECT_TRUE(r.RemoveName("ALPHA"));
  // The earliest entry was the one removed, so the later "second" is found now, through an index
  // rebuilt after the removal.
  EXPECT_EQ(r.Find("Alpha"), "second");
  EXPECT_TRUE(r.Insert("Beta", "b"));
  EXPECT_EQ(r.Values(), (TStrings{"second", "b"}));
  r.Clear();
  EXPECT_TRUE(r.Values().empty());
  EXPECT_FALSE(r.RemoveName("beta"));
}

// Random adds, replacements and removals over names that differ only in case, checked after each
// step against a plain list searched from the front: the lookup index never goes stale.
TEST(NameRegistry, LookupsAgreeWithAFrontToBackSearchThroughAnySequenceOfChanges) {
  struct TModelEntry {
    std::string name;
    int value;
  };
  std::vector<TModelEntry> model;
  // Searches from the front, matching the registry's rule that the earliest entry of a name is the
  // one found.
  auto modelAt = [&](const std::string& n) {
    for (auto it = model.begin(); it != model.end(); ++it)
      if (SameText(it->name, n)) return it;
    return model.end();
  };
  TNameRegistry<int> r;
  uint32_t seed = 12345;
  // A linear congruential step from a fixed seed, so every run replays the same 4000 steps; the
  // higher bits of the state are reduced modulo n.
  auto next = [&](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  // Pairs that differ only in case make appends and inserts meet on the same registry name.
  const char* names[] = {"alpha", "ALPHA", "Beta", "beta", "gamma", "Delta", "epsilon", "EPSILON"};
  for (int step = 0; step < 4000; ++step) {
    const std::string name = names[next(8)];
    const int value = static_cast<int>(next(5));
    switch (next(6)) {
      case 0:
        r.Append(name, value);
        model.push_back({name, value});
        break;
      case 1: {
        const bool absent = modelAt(name) == model.end();
        EXPECT_EQ(r.Insert(name, value), absent);
        if (absent) model.push_back({name, value});
        break;
      }
      case 2:
        r.Put(name, value);
        if (auto it = modelAt(name); it != model.end()) {
          it->value = value;
        } else {
          model.push_back({name, value});
        }
        break;
      case 3: {
        const auto it = modelAt(name);
        EXPECT_EQ(r.RemoveName(name), it != model.end());
        if (it != model.end()) model.erase(it);
        break;
      }
      case 4: {
        std::size_t expected = 0;
        for (auto it = model.begin(); it != model.end();) {
          if (it->value == value) {
            it = model.erase(it);
            ++expected;
          } else {
            ++it;
          }
        }
        // The model's count of matching entries must equal what the registry removed in one pass
        // with all set.
        EXPECT_EQ(r.RemoveValue(value, true), expected);
        break;
      }
      default:
        break;
    }
    // Every name is checked after every step; ASSERT stops at the first disagreement, and the
    // message gives the step and name to replay it.
    for (const char* n : names) {
      const auto it = modelAt(n);
      ASSERT_EQ(r.Find(n), it == model.end() ? std::nullopt : std::optional<int>(it->value))
          << "after step " << step << ", name " << n;
    }
  }
}

TEST(NameRegistry, ValuesAreRemovedOneAtATimeOrAllAtOnce) {
  TNameRegistry<int> r;
  for (int v : {1, 2, 1, 3, 1}) r.Append("n" + std::to_string(v), v);
  // Only the earliest 1 goes, leaving 2, 1, 3, 1; then all=true takes the remaining two.
  EXPECT_EQ(r.RemoveValue(1, false), 1u);
  EXPECT_EQ(r.Values(), (std::vector<int>{2, 1, 3, 1}));
  EXPECT_EQ(r.RemoveValue(1, true), 2u);
  EXPECT_EQ(r.Values(), (std::vector<int>{2, 3}));
  EXPECT_EQ(r.RemoveValue(7, true), 0u);
}

TEST(NameRegistry, ARegistryByNameStaysSortedWhateverTheOrderOfAdding) {
  TNameRegistry<std::string> r(TRegistryOrder::ByName);
  // Alpha and alpha compare equal; Alpha was added first, and a later equal name is placed after
  // it.
  for (const char* n : {"delta", "Alpha", "charlie", "BRAVO", "alpha"}) r.Append(n, n);
  EXPECT_EQ(r.Values(), (TStrings{"Alpha", "alpha", "BRAVO", "charlie", "delta"}));
  EXPECT_EQ(r.Find("ALPHA"), "Alpha");  // the earlier of equal names
  EXPECT_FALSE(r.Insert("Charlie", "x"));
  r.Put("DELTA", "d");
  // Removes the earlier of the two, Alpha, leaving alpha; the Put above replaced delta's value
  // with d.
  EXPECT_TRUE(r.RemoveName("alpha"));
  EXPECT_EQ(r.Values(), (TStrings{"alpha", "BRAVO", "charlie", "d"}));
  EXPECT_EQ(r.Find("Echo"), std::nullopt);
  EXPECT_EQ(r.Find(""), std::nullopt);
}

TEST(NameRegistry, ACheckAndAnAddUnderOneLockAreNotSplitByOtherThreads) {
  TNameRegistry<int> r;
  auto addOnce = [&](int v) {
    // The check for v and the add run under one lock, so no other thread can add v between them.
    r.Locked([&](const auto& entries, auto add) {
      for (const auto& e : entries) {
        if (e.Value == v) return;
      }
      add("v" + std::to_string(v), v);
    });
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int v = 0; v < 200; ++v) {
        addOnce(v);
        // Looked up with an upper-case V: whichever thread added the entry, it is found without
        // regard to case.
        EXPECT_EQ(r.Find("V" + std::to_string(v)), v);
      }
    });
  }
  for (auto& t : threads) t.join();
  // Four threads tried each of the 200 values, yet each was added once.
  EXPECT_EQ(r.Values().size(), 200u);
}

TEST(NameRegistry, EachTagHasItsOwnProcessRegistry) {
  // Local tag types are distinct, so each names its own never-destroyed registry.
  struct TagA;
  struct TagB;
  TNameRegistry<int>& a = ProcessRegistry<TagA, int>();
  TNameRegistry<int>& b = ProcessRegistry<TagB, int>();
  a.Put("x", 1);
  EXPECT_EQ(&a, (&ProcessRegistry<TagA, int>()));
  EXPECT_EQ(a.Find("X"), 1);
  EXPECT_EQ(b.Find("x"), std::nullopt);
  a.Clear();
}

}  // namespace
}  // namespace vor
