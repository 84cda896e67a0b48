// SPDX-License-Identifier: MIT
#include "config/config_reader.h"

#include <array>
#include <string>
#include <utility>

#include "config/line_reader.h"
#include "config/text_routines.h"

namespace varnox {
namespace {

enum class Section { None, System, Archiver };

using Field = ArchiverDefinition::Variants ArchiverDefinition::*;

struct KeyRow {
  std::string_view keyword;
  Field field; // null for a key whose value is read and discarded
};

// The keys of an archiver section, ARCHIVER itself excluded.
constexpr std::array<KeyRow, 12> archiverKeys = {{
    {"EXTENSION", &ArchiverDefinition::extension},
    {"IDENT", &ArchiverDefinition::ident},
    {"LISTPREFIX", &ArchiverDefinition::listPrefix},
    {"ADD", &ArchiverDefinition::addCommand},
    {"EXTRACT", &ArchiverDefinition::extractCommand},
    {"VIEW", &ArchiverDefinition::viewCommand},
    {"DELETE", &ArchiverDefinition::deleteCommand},
    {"ADDCOMMENT", &ArchiverDefinition::addCommentCommand},
    {"FRESHEN", &ArchiverDefinition::freshenCommand},
    {"UPDATE", &ArchiverDefinition::updateCommand},
    {"TEST", &ArchiverDefinition::testCommand},
    {"EFFICIENCY", nullptr},
}};

// Takes the first word of `rest` and the whitespace after it off the front.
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

const KeyRow* findArchiverKey(std::string_view word) {
  for (const KeyRow& row : archiverKeys)
    if (equalsIgnoringCase(row.keyword, word))
      return &row;
  return nullptr;
}

class ConfigParser {
public:
  ParsedConfig finish() { return std::move(result_); }
  void handleLine(std::string_view line);

private:
  void handleEnd(std::string_view remainder);
  void setStaged(Field field, std::optional<std::size_t> variant, std::string_view rest);
  void handleSystemSetting(std::string_view word, std::string_view rest);

  ParsedConfig result_;
  ArchiverDefinition staged_;
  Section section_ = Section::None;
};

void ConfigParser::handleLine(std::string_view line) {
  if (line.empty() || line.front() == ';' || line.front() == '%')
    return;
  std::string_view rest = line;
  std::string_view word = takeWord(rest);
  if (equalsIgnoringCase(word, "END"))
    return handleEnd(rest);

  std::optional<std::size_t> variant;
  if (equalsIgnoringCase(word, "DOS")) {
    variant = 0;
    word = takeWord(rest);
  }
  if (equalsIgnoringCase(word, "OS2")) {
    variant = 1;
    word = takeWord(rest);
  }

  if (section_ != Section::Archiver && equalsIgnoringCase(word, "ARCHIVER")) {
    setStaged(&ArchiverDefinition::name, variant, rest);
    section_ = Section::Archiver;
  } else if (const KeyRow* key = section_ == Section::Archiver ? findArchiverKey(word) : nullptr) {
    if (key->field != nullptr)
      setStaged(key->field, variant, rest);
  } else if (equalsIgnoringCase(word, "SYSTEM")) {
    if (equalsIgnoringCase(takeWord(rest), "SECTION"))
      section_ = Section::System;
  } else if (section_ == Section::System) {
    handleSystemSetting(word, rest);
  }
}

void ConfigParser::handleEnd(std::string_view remainder) {
  if (equalsIgnoringCase(remainder, "ARCHIVER")) {
    result_.archivers.push_back(std::exchange(staged_, {}));
  } else if (!equalsIgnoringCase(remainder, "SYSTEM SECTION")) {
    ++result_.unknownEndLines;
  }
  section_ = Section::None;
}

void ConfigParser::setStaged(Field field, std::optional<std::size_t> variant, std::string_view rest) {
  std::string value(rest);
  stripComment(value);
  trimLine(value);
  if (variant)
    (staged_.*field)[*variant] = value;
  else
    (staged_.*field) = {value, value};
}

void ConfigParser::handleSystemSetting(std::string_view word, std::string_view rest) {
  std::string value(rest);
  trimLine(value);
  result_.settings.add("SYSTEM." + toUpperAscii(word), value);
}

} // namespace

ParsedConfig parseConfig(std::string_view contents) {
  ConfigParser parser;
  LineReader lines(contents);
  lines.skipBlanks();
  while (const auto line = lines.next()) {
    parser.handleLine(*line);
    lines.skipBlanks();
  }
  return parser.finish();
}

} // namespace varnox
