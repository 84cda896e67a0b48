// SPDX-License-Identifier: MIT
// An owning dictionary of texts with exact, case-sensitive keys.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace varnox {

class StringDictionary {
public:
  // Stores the pair unless the key is present already: the first definition wins.
  void add(std::string_view key, std::string_view value);
  // The stored value, or absent. An absent value differs from a stored empty text.
  [[nodiscard]] std::optional<std::string_view> find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  bool operator==(const StringDictionary&) const = default;

private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

} // namespace varnox
