// SPDX-License-Identifier: MIT
#include "config/language_reader.h"

#include "config/line_reader.h"
#include "config/text_routines.h"

namespace varnox {
namespace {

// The character a one-letter escape stands for, or absent for no escape.
constexpr std::optional<char> simpleEscape(char c) {
  switch (c) {
  case '"': return '"';
  case '\'': return '\'';
  case '?': return '?';
  case '\\': return '\\';
  case 'a': return '\a';
  case 'b': return '\b';
  case 'f': return '\f';
  case 'n': return '\n';
  case 'r': return '\r';
  case 't': return '\t';
  case 'v': return '\v';
  default: return std::nullopt;
  }
}

void parseLine(std::string_view line, StringDictionary& messages) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i]))
    ++i;
  const std::size_t keyStart = i;
  while (i < line.size() && !isBlank(line[i]))
    ++i;
  // Keys are stored in capitals because the dictionary compares them exactly: "menu Text" is filed
  // under "MENU".
  const std::string key = toUpperAscii(line.substr(keyStart, i - keyStart));
  if (key.empty() || key.front() == ';' || key.front() == '%')
    return;
  while (i < line.size() && isBlank(line[i]))
    ++i;

  std::string value(line.substr(i));
  // Trailing blanks have to go before the quote test, which expects a closing quote to be the very
  // last character.
  trimLine(value);
  if (!value.empty() && value.front() == '"') {
    // A lone quote is both first and last character; the size test leaves it to the erase below,
    // which gives an empty text.
    if (value.size() > 1 && value.back() == '"')
      value.pop_back();
    value.erase(0, 1);
  }
  // Decoding comes after trimming and unquoting, so a blank or quote written as an escape, such as
  // a final \x20, stays in the message.
  messages.add(key, decodeEscapes(value));
}

} // namespace

// Reading and writing share one buffer: every step consumes at least as many characters as it
// writes, so `out` never overtakes `in`.
std::string& decodeEscapes(std::string& text) {
  std::size_t out = 0;
  std::size_t in = 0;
  const std::size_t size = text.size();
  while (in < size) {
    const char c = text[in];
    // A backslash at the very end has no code after it and is copied as it stands.
    if (c != '\\' || in + 1 == size) {
      text[out++] = c;
      ++in;
      continue;
    }
    const char code = text[in + 1];
    // Four characters are consumed whatever follows: \x41 gives 4 * 16 + 1 = 65, "A", while \x4 at
    // the end of the text counts the absent digit as 0 and gives 64, "@". `in` may then pass
    // `size`, which simply ends the loop.
    if (code == 'x' || code == 'X') {
      const int high = in + 2 < size ? hexDigitValue(text[in + 2]) : 0;
      const int low = in + 3 < size ? hexDigitValue(text[in + 3]) : 0;
      in += 4;
      const char byte = static_cast<char>(high * 16 + low);
      if (byte == '\0')
        break;
      text[out++] = byte;
    } else {
      text[out++] = simpleEscape(code).value_or('\\');
      in += 2;
    }
  }
  text.resize(out);
  return text;
}

void parseLanguage(std::string_view contents, StringDictionary& messages) {
  LineReader lines(contents);
  while (const auto line = lines.next())
    parseLine(*line, messages);
}

} // namespace varnox
