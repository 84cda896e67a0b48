// SPDX-License-Identifier: MIT
// The language reader and the escape decoder on arbitrary bytes. Checked:
// reading is deterministic; every key is the first word of a line in
// capitals, never a comment; every text fits a line and holds no NUL; the
// decoder never lengthens a text, never leaves a NUL in a text that had
// none, leaves a text without backslashes as it is, and gives back every
// byte written as a hex escape.
#include <algorithm>
#include <set>
#include <string>

#include "config/language_reader.h"
#include "config/line_reader.h"
#include "config/text_routines.h"
#include "fuzz_support.h"

namespace {

using varnox::fuzz::require;

void checkMessages(const std::string& contents, const varnox::StringDictionary& messages) {
  std::set<std::string> found;
  varnox::LineReader lines(contents);
  while (const auto line = lines.next()) {
    const auto start = std::find_if_not(line->begin(), line->end(), varnox::isBlank);
    const auto end = std::find_if(start, line->end(), varnox::isBlank);
    const std::string key = varnox::toUpperAscii(std::string_view(start, end));
    const auto text = messages.find(key);
    if (!text)
      continue;
    require(!key.empty() && key.front() != ';' && key.front() != '%', "a comment or empty key was stored");
    require(text->size() <= varnox::maxLineLength, "a message is longer than a line");
    require(text->find('\0') == std::string_view::npos, "a message holds a NUL");
    found.insert(key);
  }
  require(found.size() == messages.size(), "a key is no first word of a line");
}

// Texts reach the decoder from lines, which end at a NUL; raw NULs are
// checked apart: the decoder must not add any.
void checkDecoder(std::string_view raw) {
  const std::string written(varnox::fuzz::upToNul(raw));
  std::string text = written;
  const std::string* const same = &varnox::decodeEscapes(text);
  require(same == &text, "decodeEscapes does not give back the same text");
  require(text.size() <= written.size(), "decodeEscapes made a text longer");
  require(text.find('\0') == std::string::npos, "decodeEscapes left a NUL");
  if (written.find('\\') == std::string::npos)
    require(text == written, "decodeEscapes changed a text without backslashes");

  // Every byte but NUL written as \xHH, in either case, comes back.
  std::string encoded;
  for (const char c : written) {
    const auto byte = static_cast<unsigned char>(c);
    const char* digits = byte % 2 == 0 ? "0123456789abcdef" : "0123456789ABCDEF";
    encoded += byte % 3 == 0 ? "\\X" : "\\x";
    encoded += digits[byte >> 4];
    encoded += digits[byte & 15];
  }
  require(varnox::decodeEscapes(encoded) == written, "a \\xHH escape does not give its byte");

  std::string whole(raw);
  varnox::decodeEscapes(whole);
  require(whole.size() <= raw.size(), "decodeEscapes made a text longer");
  require(std::count(whole.begin(), whole.end(), '\0') <= std::count(raw.begin(), raw.end(), '\0'),
          "decodeEscapes made a NUL");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = varnox::fuzz::asText(data, size);
  const std::string contents = varnox::textModeContents(raw);
  varnox::StringDictionary first;
  varnox::StringDictionary second;
  varnox::parseLanguage(contents, first);
  varnox::parseLanguage(contents, second);
  require(first == second, "messages differ between two reads");
  checkMessages(contents, first);
  checkDecoder(raw);
  return 0;
}
