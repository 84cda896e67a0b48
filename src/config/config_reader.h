// SPDX-License-Identifier: MIT
// Parses the text of a configuration file into system settings and archiver
// definitions. The reader takes the file's bytes; ConfigFile does the I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"
#include "config/string_dictionary.h"

namespace varnox {

// A line that the reader passed over, or read otherwise than it seems to
// say. Problems are only recorded: what is read is the same with or without
// them ("varnox --formats" lists them).
struct ConfigProblem {
  enum class Kind {
    LongLine,   // longer than 255 characters: the rest is read as a line of its own
    UnknownKey, // `text` is no key of an archiver section; `section` names it
    OutsideKey, // `text` stands outside any section
    Ignored,    // a SYSTEM line that is no SYSTEM SECTION (`text` is the line's start)
    MissingEnd, // the section `section` of line `sectionLine` was left without
                // END ARCHIVER at `line` (0: at the end of the file)
    UnknownEnd, // an END line whose remainder `text` is neither ARCHIVER nor SYSTEM SECTION
  };
  Kind kind;
  std::size_t line = 0;
  std::string text{};
  std::string section{};
  std::size_t sectionLine = 0;
  bool operator==(const ConfigProblem&) const = default;
};

// Where a definition was written, and what its PACKAGE key says; not used for
// running.
struct ArchiverSource {
  // The ARCHIVER line that opened its section, or its END ARCHIVER line for a
  // definition made without one.
  std::size_t line = 0;
  // The IDENT line that set the signature read (the DOS variant), 0 for none.
  std::size_t identLine = 0;
  // The value of PACKAGE (DOS variant): "program=package" or "name" words.
  std::string packages{};
  bool operator==(const ArchiverSource&) const = default;
};

struct ParsedConfig {
  StringDictionary settings;
  // In the order in which their sections end in the file.
  std::vector<ArchiverDefinition> archivers;
  // One for each of `archivers`, in the same order.
  std::vector<ArchiverSource> sources;
  // END lines with an unknown remainder; each is shown as one backspace.
  std::size_t unknownEndLines = 0;
  // In the order of their lines.
  std::vector<ConfigProblem> problems;
};

[[nodiscard]] ParsedConfig parseConfig(std::string_view contents);

} // namespace varnox
