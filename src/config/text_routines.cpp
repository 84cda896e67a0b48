// SPDX-License-Identifier: MIT
#include "config/text_routines.h"

#include <algorithm>
#include <climits>

namespace varnox {

std::string& trimLine(std::string& text) {
  // Leading line feeds count as whitespace here, so they must be dropped before the search for the
  // first line feed, or a text that starts with an empty line would be cut to nothing.
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  text.erase(text.begin(), first);
  if (const std::size_t lineFeed = text.find('\n'); lineFeed != std::string::npos)
    text.resize(lineFeed);
  // Running after the cut, this also removes blanks that stood before the line feed: "  ab \ncd"
  // becomes "ab".
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

std::string& stripComment(std::string& text) {
  // Most lines hold no ";" at all: one quick search settles them.
  if (text.find(';') == std::string::npos)
    return text;
  bool inQuotes = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In `"a;b" ;c` the first semicolon is kept and the second cuts. A quote without a partner
    // keeps the flag set, and with it every later semicolon up to the next quote.
    if (text[i] == '"' || text[i] == '\'')
      inQuotes = !inQuotes;
    else if (text[i] == ';' && !inQuotes) {
      text.resize(i);
      break;
    }
  }
  return text;
}

std::string textModeContents(std::string_view raw) {
  // Without a Ctrl-Z, find returns npos and substr keeps the whole text.
  raw = raw.substr(0, raw.find('\x1a'));
  std::string text;
  text.reserve(raw.size());
  // Copy the stretches between carriage returns whole.
  for (std::size_t start = 0; start < raw.size();) {
    // After the last carriage return, min turns npos into the text's size, so the final stretch is
    // copied and `start` then lies past the end.
    const std::size_t end = std::min(raw.find('\r', start), raw.size());
    text.append(raw, start, end - start);
    start = end + 1;
  }
  return text;
}

namespace {
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
} // namespace

// Both the word and `rest` stay views into the caller's text. From "VIEW  0,1 x" it returns "VIEW"
// and leaves "0,1 x"; leading whitespace yields an empty word.
std::string_view takeWord(std::string_view& rest) {
  std::size_t end = 0;
  while (end < rest.size() && !isBlank(rest[end]))
    ++end;
  const std::string_view word = rest.substr(0, end);
  while (end < rest.size() && isBlank(rest[end]))
    ++end;
  rest.remove_prefix(end);
  return word;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because std::equal gets no end for `b` and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upper(x) == upper(y); });
}

std::string toUpperAscii(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), upper);
  return result;
}

long parseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && isBlank(text[i]))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    negative = text[i++] == '-';
  long long value = 0;
  // Capping at 2147483648 in each step keeps long digit strings from overflowing, yet leaves room
  // for the lowest negative value, -2147483648. The clamp below brings a positive result down to
  // 2147483647.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL + INT_MAX);
  value = negative ? -value : value;
  return static_cast<long>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace varnox
