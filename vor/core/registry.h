// TNameRegistry: a process-wide table of entries under names compared ASCII case-insensitively.
//
// Contract:
// - Every operation is safe from any thread; each takes the registry's own lock for its duration.
// - Entries keep the order they were added in, or stay sorted by name (TRegistryOrder::ByName,
//   ASCII case-insensitive) when the registry is made so. Lookups find the earliest entry of a
//   name, in constant time on average (a hashed index, rebuilt after a removal) or by binary
//   search (ByName).
// - Registries are reached through ProcessRegistry<Tag, T>(), which builds each on first use and
//   never destroys it: classes register and look up while statics are being destroyed, and timers
//   and sockets may outlive them.
// - Values are copied out; a registry of pointers does not own what they point to.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vor/core/strings.h"

namespace vor {

enum class TRegistryOrder { Added, ByName };

template <class T>
class TNameRegistry {
 public:
  struct TEntry {
    std::string Name;
    T Value;
  };

  explicit TNameRegistry(TRegistryOrder anOrder = TRegistryOrder::Added) : order_(anOrder) {}
  TNameRegistry(const TNameRegistry&) = delete;
  TNameRegistry& operator=(const TNameRegistry&) = delete;

  // Adds an entry even when the name is there already (the earlier one keeps being found).
  void Append(std::string_view aName, T aValue) {
    std::lock_guard<std::mutex> g(mutex_);
    Place(aName, std::move(aValue));
  }
  // Adds an entry unless one of that name is there; answers whether it was added.
  bool Insert(std::string_view aName, T aValue) {
    std::lock_guard<std::mutex> g(mutex_);
    if (At(aName) != entries_.end()) return false;
    Place(aName, std::move(aValue));
    return true;
  }
  // Replaces the value of the entry of that name, or adds one.
  void Put(std::string_view aName, T aValue) {
    std::lock_guard<std::mutex> g(mutex_);
    if (auto it = At(aName); it != entries_.end()) {
      it->Value = std::move(aValue);
    } else {
      Place(aName, std::move(aValue));
    }
  }

  std::optional<T> Find(std::string_view aName) const {
    std::lock_guard<std::mutex> g(mutex_);
    const auto it = At(aName);
    if (it == entries_.end()) return std::nullopt;
    return it->Value;
  }
  // The values, in the registry's order.
  std::vector<T> Values() const {
    std::lock_guard<std::mutex> g(mutex_);
    std::vector<T> out;
    out.reserve(entries_.size());
    for (const TEntry& e : entries_) out.push_back(e.Value);
    return out;
  }

  // Removes the earliest entry of that name; answers whether there was one.
  bool RemoveName(std::string_view aName) {
    std::lock_guard<std::mutex> g(mutex_);
    const auto it = At(aName);
    if (it == entries_.end()) return false;
    entries_.erase(it);
    indexed_ = false;
    return true;
  }
  // Removes the earliest entry holding aValue, or every one when `all`; answers how many went.
  std::size_t RemoveValue(const T& aValue, bool all) {
    std::lock_guard<std::mutex> g(mutex_);
    std::size_t removed = 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (it->Value == aValue) {
        it = entries_.erase(it);
        indexed_ = false;
        ++removed;
        if (!all) break;
      } else {
        ++it;
      }
    }
    return removed;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    entries_.clear();
    index_.clear();
  }

  // Runs fn(entries, add) under the lock, for a check and an update that must not be separated:
  // `entries` is the table (read-only), `add(name, value)` adds an entry in the registry's order.
  // fn must not use this registry otherwise.
  template <class Fn>
  decltype(auto) Locked(Fn&& fn) {
    std::lock_guard<std::mutex> g(mutex_);
    const std::vector<TEntry>& entries = entries_;
    auto add = [this](std::string_view aName, T aValue) { Place(aName, std::move(aValue)); };
    return std::forward<Fn>(fn)(entries, add);
  }

 private:
  using TIter = typename std::vector<TEntry>::const_iterator;

  // The index of an Added-order registry: a name (ASCII case-insensitive) to the position of its
  // earliest entry.
  struct TNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view aName) const {
      uint64_t h = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
      for (const char c : aName) {
        const auto b = static_cast<unsigned char>(c);
        h = (h ^ (b >= 'A' && b <= 'Z' ? b + 32u : b)) * 1099511628211ull;
      }
      return static_cast<std::size_t>(h ^ (h >> 32));
    }
  };
  struct TNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
  };

  TIter At(std::string_view aName) const {
    if (order_ == TRegistryOrder::ByName) {
      const auto it = LowerBound(aName);
      return it != entries_.end() && SameText(it->Name, aName) ? it : entries_.end();
    }
    if (!indexed_) {
      // After a removal the positions have moved: made again, the earliest entry of a name first.
      index_.clear();
      for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].Name, i);
      indexed_ = true;
    }
    const auto found = index_.find(aName);
    return found == index_.end() ? entries_.end() : entries_.begin() + static_cast<std::ptrdiff_t>(found->second);
  }
  typename std::vector<TEntry>::iterator At(std::string_view aName) {
    const auto it = std::as_const(*this).At(aName);
    return entries_.begin() + (it - entries_.cbegin());
  }
  TIter LowerBound(std::string_view aName) const {
    return std::lower_bound(entries_.begin(), entries_.end(), aName,
                            [](const TEntry& e, std::string_view n) { return CompareText(e.Name, n) < 0; });
  }
  void Place(std::string_view aName, T aValue) {
    if (order_ == TRegistryOrder::ByName) {
      // After the entries of the same name, so that the earliest added stays the one found.
      const auto it = std::upper_bound(entries_.cbegin(), entries_.cend(), aName,
                                       [](std::string_view n, const TEntry& e) { return CompareText(n, e.Name) < 0; });
      entries_.insert(it, TEntry{std::string(aName), std::move(aValue)});
    } else {
      entries_.push_back(TEntry{std::string(aName), std::move(aValue)});
      // An existing entry of the name keeps its place in the index (the earliest is found).
      if (indexed_) index_.emplace(entries_.back().Name, entries_.size() - 1);
    }
  }

  const TRegistryOrder order_;
  mutable std::mutex mutex_;
  std::vector<TEntry> entries_;
  mutable std::unordered_map<std::string, std::size_t, TNameHash, TNameEqual> index_;
  mutable bool indexed_ = true;
};

// The process's registry for Tag: built on first use with anOrder, never destroyed.
template <class Tag, class T, TRegistryOrder anOrder = TRegistryOrder::Added>
TNameRegistry<T>& ProcessRegistry() {
  static auto* registry = new TNameRegistry<T>(anOrder);
  return *registry;
}

}  // namespace vor
