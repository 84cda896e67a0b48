// SPDX-License-Identifier: MIT
// The configuration reader on arbitrary file bytes. Checked: text mode drops
// every carriage return and stops at Ctrl-Z; reading is deterministic; every
// stored text fits the format's 255-character lines, holds no NUL or line
// feed and is trimmed as a value is; and every setting's key comes from a word
// of a line.
#include <set>
#include <string>

#include "config/config_reader.h"
#include "config/line_reader.h"
#include "config/text_routines.h"
#include "fuzz_support.h"

namespace {

using varnox::fuzz::require;

void checkStoredText(const std::string& text) {
  require(text.size() <= varnox::maxLineLength, "a stored text is longer than a line");
  require(text.find('\0') == std::string::npos, "a stored text holds a NUL");
  require(text.find('\n') == std::string::npos, "a stored text holds a line feed");
  std::string trimmed = text;
  require(varnox::trimLine(trimmed) == text, "a stored text is not trimmed");
}

void checkDefinition(const varnox::ArchiverDefinition& d) {
  for (const auto* field :
       {&d.name, &d.extension, &d.ident, &d.listPrefix, &d.addCommand, &d.extractCommand, &d.viewCommand,
        &d.deleteCommand, &d.addCommentCommand, &d.freshenCommand, &d.updateCommand, &d.testCommand})
    for (const std::string& variant : *field)
      checkStoredText(variant);
}

// Every key is "SYSTEM." and a word of some line in capitals: look each word
// up, and the keys found must be all there are. The word is empty for a
// qualifier that stands alone.
void checkSettings(const std::string& contents, const varnox::StringDictionary& settings) {
  std::set<std::string> found;
  if (const auto value = settings.find("SYSTEM.")) {
    found.insert("SYSTEM.");
    checkStoredText(std::string(*value));
  }
  varnox::LineReader lines(contents);
  lines.skipBlanks();
  while (const auto line = lines.next()) {
    for (std::size_t i = 0; i < line->size();) {
      std::size_t end = i;
      while (end < line->size() && !varnox::isBlank((*line)[end]))
        ++end;
      const std::string key = "SYSTEM." + varnox::toUpperAscii(line->substr(i, end - i));
      if (const auto value = settings.find(key)) {
        found.insert(key);
        checkStoredText(std::string(*value));
      }
      i = end + 1;
    }
    lines.skipBlanks();
  }
  require(found.size() == settings.size(), "a setting's key is no word of the file");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw = varnox::fuzz::asText(data, size);
  const std::string contents = varnox::textModeContents(raw);
  require(contents.find_first_of("\r\x1a") == std::string::npos, "text mode kept a carriage return or Ctrl-Z");
  require(contents.size() <= raw.size(), "text mode added bytes");
  require(varnox::textModeContents(contents) == contents, "text mode changes its own result");

  const varnox::ParsedConfig first = varnox::parseConfig(contents);
  const varnox::ParsedConfig second = varnox::parseConfig(contents);
  require(first.settings == second.settings, "settings differ between two reads");
  require(first.archivers == second.archivers, "definitions differ between two reads");
  require(first.unknownEndLines == second.unknownEndLines, "END lines counted differently");

  for (const varnox::ArchiverDefinition& definition : first.archivers)
    checkDefinition(definition);
  checkSettings(contents, first.settings);
  return 0;
}
