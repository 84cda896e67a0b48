// SPDX-License-Identifier: MIT
// Small in-place text routines shared by the readers and the command processor.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnox {

// True for the characters 9 to 13 and the blank.
[[nodiscard]] constexpr bool isBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Drops leading whitespace, ends the text at its first line feed, then removes
// trailing blanks (tabs stay). Returns the same text.
std::string& trimLine(std::string& text);

// Cuts the text at the first ";" outside quotes. Double quotes and apostrophes
// flip one shared in-quotes flag and stay in the text. Returns the same text.
std::string& stripComment(std::string& text);

// The file as a text stream reads it: carriage returns dropped, ended by the
// first Ctrl-Z.
[[nodiscard]] std::string textModeContents(std::string_view raw);

// Takes the first word of `rest` (up to whitespace) and the whitespace after
// it off the front, and returns the word.
std::string_view takeWord(std::string_view& rest);

// Case-insensitive comparison of ASCII letters.
[[nodiscard]] bool equalsIgnoringCase(std::string_view a, std::string_view b);
[[nodiscard]] std::string toUpperAscii(std::string_view text);

// Reads a decimal number as atoi does: leading whitespace, an optional sign,
// digits up to the first other character; no digits give 0. Saturates at the
// limits of a 32-bit number.
[[nodiscard]] long parseDecimal(std::string_view text);

// The value of one hexadecimal digit of either case; any other character is 0.
[[nodiscard]] constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return 0;
}

// The longest line the file formats hold; a longer one is read on as the next.
inline constexpr std::size_t maxLineLength = 255;

} // namespace varnox
