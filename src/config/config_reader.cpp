// SPDX-License-Identifier: MIT
#include "config/config_reader.h"

#include <array>
#include <string>
#include <utility>

#include "config/line_reader.h"
#include "config/text_routines.h"

namespace varnox {
namespace {

// Turns configuration text into settings, archiver definitions and a list of problems, one line at
// a time. parseConfig feeds what LineReader returns to ConfigParser::handleLine, which decides by
// section_, the section open at that moment. Archiver keys gather in staged_ and stagedSource_,
// and END ARCHIVER moves both into the result together, which keeps the two lists the same length.
// Problems are noted along the way and never stop the parse. finish must come last, because it
// moves the result out of the parser.
enum class Section { None, System, Archiver };

using Field = ArchiverDefinition::Variants ArchiverDefinition::*;

// The keys of an archiver section besides the commands, ARCHIVER itself
// excluded; a null field is a key whose value is read and discarded.
constexpr std::array<ArchiverKey, 8> otherArchiverKeys = {{
    {"EXTENSION", &ArchiverDefinition::extension},
    {"IDENT", &ArchiverDefinition::ident},
    {"IDENTTEST", &ArchiverDefinition::identTest},
    {"LISTPREFIX", &ArchiverDefinition::listPrefix},
    {"TRY", &ArchiverDefinition::tryCommand},
    {"CHANGESINPLACE", &ArchiverDefinition::changesInPlace},
    {"EFFICIENCY", nullptr},
    // The Debian packages of the section's programs, for the formats overview.
    {"PACKAGE", nullptr},
}};

// The pointer leads into one of two constant tables, so it stays valid; null means the word is in
// neither. ARCHIVER and SYSTEM are in neither, which lets handleLine reach its own branches for
// them inside an open section.
const ArchiverKey* findArchiverKey(std::string_view word) {
  for (const ArchiverKey& key : commandKeys)
    if (equalsIgnoringCase(key.keyword, word))
      return &key;
  for (const ArchiverKey& key : otherArchiverKeys)
    if (equalsIgnoringCase(key.keyword, word))
      return &key;
  return nullptr;
}

// The value of a key line: the rest without its comment, trimmed.
std::string keyValue(std::string_view rest) {
  std::string value(rest);
  // Cutting the comment first lets the trim also take the blanks that stood before it.
  stripComment(value);
  trimLine(value);
  return value;
}

class ConfigParser {
public:
  ParsedConfig finish();
  // Room for `count` sections before the list has to move what it holds.
  void reserveSections(std::size_t count) {
    result_.archivers.reserve(count);
    result_.sources.reserve(count);
  }
  void handleLine(std::string_view line, std::size_t number);
  void addProblem(ConfigProblem problem) { result_.problems.push_back(std::move(problem)); }

private:
  void handleEnd(std::string_view remainder, std::size_t number);
  void setStaged(Field field, std::optional<std::size_t> variant, std::string_view rest);
  void handleSystemSetting(std::string_view word, std::string_view rest);
  // Records that the open archiver section is left at `number` (0: the end
  // of the file) without END ARCHIVER.
  void leftWithoutEnd(std::size_t number);

