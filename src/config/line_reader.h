// SPDX-License-Identifier: MIT
// Splits file text into the lines both file formats read: at most 255
// characters each, a longer line being read on as the next one.
#pragma once

#include <optional>
#include <string_view>

namespace varnox {

class LineReader {
public:
  explicit LineReader(std::string_view text) : rest_(text) {}
  // The next line without its line feed, cut at a NUL byte as a text is;
  // absent at the end of the text.
  [[nodiscard]] std::optional<std::string_view> next();
  // Skips whitespace, line ends included, before the next line.
  void skipBlanks();

private:
  std::string_view rest_;
};

} // namespace varnox
