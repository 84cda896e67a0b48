// SPDX-License-Identifier: MIT
// A small reader of POSIX shell token recognition, used by the fuzz targets to
// check that quoted values reach a command as their own bytes. It knows
// quoting (single, double, backslash, backslash-newline), operators,
// descriptor numbers and command substitution ($(...) and backquotes, read
// recursively). It expands nothing: characters that would act (globbing,
// parameters) are marked instead. Reserved words and assignments are not
// told apart from words: they act only where a command name stands, and a
// value standing there is run as the program anyway.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varnox::fuzz {

// One character of a shell line. A value character stands for itself
// wherever it is: that is what correct quoting must achieve for the bytes of a
// value, so a line built with quoting must read the same as the template's
// text with the values' characters marked.
struct ShellChar {
  char c;
  bool value;
};

struct ShellToken {
  enum class Kind { Word, IoNumber, Operator };
  Kind kind;
  // A word's characters that stand for themselves as they are; one that acts
  // behind '\x01'; a command substitution as its own tokens between '\x02'
  // and '\x03'.
  std::string text;
  bool operator==(const ShellToken&) const = default;
};

struct ShellParse {
  std::vector<ShellToken> tokens;
  // False when a quote or a substitution is still open at the end.
  bool complete = true;
  // True when substitutions nest deeper than the reader follows; the rest of
  // the line is then left unread.
  bool tooDeep = false;
  bool operator==(const ShellParse&) const = default;
};

[[nodiscard]] ShellParse parseShell(std::span<const ShellChar> line);
[[nodiscard]] ShellParse parseShell(std::string_view line);

// A readable form for the message of a failed property.
[[nodiscard]] std::string describe(const ShellParse& parse);

} // namespace varnox::fuzz
