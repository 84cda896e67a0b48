// SPDX-License-Identifier: MIT
// "varnox --formats": every archiver section of the configuration in use,
// with the programs its commands run and whether they are installed here,
// then what is wrong with the configuration.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/archiver_definition.h"
#include "config/config_file.h"
#include "config/config_reader.h"

namespace varnox {

// The programs a shell line runs, in the order they first appear: every word
// that stands where a command's name does (at the start, after an operator,
// "(", "!", a keyword, "exec" or "command", variable assignments and
// redirections, inside "$(...)" and backquotes) and is not a builtin or a
// keyword of the shell. Names made by an expansion are not known and left
// out; so are the commands of a "case" and the words of a "for" up to "do".
[[nodiscard]] std::vector<std::string> shellPrograms(std::string_view line);

// The programs a command template runs, as Varnox would start it: the first
// word of a line started directly, or shellPrograms of a line that runs
// through the shell, with and without a list file (whose prefix may send
// the line there).
[[nodiscard]] std::vector<std::string> templatePrograms(std::string_view commandTemplate, std::string_view listPrefix);

// The Debian package that `program` comes with, by a PACKAGE value: words
// "program=package", or a bare name for a program and a package of that
// name. A program written with a directory is looked up by its file name.
[[nodiscard]] std::optional<std::string> packageOf(std::string_view packages, std::string_view program);

// True for an IDENT Varnox reads as written: an optional sign, decimal digits
// (within 32 bits), a comma and pairs of hexadecimal digits (none matches
// every file).
[[nodiscard]] bool isWellFormedIdent(std::string_view ident);

// True when `program` would be found to start: a name with a directory as
// that file, a bare name in an absolute entry of PATH.
[[nodiscard]] bool programInstalled(const std::string& program);
using ProgramTest = std::function<bool(const std::string&)>;

// A problem as printed, and the line it begins with (0 for none).
struct FormatsProblem {
  std::size_t line = 0;
  std::string text;
};

// The problems of a configuration that was read, with the texts of
// `language`, in the order of their lines: what the reader passed over and
// what makes a section be chosen otherwise than it seems (a malformed IDENT,
// no IDENT, a later section that takes all its archives).
[[nodiscard]] std::vector<FormatsProblem> configurationProblems(const LanguageFile& language,
                                                                std::span<const ArchiverDefinition> definitions,
                                                                std::span<const ArchiverSource> sources,
                                                                std::span<const ConfigProblem> readerProblems);

// Prints the overview of `config` to the output stream. Returns true when
// the configuration and its language file were read and no problem was found.
bool printFormatsOverview(const ConfigFile& config, const ProgramTest& installed = programInstalled);

} // namespace varnox
