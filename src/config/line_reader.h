// SPDX-License-Identifier: MIT
// Splits file text into the lines both file formats read: at most 255
// characters each, a longer line being read on as the next one.
#pragma once

#include <cstddef>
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

  // The number (from 1) of the line of the text on which the line last
  // returned by next() starts.
  [[nodiscard]] std::size_t lineNumber() const { return lastLine_; }
  // True when the line last returned was cut at 255 characters: the rest of
  // the text's line follows as the next one.
  [[nodiscard]] bool lineWasCut() const { return lastCut_; }

private:
  std::string_view rest_;
  std::size_t line_ = 1;
  std::size_t lastLine_ = 0;
  bool lastCut_ = false;
};

} // namespace varnox