  ParsedConfig result_;
  // Holds what has been set since the last END ARCHIVER; opening a section does not clear it.
  ArchiverDefinition staged_;
  ArchiverSource stagedSource_;
  // The name of the open archiver section, for problems.
  std::string sectionName_;
  Section section_ = Section::None;
};

void ConfigParser::handleLine(std::string_view line, std::size_t number) {
  if (line.empty() || line.front() == ';' || line.front() == '%')
    return;
  std::string_view rest = line;
  std::string_view word = takeWord(rest);
  // Tested before the variant words, so "DOS END" is not an end line: its END goes on as an
  // ordinary key.
  if (equalsIgnoringCase(word, "END"))
    return handleEnd(rest, number);

  const std::string_view firstWord = word;
  std::optional<std::size_t> variant;
  if (equalsIgnoringCase(word, "DOS")) {
    variant = 0;
    word = takeWord(rest);
  }
  // Not an else: after "DOS OS2 ADD" the second word wins and variant is 1. With neither word
  // variant stays empty, which setStaged takes as both.
  if (equalsIgnoringCase(word, "OS2")) {
    variant = 1;
    word = takeWord(rest);
  }
  const bool readsDosVariant = variant.value_or(0) == 0;

  if (section_ != Section::Archiver && equalsIgnoringCase(word, "ARCHIVER")) {
    setStaged(&ArchiverDefinition::name, variant, rest);
    section_ = Section::Archiver;
    stagedSource_.line = number;
    // Read back from the variant just set: "OS2 ARCHIVER" fills name[1] only, so name[0] would not
    // be this line's name.
    sectionName_ = staged_.name[variant.value_or(0)];
  } else if (const ArchiverKey* key = section_ == Section::Archiver ? findArchiverKey(word) : nullptr) {
    // A null field still counts as a known key, so EFFICIENCY sets nothing and raises no
    // UnknownKey.
    if (key->field != nullptr)
      setStaged(key->field, variant, rest);
    if (key->field == &ArchiverDefinition::ident && readsDosVariant)
      stagedSource_.identLine = number;
    if (key->keyword == "PACKAGE" && readsDosVariant)
      stagedSource_.packages = keyValue(rest);
  } else if (equalsIgnoringCase(word, "SYSTEM")) {
    const std::string_view next = takeWord(rest);
    if (equalsIgnoringCase(next, "SECTION")) {
      // Must run before section_ changes, because it reports only while section_ is still
      // Archiver.
      leftWithoutEnd(number);
      section_ = Section::System;
    } else {
      addProblem(
          {.kind = ConfigProblem::Kind::Ignored, .line = number, .text = std::string(word) + " " + std::string(next)});
    }
  } else if (section_ == Section::System) {
    // Any word that gets this far becomes a setting, known or not, so a system section yields no
    // UnknownKey.
    handleSystemSetting(word, rest);
  } else if (section_ == Section::Archiver && equalsIgnoringCase(word, "ARCHIVER")) {
    // Ignored: the keys that follow go on into the open section.
    leftWithoutEnd(number);
  } else {
    const std::string shown(word.empty() ? firstWord : word);
    if (section_ == Section::Archiver)
      addProblem({.kind = ConfigProblem::Kind::UnknownKey, .line = number, .text = shown, .section = sectionName_});
    else
      addProblem({.kind = ConfigProblem::Kind::OutsideKey, .line = number, .text = shown});
  }
}

void ConfigParser::handleEnd(std::string_view remainder, std::size_t number) {
  // The whole remainder has to match. With a further word after ARCHIVER the line is an
  // UnknownEnd, which closes the section without adding a definition.
  if (equalsIgnoringCase(remainder, "ARCHIVER")) {
    result_.archivers.push_back(std::move(staged_));
    staged_ = ArchiverDefinition{};
    ArchiverSource source = std::exchange(stagedSource_, {});
    if (source.line == 0)
      source.line = number;
    result_.sources.push_back(std::move(source));
    sectionName_.clear();
  } else if (equalsIgnoringCase(remainder, "SYSTEM SECTION")) {
    leftWithoutEnd(number);
  } else {
    ++result_.unknownEndLines;
    addProblem({.kind = ConfigProblem::Kind::UnknownEnd, .line = number, .text = std::string(remainder)});
  }
  section_ = Section::None;
}

void ConfigParser::leftWithoutEnd(std::size_t number) {
  if (section_ == Section::Archiver)
    addProblem({.kind = ConfigProblem::Kind::MissingEnd,
                .line = number,
                .section = sectionName_,
                .sectionLine = stagedSource_.line});
}

// Without a variant, [1] is copied before [0] takes the value by move; in the other order [1]
// would copy a moved-from string.
void ConfigParser::setStaged(Field field, std::optional<std::size_t> variant, std::string_view rest) {
  std::string value = keyValue(rest);
  if (variant) {
    (staged_.*field)[*variant] = std::move(value);
  } else {
    (staged_.*field)[1] = value;
    (staged_.*field)[0] = std::move(value);
  }
}

void ConfigParser::handleSystemSetting(std::string_view word, std::string_view rest) {
  // Unlike keyValue this cuts no comment, so the value keeps it. The key is upper-cased:
  // "LanguageFile" is stored as "SYSTEM.LANGUAGEFILE".
  std::string value(rest);
  trimLine(value);
  result_.settings.add("SYSTEM." + toUpperAscii(word), value);
}

ParsedConfig ConfigParser::finish() {
  leftWithoutEnd(0);
  return std::move(result_);
}

} // namespace

ParsedConfig parseConfig(std::string_view contents) {
  ConfigParser parser;
  parser.reserveSections(64);
  LineReader lines(contents);
  lines.skipBlanks();
  std::size_t lastCutLine = 0;
  while (const auto line = lines.next()) {
    // Pieces of one long line share its number, so comparing with the last number reported gives
    // one LongLine per line of the file, recorded ahead of any problem the piece itself causes.
    if (lines.lineWasCut() && lines.lineNumber() != lastCutLine) {
      lastCutLine = lines.lineNumber();
      parser.addProblem({.kind = ConfigProblem::Kind::LongLine, .line = lastCutLine});
    }
    parser.handleLine(*line, lines.lineNumber());
    lines.skipBlanks();
  }
  return parser.finish();
}

} // namespace varnox
