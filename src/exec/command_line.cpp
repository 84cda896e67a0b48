// SPDX-License-Identifier: MIT
#include "exec/command_line.h"

#include <utility>

#include "platform/platform.h"

namespace varnox {

CommandLine CommandLine::fromText(std::string_view text) {
  CommandLine line;
  line.appendText(text);
  return line;
}

void CommandLine::appendText(std::string_view text) {
  // Empty text adds no segment, so a line built from nothing still counts as empty().
  if (!text.empty())
    segments_.push_back({Kind::Text, std::string(text)});
}

// An empty value does add a segment: empty() turns false and shellLine() passes the value on,
// though words() makes no word of it.
void CommandLine::appendValue(std::string_view value) { segments_.push_back({Kind::Value, std::string(value)}); }

void CommandLine::appendBreak() { segments_.push_back({Kind::Break, {}}); }

std::string CommandLine::text() const {
  std::string result;
  for (const Segment& segment : segments_)
    result += segment.kind == Kind::Break ? std::string(" ") : segment.content;
  return result;
}

bool CommandLine::redirects() const {
  bool inQuotes = false;
  for (const Segment& segment : segments_) {
    // Values are skipped, so a file named "a>b" never calls for a shell. The quote flag lives
    // outside the loop, so a quote opened before a value is still open after it.
    if (segment.kind != Kind::Text)
      continue;
    for (const char c : segment.content) {
      if (platform::isShellQuote(c))
        inQuotes = !inQuotes;
      else if (!inQuotes && (c == '>' || c == '<'))
        return true;
    }
  }
  return false;
}

std::vector<std::string> CommandLine::words() const {
  std::vector<std::string> result;
  std::string word;
  const auto endWord = [&] {
    if (!word.empty())
      result.push_back(std::move(word));
    // A moved-from string has no specified content, so it is cleared before the next word is
    // gathered.
    word.clear();
  };
  for (const Segment& segment : segments_) {
    if (segment.kind == Kind::Value) {
      // The value joins whatever word is being built, and its spaces do not split it: the text
      // "-o" followed by the value "my file" gives the single word "-omy file".
      word += segment.content;
    } else if (segment.kind == Kind::Break) {
      endWord();
    } else {
      for (const char c : segment.content) {
        if (c == ' ')
          endWord();
        else
          word += c;
      }
    }
  }
  // The last word has no space or break behind it, so it is stored here.
  endWord();
  return result;
}

std::string CommandLine::shellText() const { return shellLine().text; }

platform::ShellLine CommandLine::shellLine() const {
  std::vector<platform::ShellPiece> pieces;
  pieces.reserve(segments_.size());
  for (const Segment& segment : segments_) {
    // A break goes out as plain text, not as a value, so that it is left unquoted and still
    // separates two words.
    if (segment.kind == Kind::Break)
      pieces.push_back({false, " "});
    else
      pieces.push_back({segment.kind == Kind::Value, segment.content});
  }
  return platform::shellLine(pieces);
}

std::string shellQuote(std::string_view value) { return platform::shellQuote(value); }

} // namespace varnox
