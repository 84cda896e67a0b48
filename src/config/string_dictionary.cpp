// SPDX-License-Identifier: MIT
#include "config/string_dictionary.h"

namespace varnox {

// Keeps texts in a hash map whose transparent Hash lets both methods search without building a
// std::string.
void StringDictionary::add(std::string_view key, std::string_view value) {
  if (entries_.find(key) == entries_.end())
    entries_.emplace(std::string(key), std::string(value));
}

std::optional<std::string_view> StringDictionary::find(std::string_view key) const {
  const auto entry = entries_.find(key);
  if (entry == entries_.end())
    return std::nullopt;
  // The view points into the stored entry; later calls of add leave it valid.
  return std::string_view(entry->second);
}

} // namespace varnox
