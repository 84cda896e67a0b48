// SPDX-License-Identifier: MIT
// A command line built from a template: the template's own text and the values
// put into it are kept apart, so values stay whole in the argument vector, are
// quoted on the way to a shell, and never decide whether a shell is needed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace varnox {

class CommandLine {
public:
  CommandLine() = default;
  // A line taken as it stands from the configuration: all of it is text.
  [[nodiscard]] static CommandLine fromText(std::string_view text);

  // Text from the configuration, split at spaces.
  void appendText(std::string_view text);
  // A value from the command line or the file system, kept whole.
  void appendValue(std::string_view value);
  // Ends the current word (between the words of a value list).
  void appendBreak();

  // The expanded line as one text, values inserted as they are.
  [[nodiscard]] std::string text() const;
  // True when the configuration's text redirects input or output: a ">" or
  // "<" outside quotes, where the shell's quote characters (platform::isShellQuote)
  // flip one shared flag.
  [[nodiscard]] bool redirects() const;
  // The words of the child's argument vector; no word is ever empty.
  [[nodiscard]] std::vector<std::string> words() const;
  // The line for the platform's shell: the text as written, every value
  // quoted where it stands.
  [[nodiscard]] std::string shellText() const;
  // The same, with the value the platform's shell cannot take safely, if any.
  [[nodiscard]] platform::ShellLine shellLine() const;
  [[nodiscard]] bool empty() const { return segments_.empty(); }

private:
  enum class Kind { Text, Value, Break };
  struct Segment {
    Kind kind;
    std::string content;
  };
  std::vector<Segment> segments_;
};

// Quotes a value as a word of its own for the platform's shell. For /bin/sh:
// unless it holds only letters, digits and "_./:@%+=,-", and not digits
// alone, in single quotes, an embedded "'" written as '\''.
[[nodiscard]] std::string shellQuote(std::string_view value);

} // namespace varnox
