// SPDX-License-Identifier: MIT
#include "config/line_reader.h"

#include "config/text_routines.h"

namespace varnox {

// Hands out a text line by line from the shrinking rest_, with line_ moved on at each line feed
// consumed.
std::optional<std::string_view> LineReader::next() {
  if (rest_.empty())
    return std::nullopt;
  std::string_view line = rest_.substr(0, maxLineLength);
  line = line.substr(0, line.find('\n'));
  rest_.remove_prefix(line.size());
  lastLine_ = line_;
  lastCut_ = line.size() == maxLineLength && !rest_.empty() && rest_.front() != '\n';
  // A line of exactly 255 characters leaves its line feed behind, so the next call returns an
  // empty line with the same number.
  if (!rest_.empty() && rest_.front() == '\n' && line.size() < maxLineLength) {
    rest_.remove_prefix(1);
    ++line_;
  }
  return line.substr(0, line.find('\0'));
}

void LineReader::skipBlanks() {
  while (!rest_.empty() && isBlank(rest_.front())) {
    if (rest_.front() == '\n')
      ++line_;
    rest_.remove_prefix(1);
  }
}

} // namespace varnox
