// SPDX-License-Identifier: MIT
// The value of an archiver section's TRY key: a quicker first attempt at a
// command that only reads the archive.
//
//   TRY VIEW 0,1 unzip -l %a
//
// is the command word (VIEW or TEST), the exit statuses that mean the attempt
// did the command, and a command template. When the command runs on the
// whole archive (no file argument, no list file), the attempt runs first with
// its standard error discarded; with one of the statuses the command is done,
// otherwise the command's own template runs as if there were no attempt. Only
// reading commands have one: an attempt that fails half-way must leave
// nothing behind for the command's own template to meet.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace varnox {

struct TryLine {
  // "VIEW" or "TEST", as written.
  std::string_view command;
  std::vector<int> statuses;
  std::string_view commandTemplate;

  [[nodiscard]] bool accepts(int status) const;
};

// The parts of a TRY value; absent when it is not of that form: a command
// word other than VIEW or TEST, a status list that is not numbers from 0 to
// 255 separated by commas, or no template.
[[nodiscard]] std::optional<TryLine> parseTryLine(std::string_view value);

} // namespace varnox
